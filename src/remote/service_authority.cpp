#include "service_authority.h"

#include "bus/bus_names.h"
#include "remote_session.h"

using namespace Qt::StringLiterals;

namespace zc {

ServiceSessionAuthority::ServiceSessionAuthority(RemoteSession& service, QObject* parent)
    : SessionAuthority(parent)
    , service_(service) {
    connect(&service, &RemoteSession::tick, this, &SessionAuthority::tick);
    connect(&service, &RemoteSession::warning, this, &SessionAuthority::warning);
    connect(&service, &RemoteSession::timedOut, this, &SessionAuthority::timedOut);
    connect(&service, &RemoteSession::message, this, &SessionAuthority::message);
    connect(&service, &RemoteSession::timeRequested, this, &SessionAuthority::timeRequested);
    connect(
        &service, &RemoteSession::requestAnswered, this,
        [this](qint64, qint64 asked, qint64 given) { Q_EMIT timeRequestAnswered(asked, given); });
    connect(&service, &RemoteSession::serviceReturned, this,
            &ServiceSessionAuthority::service_returned);
}

template <typename T> Reply<T> ServiceSessionAuthority::heard(Reply<T> reply) {
    away_ = reply.error;
    return reply;
}

Reply<LogonAnswer> ServiceSessionAuthority::logOn(qint64 account, const QString& password) {
    const Reply<RemoteSession::Logon> reply = heard(service_.logon(account, password));
    if (!reply)
        return Reply<LogonAnswer>::failed(
            u"the Zorbel Control service did not answer (%1)"_s.arg(reply.error));
    const int result = reply.value->result;
    if (result < int(LogonResult::LoggedOn) || result > int(LogonResult::Locked))
        return Reply<LogonAnswer>::failed(
            u"the Zorbel Control service gave a logon result that this program does not know "
            u"(%1); restart the program"_s.arg(result));
    LogonAnswer answer;
    answer.result = LogonResult(result);
    answer.where = reply.value->where;
    answer.values = reply.value->values;
    answer.lockedMinutes = answer.values.take(QString::fromLatin1(kLockedMinutesValue)).toInt();
    answer.passwordFailure = answer.values.take(QString::fromLatin1(kPasswordFailureValue));
    return {answer, {}};
}

Reply<bool> ServiceSessionAuthority::startCounting() {
    return {true, {}};
}

Reply<std::optional<SessionValues>> ServiceSessionAuthority::resume() {
    const Reply<RemoteSession::State> state = heard(service_.state());
    if (!state)
        return Reply<std::optional<SessionValues>>::failed(state.error);
    if (state.value->state != RemoteSession::Counting)
        return {std::optional<SessionValues>(), {}};
    return {state.value->values, {}};
}

Reply<bool> ServiceSessionAuthority::endCount() {
    return service_.logonAsAnotherUser();
}

Reply<bool> ServiceSessionAuthority::timeOutShown() {
    return service_.timeOutShown();
}

Reply<bool> ServiceSessionAuthority::releaseSeat() {
    return service_.detach();
}

QString ServiceSessionAuthority::trouble() const {
    if (away_.isEmpty())
        return {};
    return u"The Zorbel Control service does not answer (%1). The logon screen waits for it; "
           u"nobody can log on until it is back."_s.arg(away_);
}

Reply<qint64> ServiceSessionAuthority::askForTime(qint64 minutes, const QString& reason) {
    return service_.askForTime(minutes, reason);
}

Reply<QList<TimeRequest>> ServiceSessionAuthority::timeRequests() {
    return service_.timeRequests();
}

Reply<bool> ServiceSessionAuthority::answerTimeRequest(qint64 number, qint64 minutes) {
    return service_.answerTimeRequest(number, minutes);
}

void ServiceSessionAuthority::service_returned() {
    // The service knows this session only from its own state now: this
    // program attaches as its client again.
    const Reply<int> attached = heard(service_.attach());
    Q_EMIT serviceBack(attached && *attached.value == RemoteSession::Counting,
                       attached ? QString() : attached.error);
}

} // namespace zc
