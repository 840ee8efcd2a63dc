#pragma once

#include "logind.h"
#include "platform/power.h"

#include <memory>

namespace zc {

// Reboot, power off and log off through logind on the system bus. The bus is
// reached at the first request, not before.
class LogindPowerService final : public PowerService {
public:
    Reply<bool> reboot() override;
    Reply<bool> powerOff() override;
    // Ends the desktop session named by XDG_SESSION_ID, else the session this
    // process belongs to.
    Reply<bool> logOff() override;

private:
    Logind& logind();
    std::unique_ptr<Logind> logind_;
};

} // namespace zc
