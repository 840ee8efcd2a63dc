#include "activity_log.h"

#include "platform/clock.h"
#include "state/app_state.h"

using namespace Qt::StringLiterals;

namespace zc {

void FileActivityLog::event(const AppState& app, EventKind kind) {
    log_event(app, event_text(kind), kind);
}

void FileActivityLog::applications(const SessionState& session, const QStringList& titles) {
    for (const QString& title : titles) {
        const LogLine line = application_line(session, title, clock_.now());
        append_line(line.file, line.text);
    }
}

void FileActivityLog::unlocked_seat(const AppState& app) {
    if (const auto line = unlocked_seat_line(*app.services.store, app.services.clock->now()))
        append_line(line->file, line->text);
}

QStringList path_below(const QString& folder, const QString& path) {
    QString base = folder;
    while (base.size() > 1 && base.endsWith(u'/'))
        base.chop(1);
    if (!base.startsWith(u'/') || !path.startsWith(base + u'/') || base.contains(u"//"_s))
        return {};
    const QStringList parts = path.mid(base.size() + 1).split(u'/');
    for (const QString& part : parts) {
        if (part.isEmpty() || part == u"." || part == u"..")
            return {};
    }
    return parts;
}

QString outside_folder_text(const QString& folder, const QString& path) {
    if (!path_below(folder, path).isEmpty())
        return {};
    if (path.isEmpty())
        return u"Enter a log file in the folder %1: the Zorbel Control service writes log files "
               u"only there."_s.arg(folder);
    return u"The log file \"%1\" cannot be used: the Zorbel Control service writes log files only "
           u"in the folder %2. Choose a file in that folder."_s.arg(path, folder);
}

} // namespace zc
