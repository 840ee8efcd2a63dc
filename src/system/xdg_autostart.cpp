#include "xdg_autostart.h"

#include "logging/logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace zc {

namespace {

// An Exec= argument quoted as desktop entries want it, so that a folder with
// spaces or special characters still names the program.
QString quotedArgument(QString arg) {
    arg.remove(u'\n').remove(u'\r');
    QString out = u"\""_s;
    for (QChar c : arg) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            out += u'\\';
        out += c;
    }
    out += u'"';
    // Inside a desktop entry's string value the backslash itself is escaped
    // once more, and % starts a field code.
    out.replace(u"\\"_s, u"\\\\"_s);
    out.replace(u"%"_s, u"%%"_s);
    return out;
}

const QString kEntryName = u"/zorbel-control.desktop"_s;

bool writableFolder(const QString& folder) {
    return QFileInfo(folder).isDir() &&
           ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0;
}

// Said on standard error too, for whoever reads the session's errors.
Reply<bool> failed(const QString& why) {
    qCWarning(lcProgram, "%s", qUtf8Printable(why));
    return Reply<bool>::failed(why);
}

Reply<bool> writeEntry(const QString& path, const QString& text) {
    QSaveFile file(path);
    const QByteArray bytes = text.toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return failed(u"cannot write the autostart entry %1: %2"_s.arg(path, file.errorString()));
    return {true, {}};
}

} // namespace

QString autostart_entry(bool enabled, const QString& programPath, const QStringList& arguments) {
    QString exec = quotedArgument(programPath);
    for (const QString& arg : arguments)
        exec += u' ' + quotedArgument(arg);
    return u"[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Zorbel Control\n"
           "Comment=Logon screen and time allowances for this computer\n"
           "Exec=%1\n"
           "Icon=zorbel-control\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=%2\n"
           "Hidden=%3\n"_s.arg(exec, enabled ? u"true"_s : u"false"_s,
                               enabled ? u"false"_s : u"true"_s);
}

XdgAutostart::XdgAutostart(QStringList arguments, QString systemFolder, QString userFolder)
    : arguments_(std::move(arguments))
    , systemFolder_(std::move(systemFolder))
    , userFolder_(std::move(userFolder)) {}

QString XdgAutostart::user_autostart_folder() {
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = QDir::homePath() + u"/.config"_s;
    return config + u"/autostart"_s;
}

QString XdgAutostart::folder() const {
    return writableFolder(systemFolder_) ? systemFolder_ : userFolder_;
}

QString XdgAutostart::entryPath() const {
    return folder() + kEntryName;
}

Reply<bool> XdgAutostart::write(bool enabled, const QString& programPath) {
    const QString text = autostart_entry(enabled, programPath, arguments_);
    if (enabled) {
        if (!QDir().mkpath(folder()))
            return failed(u"cannot create the autostart folder %1"_s.arg(folder()));
        return writeEntry(entryPath(), text);
    }
    // Switched off: every entry of ours that can be changed is hidden; where
    // there is none, nothing is written.
    for (const QString& dir : {systemFolder_, userFolder_})
        if (QFileInfo::exists(dir + kEntryName) && writableFolder(dir))
            if (const Reply<bool> hidden = writeEntry(dir + kEntryName, text); !hidden)
                return hidden;
    return {true, {}};
}

} // namespace zc
