#include "xdg_autostart.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace zc {

namespace {

// An Exec= argument quoted as desktop entries want it, so that a folder with
// spaces or special characters still names the program.
QString quotedArgument(const QString& arg) {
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

} // namespace

QString autostart_entry(bool enabled, const QString& programPath) {
    QString program = programPath;
    program.remove(u'\n').remove(u'\r');
    return u"[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Zorbel Control\n"
           "Comment=Logon screen and time allowances for this computer\n"
           "Exec=%1\n"
           "Icon=zorbel-control\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=%2\n"
           "Hidden=%3\n"_s.arg(quotedArgument(program), enabled ? u"true"_s : u"false"_s,
                               enabled ? u"false"_s : u"true"_s);
}

QString XdgAutostart::entryPath() const {
    return folder_ + u"/zorbel-control.desktop"_s;
}

void XdgAutostart::write(bool enabled, const QString& programPath) {
    if (!QFileInfo(folder_).isDir())
        return;
    QSaveFile file(entryPath());
    const QByteArray text = autostart_entry(enabled, programPath).toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        std::fprintf(stderr, "tarnvex: cannot write the autostart entry %s: %s\n",
                     qPrintable(entryPath()), qPrintable(file.errorString()));
}

} // namespace zc
