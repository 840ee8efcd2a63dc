#include "log_folder.h"

#include "activity/activity_log.h"
#include "journal.h"
#include "platform/clock.h"
#include "state/app_state.h"
#include "system/append_file.h"

#include <QLocale>

using namespace Qt::StringLiterals;

namespace zc {

namespace {
QString when(const QDateTime& t) {
    return QLocale::system().toString(t, QLocale::ShortFormat);
}
} // namespace

bool LogFolder::append(const QString& file, const QString& text, const QDateTime& now) {
    QString why;
    bool written = false;
    if (file.isEmpty()) {
        why = u"no file name"_s;
    } else if (const QStringList parts = path_below(folder_, file); parts.isEmpty()) {
        why = u"it is not in the folder %1"_s.arg(folder_);
    } else {
        written = append_inside(folder_, parts, line_bytes(text), &why);
    }
    if (written) {
        if (const auto it = failures_.find(file); it != failures_.end())
            it->second.writtenAgain = now;
        return true;
    }
    Failure& f = failures_[file];
    // The names come from the store: nothing in them may end the journal's
    // line.
    f.why = loggable_text(why);
    f.last = now;
    f.writtenAgain = {};
    ++f.lost;
    journal(u"cannot write to the log file \"%1\" (%2); the line was: %3"_s.arg(loggable_text(file),
                                                                                f.why, text));
    return false;
}

QStringList LogFolder::failures() const {
    QStringList out;
    for (const auto& [file, f] : failures_) {
        QString line = u"\"%1\": %2 line(s) lost, the last at %3 (%4)"_s.arg(
            loggable_text(file), QString::number(f.lost), when(f.last), f.why);
        if (f.writtenAgain.isValid())
            line += u"; written again at %1"_s.arg(when(f.writtenAgain));
        out << line + u'.';
    }
    return out;
}

void FolderActivityLog::event(const AppState& app, EventKind kind) {
    const QDateTime now = clock_.now();
    for (const LogLine& line :
         event_lines(*app.services.store, app.session, event_text(kind), kind, now))
        folder_.append(line.file, line.text, now);
}

void FolderActivityLog::session_ended(const AppState& app, const QString& why) {
    const QDateTime now = clock_.now();
    for (const LogLine& line :
         event_lines(*app.services.store, app.session, ended_text(why), EventKind::Logoff, now))
        folder_.append(line.file, line.text, now);
}

void FolderActivityLog::note(const SettingsStore& store, qint64 n, const QString& text) {
    const QDateTime now = clock_.now();
    for (const LogLine& line : note_lines(store, n, text, now))
        folder_.append(line.file, line.text, now);
}

void FolderActivityLog::applications(const SessionState& session, const QStringList& titles) {
    const QDateTime now = clock_.now();
    for (const QString& title : titles) {
        const LogLine line = application_line(session, title, now);
        folder_.append(line.file, line.text, now);
    }
}

void FolderActivityLog::unlocked_seat(const AppState& app) {
    const QDateTime now = clock_.now();
    if (const std::optional<LogLine> line = unlocked_seat_line(*app.services.store, now))
        folder_.append(line->file, line->text, now);
}

} // namespace zc
