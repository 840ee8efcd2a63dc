#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace zc {

class Clock;
class SettingsStore;
struct AppState;
struct SessionState;

// The kinds of session event and the texts their callers give.
enum class EventKind { Logon = 0, Logoff = 1, Timeout = 2 };
inline const QString kLoggedOnText = QStringLiteral(" Logged On: ");
inline const QString kLoggedOffText = QStringLiteral(" Logged off: ");
inline const QString kRanOutText = QStringLiteral(" Ran out of time at: ");

// The text that goes with the kind.
const QString& event_text(EventKind kind);

// One line for one log file.
struct LogLine {
    QString file;
    QString text;
};

// The lines of a session event, in the order they are written: one text
// (the logon name, text and the date stamp of now) for the account's own
// log and/or the global log, as the session's switches and the stored
// "clogs", "llog" and "lio" decide. The program writes them itself
// (log_event), the service into its own folder.
QList<LogLine> event_lines(const SettingsStore& store, const SessionState& s, const QString& text,
                           EventKind kind, const QDateTime& now);

// The text of the line that follows the last line of a session's end and
// says why it ended: " Session ended (" why "): ". It goes where the
// logoff's line goes (event_lines with EventKind::Logoff).
QString ended_text(const QString& why);

// The lines of an administrator's act on account n (more time) or on a
// seat (a message; n 0 when nobody is logged on there): the account's
// logon name (or "Zorbel Control" for none), text and the date stamp of
// now, in the date form of the stored "item"; to the account's own log
// "lname" when its own logging "lonoff" is on, and to the global log
// "lfile" when the stored "llog" is on.
QList<LogLine> note_lines(const SettingsStore& store, qint64 n, const QString& text,
                          const QDateTime& now);

// Writes one event line to the account's own log and/or the global log, as
// the session's switches and the stored "clogs", "llog" and "lio" decide.
void log_event(const AppState& app, const QString& text, EventKind kind);

// The line of an application title new in the session, for the account's
// own log "lname": a tab, "User ", the logon name, " is running ", the
// title, " at : " and the date stamp of now.
LogLine application_line(const SessionState& s, const QString& title, const QDateTime& now);

// Why the desktop session is ended when the seat could not be locked.
QString unlocked_seat_text();
// Its line in the global log, when the stored "llog" keeps one: it names no
// account, as nobody is logged on.
std::optional<LogLine> unlocked_seat_line(const SettingsStore& store, const QDateTime& now);

// Whether the character could end a log line or start a forged entry: a
// control character (C0 with tab, CR and LF, DEL, C1 with NEL) or a Unicode
// line or paragraph separator.
bool breaks_log_line(QChar c);

// A text from outside (a window title, an account's logon name) as it goes
// into a log line: every character that breaks_log_line is replaced by
// U+FFFD, everything else is kept as it is.
QString loggable_text(const QString& text);

// A line as it goes into a file: UTF-8, then CR LF.
QByteArray line_bytes(const QString& text);

// Appends text and CR LF to the file (created when missing). A file that
// cannot be written loses this line only; one line on stderr names it.
bool append_line(const QString& path, const QString& text);

// The date and time for a line written now, in the session's pattern; empty
// when the session has none.
QString date_stamp(const SessionState& session, const Clock& clock);

} // namespace zc
