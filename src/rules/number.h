#pragma once

#include <QStringView>

namespace zc {

// Reads a stored value or a box as a number: its leading decimal digits, with
// an optional minus sign in front ("12abc" is 12; "abc", "-" and "" are 0).
// Values beyond the range of qint64 stop at its ends.
qint64 read_number(QStringView text);

} // namespace zc
