#pragma once

#include <QString>

namespace zc {

class Clock;
struct AppState;
struct SessionState;

// The kinds of session event and the texts their callers give.
enum class EventKind { Logon = 0, Logoff = 1, Timeout = 2 };
inline const QString kLoggedOnText = QStringLiteral(" Logged On: ");
inline const QString kLoggedOffText = QStringLiteral(" Logged off: ");
inline const QString kRanOutText = QStringLiteral(" Ran out of time at: ");

// Writes one event line to the account's own log and/or the global log, as
// the session's switches and the stored "clogs", "llog" and "lio" decide.
void log_event(const AppState& app, const QString& text, EventKind kind);

// Whether the character could end a log line or start a forged entry: a
// control character (C0 with tab, CR and LF, DEL, C1 with NEL) or a Unicode
// line or paragraph separator.
bool breaks_log_line(QChar c);

// A text from outside (a window title, an account's logon name) as it goes
// into a log line: every character that breaks_log_line is replaced by
// U+FFFD, everything else is kept as it is.
QString loggable_text(const QString& text);

// Appends text and CR LF to the file (created when missing). A file that
// cannot be written loses this line only; one line on stderr names it.
bool append_line(const QString& path, const QString& text);

// The date and time for a line written now, in the session's pattern; empty
// when the session has none.
QString date_stamp(const SessionState& session, const Clock& clock);

} // namespace zc
