#pragma once

#include "platform/autostart.h"

#include <QStringList>

namespace zc {

// The XDG autostart entry zorbel-control.desktop, in the system autostart
// folder where the program may write there, otherwise in the desktop user's
// own ($XDG_CONFIG_HOME/autostart). Switched off, an entry of ours stays with
// Hidden=true; where there is none, nothing is written.
class XdgAutostart final : public Autostart {
public:
    // arguments follow the program on the entry's Exec line (the store the
    // program runs on, when one was named).
    explicit XdgAutostart(QStringList arguments = {},
                          QString systemFolder = QStringLiteral("/etc/xdg/autostart"),
                          QString userFolder = user_autostart_folder());
    Reply<bool> write(bool enabled, const QString& programPath) override;
    // The folder an entry switched on is written to.
    QString folder() const;
    QString entryPath() const;

    // $XDG_CONFIG_HOME/autostart, by default ~/.config/autostart.
    static QString user_autostart_folder();

private:
    QStringList arguments_;
    QString systemFolder_;
    QString userFolder_;
};

// The text of the entry: Exec= runs programPath with arguments.
QString autostart_entry(bool enabled, const QString& programPath,
                        const QStringList& arguments = {});

} // namespace zc
