#pragma once

#include <QString>

namespace zc {

// The name of this seat among the seats that share one store: given (by
// --seat or ZORBEL_SEAT) when not empty, else the host name, "/" and the
// logind seat (XDG_SEAT, seat0 when unset), e.g. "lab-04/seat0".
QString seat_name(const QString& given);

} // namespace zc
