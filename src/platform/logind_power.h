#pragma once

#include "power.h"

#include <QString>
#include <QVariantList>

namespace zc {

// Reboot, power off and log off through logind on the system bus. The bus is
// reached at the first request, not before. Failures (no bus, no logind, a
// refusal) are written to stderr and otherwise ignored.
class LogindPowerService final : public PowerService {
public:
    void reboot() override;
    void powerOff() override;
    // Ends the desktop session named by XDG_SESSION_ID, else the session this
    // process belongs to.
    void logOff() override;

private:
    QString session_id();
    bool call(const QString& method, const QVariantList& args, QVariant* result = nullptr);
};

} // namespace zc
