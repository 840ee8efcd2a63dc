#pragma once

#include "authority/session_authority.h"

namespace zc {

class RemoteSession;

// The authority over the session of the service's client: every decision
// is the service's, asked over its Session interface; the service's signals
// become the authority's. The service counts from the logon and performs
// the machine's actions itself once told.
class ServiceSessionAuthority final : public SessionAuthority {
    Q_OBJECT
public:
    explicit ServiceSessionAuthority(RemoteSession& service, QObject* parent = nullptr);

    Reply<LogonAnswer> logOn(qint64 account, const QString& password) override;
    // The service counts from the logon already.
    Reply<bool> startCounting() override;
    Reply<std::optional<SessionValues>> resume() override;
    Reply<bool> endCount() override;
    Reply<bool> timeOutShown() override;
    // The service stops watching the session (Detach).
    Reply<bool> releaseSeat() override;
    // While the service does not answer.
    QString trouble() const override;
    // Through the service, to every administrator.
    bool takesTimeRequests() const override { return true; }
    Reply<qint64> askForTime(qint64 minutes, const QString& reason) override;
    Reply<QList<TimeRequest>> timeRequests() override;
    Reply<bool> answerTimeRequest(qint64 number, qint64 minutes) override;

private:
    // The reply of a call the logon screen waits for, its failure
    // remembered for trouble().
    template <typename T> Reply<T> heard(Reply<T> reply);
    void service_returned();

    RemoteSession& service_;
    QString away_; // why the last such call failed, empty after one that did not
};

} // namespace zc
