#pragma once

#include <QString>

namespace zc {

// The name of this seat among the seats that share one store: given when
// not empty, else the host name, "/" and the logind seat (seat0 when
// empty), e.g. "lab-04/seat0".
QString seat_name(const QString& given, const QString& logindSeat);

// The program's own seat: given (by --seat or ZORBEL_SEAT), else with the
// logind seat of its session (XDG_SEAT).
QString seat_name(const QString& given);

} // namespace zc
