#pragma once

#include "activity/activity_log.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <map>

namespace zc {

// The log files of the service, written as its own user: a line goes only
// to a plain file inside the one folder, never to a path that leaves it or
// a link out of it (append_inside), so that nobody who may name a log file
// in the store can have the service write anywhere else. A line that is
// lost is said in the journal, with its text, and counted for the
// administrator.
class LogFolder {
public:
    explicit LogFolder(const QString& folder)
        : folder_(folder) {}

    const QString& folder() const { return folder_; }
    // Appends text (one line, as event_lines and application_line make
    // them) and CR LF to file; false when the line is lost.
    bool append(const QString& file, const QString& text, const QDateTime& now);
    // One sentence for each file that lost lines since the service started.
    QStringList failures() const;

private:
    struct Failure {
        QString why;
        QDateTime last;         // when the latest line was lost
        qint64 lost = 0;        // lines lost
        QDateTime writtenAgain; // a line written after the latest loss, if any
    };
    QString folder_;
    std::map<QString, Failure> failures_;
};

class Clock;
class SettingsStore;

// The session's log lines as the service writes them: each line of the
// program's own rules, into the folder, dated by the service's clock.
class FolderActivityLog final : public ActivityLog {
public:
    FolderActivityLog(LogFolder& folder, const Clock& clock)
        : folder_(folder)
        , clock_(clock) {}

    void event(const AppState& app, EventKind kind) override;
    void applications(const SessionState& session, const QStringList& titles) override;
    void unlocked_seat(const AppState& app) override;
    // After the last line of a session's end: why it ended (ended_text).
    void session_ended(const AppState& app, const QString& why);
    // An administrator's act on account n, or a seat's (note_lines).
    void note(const SettingsStore& store, qint64 n, const QString& text);
    QString refusal(const QString& path) override {
        return outside_folder_text(folder_.folder(), path);
    }
    QStringList failures() override { return folder_.failures(); }

private:
    LogFolder& folder_;
    const Clock& clock_;
};

} // namespace zc
