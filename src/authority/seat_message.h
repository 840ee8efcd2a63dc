#pragma once

#include <QString>

namespace zc {

// An administrator's message to a seat, shown there in a box: plain text of
// at most kMaxMessageLength characters in at most kMaxMessageLines lines,
// broken by line feeds alone.
inline constexpr qsizetype kMaxMessageLength = 500;
inline constexpr qsizetype kMaxMessageLines = 10;

// The index of the first character of text that a box cannot show: a
// control character, a line or paragraph separator, a lone half of a
// surrogate pair, and the line feed unless lineFeeds; -1 when there is none.
qsizetype first_unshowable(const QString& text, bool lineFeeds);

// Why text cannot be sent as a message, as one sentence; empty when it can.
QString message_refusal(const QString& text);

// The text as the seat's box shows it, whatever came: every control
// character but the line feed dropped, then cut to the lines and the
// length above. A text message_refusal takes comes out as it went in.
QString shown_message(const QString& text);

} // namespace zc
