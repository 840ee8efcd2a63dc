#pragma once

#include "administration/administration.h"
#include "bus/bus_names.h"

#include <QDBusConnection>
#include <QDBusMessage>

#include <memory>

namespace zc {

// How a call reaches the service: the system bus, or what a test or a
// benchmark puts between (to count what goes over it, to hold the service
// while the call waits).
class ServiceCalls {
public:
    virtual ~ServiceCalls() = default;
    // The reply, or the error that takes its place (the bus's own for a call
    // that went unanswered).
    virtual QDBusMessage call(const QDBusMessage& message, int timeoutMs) = 0;
    // Hands the service's signal member of interface to slot of receiver;
    // false when these calls hear no signals.
    virtual bool listen(const QString& /*interface*/, const QString& /*member*/,
                        QObject* /*receiver*/, const char* /*slot*/) {
        return false;
    }
};
std::unique_ptr<ServiceCalls> make_bus_calls(const QDBusConnection& bus);

// The administration as the service's client: every call is one of the
// service's Accounts calls, where the service's own engine does the store
// work. No store is read or written here, and no password record comes here.
//
// A failure says what failed: the service's refusal, that it does not
// answer, or that it does not know the call (a service updated while this
// program ran: the program must be started again). A change whose answer
// does not come is asked about by its id: stored (then answered as done),
// not stored, or, when that cannot be learnt either, not known (Reply's
// unknown).
class RemoteAdministration final : public Administration {
public:
    struct Timing {
        int callMs = 25000;  // a call's answer, a deletion of many accounts included
        int checkMs = 10000; // the answer about a change whose own did not come
    };
    explicit RemoteAdministration(ServiceCalls& calls);
    RemoteAdministration(ServiceCalls& calls, Timing timing);
    ~RemoteAdministration() override;

    // The service's store, once a count has named it; the service until then.
    QString location() const override;

    Reply<qint64> count() override;
    Reply<QList<StoredText>> logonIds() override;
    Reply<ChangeOutcome> changeKept(const ChangeId& id) override;

    Reply<AccountTable> accounts(const QStringList& columns) override;
    Reply<AccountValues> account(qint64 n) override;
    Reply<Added> add(const ChangeId& id, const AccountRecord& record, const QString& password,
                     const Added& again = {}) override;
    Reply<qint64> save(const ChangeId& id, qint64 n, qint64 version,
                       const AccountRecord& record) override;
    Reply<Deleted> remove(const ChangeId& id, qint64 n, qint64 version) override;
    Reply<qint64> resetDate(const ChangeId& id, qint64 n, qint64 version) override;
    Reply<qint64> resetTime(const ChangeId& id, qint64 n, qint64 version, qint64 minutes) override;
    Reply<bool> verifyPassword(qint64 n, const QString& password) override;
    Reply<bool> setPassword(const ChangeId& id, qint64 n, const QString& password) override;
    Reply<StoredValues> settings() override;
    Reply<bool> writeFirstRunSettings(const ChangeId& id) override;
    Reply<bool> applySettings(const ChangeId& id, const QList<NamedText>& values) override;
    Reply<std::optional<Leases::Holder>> leaseElsewhere(qint64 n) override;
    Reply<bool> endLease(const ChangeId& id, qint64 n, qint64 number) override;

    // The service's Live calls. A grant carries no id: one whose answer does
    // not come is said to be of unknown fate.
    Reply<QList<SessionInUse>> liveSessions() override;
    Reply<Granted> addTime(qint64 n, qint64 minutes) override;
    Reply<QString> endSession(qint64 n) override;
    Reply<QString> sendMessage(qint64 n, const QString& text) override;
    // Live.Watch: the service's SessionChanged signals, to sessionWatch().
    Reply<bool> watchSessions() override;

private:
    // The reply's arguments, or why there are none.
    struct Answer;
    class Listener;
    Answer ask(const QString& method, const QList<QVariant>& args, int timeoutMs,
               const char* interface = kAccountsInterface);
    Reply<QList<QVariant>> read(const QString& method, const QList<QVariant>& args = {},
                                const char* interface = kAccountsInterface);
    template <typename T, typename Parse>
    Reply<T> change(const ChangeId& id, const QString& method, const QList<QVariant>& args,
                    Parse parse);

    ServiceCalls& calls_;
    Timing timing_;
    QString location_;
    std::unique_ptr<Listener> listener_;
};

} // namespace zc
