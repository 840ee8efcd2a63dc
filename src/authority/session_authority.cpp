#include "session_authority.h"

using namespace Qt::StringLiterals;

namespace zc {

namespace {
QString nobody_to_ask() {
    return u"Requests for more time reach the administrators through the Zorbel Control "
           u"service, which this seat does not use. Ask an administrator in person."_s;
}
} // namespace

Reply<qint64> SessionAuthority::askForTime(qint64, const QString&) {
    return Reply<qint64>::failed(nobody_to_ask());
}

Reply<QList<TimeRequest>> SessionAuthority::timeRequests() {
    return {QList<TimeRequest>(), {}};
}

Reply<bool> SessionAuthority::answerTimeRequest(qint64, qint64) {
    return Reply<bool>::failed(nobody_to_ask());
}

} // namespace zc
