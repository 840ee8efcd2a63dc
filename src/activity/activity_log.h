#pragma once

#include "activity/event_log.h"

#include <QString>
#include <QStringList>

namespace zc {

class Clock;
struct AppState;
struct SessionState;

// Where the session's log lines go. On its own the program appends them to
// the files as the desktop user (FileActivityLog); as the service's client
// it leaves them to the service, which writes them as its own user into
// its own folder, out of the desktop user's reach. Chosen once, at the
// program's start (Services::log).
class ActivityLog {
public:
    virtual ~ActivityLog() = default;
    // A logon, time-out or logoff of the session logged on.
    virtual void event(const AppState& app, EventKind kind) = 0;
    // The application titles new in the session's latest sample, in the
    // sample's order, as its windows show them.
    virtual void applications(const SessionState& session, const QStringList& titles) = 0;
    // The seat could not be locked, and its desktop session is ended.
    virtual void unlocked_seat(const AppState& app) = 0;
    // What is wrong with path as a log file an administrator names, for a
    // message; empty when it can be one.
    virtual QString refusal(const QString& path) = 0;
    // The log files that lost lines, one sentence each, for the
    // administrator; empty when none did or nobody keeps count.
    virtual QStringList failures() = 0;
};

// The program's own writing: each line appended to its file by the
// program, any path taken. A file that cannot be written loses the line,
// said on stderr (append_line).
class FileActivityLog final : public ActivityLog {
public:
    explicit FileActivityLog(const Clock& clock)
        : clock_(clock) {}

    void event(const AppState& app, EventKind kind) override;
    void applications(const SessionState& session, const QStringList& titles) override;
    void unlocked_seat(const AppState& app) override;
    QString refusal(const QString&) override { return {}; }
    QStringList failures() override { return {}; }

private:
    const Clock& clock_;
};

// The service writes log files only inside its one folder. The names of
// path below folder ({"a.log"}, or {"old", "a.log"} in a folder of it);
// empty when path names no file inside folder: a relative path, one with
// ".", ".." or empty parts, the folder itself, or any place elsewhere.
QStringList path_below(const QString& folder, const QString& path);
// The administrator's message for a log path outside folder, naming it;
// empty for a file inside.
QString outside_folder_text(const QString& folder, const QString& path);

// What the service takes in one call of application titles: at most this
// many titles of at most this many characters each.
inline constexpr qsizetype kMaxTitlesPerCall = 256;
inline constexpr qsizetype kMaxTitleLength = 4096;

} // namespace zc
