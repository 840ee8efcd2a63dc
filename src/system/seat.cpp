#include "seat.h"

#include <QSysInfo>

using namespace Qt::StringLiterals;

namespace zc {

QString seat_name(const QString& given) {
    if (!given.isEmpty())
        return given;
    QString seat = qEnvironmentVariable("XDG_SEAT");
    if (seat.isEmpty())
        seat = u"seat0"_s;
    return QSysInfo::machineHostName() + u'/' + seat;
}

} // namespace zc
