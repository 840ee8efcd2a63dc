#include "seat.h"

#include <QSysInfo>

using namespace Qt::StringLiterals;

namespace zc {

QString seat_name(const QString& given, const QString& logindSeat) {
    if (!given.isEmpty())
        return given;
    return QSysInfo::machineHostName() + u'/' + (logindSeat.isEmpty() ? u"seat0"_s : logindSeat);
}

QString seat_name(const QString& given) {
    return seat_name(given, qEnvironmentVariable("XDG_SEAT"));
}

} // namespace zc
