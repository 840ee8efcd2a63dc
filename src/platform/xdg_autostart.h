#pragma once

#include "autostart.h"

namespace zc {

// The XDG autostart entry zorbel-control.desktop. Switched off, the entry
// stays with Hidden=true. Where the folder does not exist nothing is written.
class XdgAutostart final : public Autostart {
public:
    explicit XdgAutostart(QString folder = QStringLiteral("/etc/xdg/autostart"))
        : folder_(std::move(folder)) {}
    void write(bool enabled, const QString& programPath) override;
    QString entryPath() const;

private:
    QString folder_;
};

// The text of the entry.
QString autostart_entry(bool enabled, const QString& programPath);

} // namespace zc
