#pragma once

#include "activity/event_log.h"
#include "bus/bus_names.h"
#include "caller_identity.h"
#include "change_file.h"
#include "control/room_watch.h"
#include "log_folder.h"
#include "options.h"
#include "platform/reply.h"
#include "state/app_state.h"
#include "state_file.h"
#include "storage/leases.h"
#include "store_writer.h"
#include "system/logind.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QSet>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>

namespace zc {

class AccountEngine;
class AdminAuthorization;
class Clock;
class LiveSession;
class SettingsStore;
class StoreBackend;
class WrongPasswords;

// The object /org/zorbel/Control1 with the interfaces
// org.zorbel.Control1.Session and org.zorbel.Control1.Accounts: every live
// session's logon and countdown, and the administration's typed calls (run
// by its engine, accounts/account_engine.h), each call bound to the
// caller's logind session. No generic read or write of the store is on the
// bus.
class ControlService : public QDBusVirtualObject {
    Q_OBJECT
public:
    ControlService(const QDBusConnection& bus, StoreBackend& backend, const ServiceOptions& options,
                   const ServiceTiming& timing);
    ~ControlService() override;

    // Registers the object and takes the name; false when either fails.
    bool start();

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

    // For the live sessions.
    SettingsStore& store() { return *settings_; }
    Clock& clock() { return *clock_; }
    Logind& logind() { return logind_; }
    const ServiceTiming& timing() const { return timing_; }
    QDBusConnection& bus() { return bus_; }
    // The seat of this machine among the seats that share the store: its
    // sessions' leases, and the orders for them, go by it.
    const QString& room_seat() const { return engineApp_.seat; }
    // The news of the room for this machine's sessions.
    RoomWatch& room() { return room_; }
    void signal(const LiveSession& session, const QString& name, const QVariantList& args);
    // A session's logon began, counted a minute or ended: the callers of
    // Live.Watch are told (SessionChanged).
    void session_changed(LiveSession& session);
    // Writes the state folder's sessions file.
    void save();
    // The sessions' log lines, into the log folder: those the program on
    // its own writes, from the same rules.
    ActivityLog& activity_log() { return activity_; }
    FolderActivityLog& folder_log() { return activity_; }

private Q_SLOTS:
    void onNameOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);

private:
    void onSessionNew(const QString& id);
    void onSessionRemoved(const QString& id);
    void restore();
    // What an administrator at another seat of the room did, for the
    // sessions here.
    void room_time_changed(qint64 account);
    void room_end(qint64 account, const QString& why);
    void room_message(qint64 account, const QString& text);

    LiveSession& live(const QString& id);
    LiveSession* find(const QString& id);
    bool administers(const Caller& caller);

    // Each returns the reply (or error) to send, or an invalid message for a
    // reply sent later.
    QDBusMessage session_call(const QDBusMessage& m, const Caller& caller);
    // The Accounts interface (account_calls.cpp).
    QDBusMessage accounts_call(const QDBusMessage& m, const Caller& caller);
    // The Live interface (live_calls.cpp): the administration of the live
    // sessions, for root, an administrator's session and whomever polkit
    // lets, from a seat or not.
    QDBusMessage live_call(const QDBusMessage& m, const Caller& caller);
    QDBusMessage live_work(const QDBusMessage& m, const Caller& caller);
    // Who the caller is, and from where, for the log's lines.
    struct Origin {
        QString who; // "root", "the administrator alice", "tester"
        QString how; // "with zorbelctl", "at seat0"
    };
    Origin origin_of(const Caller& caller);
    // The account an argument names: its number, or its logon id as the
    // logon screen lists it.
    Reply<qint64> account_named(const QString& name);
    // The session an argument names: a seat, or an account logged on.
    Reply<LiveSession*> session_named(const QString& name, bool loggedOnOnly);
    // On a store that seats share, the live lease of another seat that an
    // argument names: a seat of the room, or an account logged on there.
    // Nothing when it names none (or the store tells nobody).
    std::optional<Leases::Live> lease_named(const QString& name);
    // The logind seat of a session of this machine, empty for none.
    QString seat_of(const QString& id);
    // The error reply of the engine's failure.
    template <typename T>
    QDBusMessage failed(const QDBusMessage& m, const Caller& caller, const Reply<T>& reply);
    // For a deletion of account n: the lowest account from n up that
    // another session than the deleting caller's counts.
    Leases::LiveAbove in_use_elsewhere(qint64 n);
    QDBusMessage logon(const QDBusMessage& m, LiveSession& s, qint64 account,
                       const QString& password);
    QDBusMessage refuse(const QDBusMessage& m, const Caller& caller, const QString& error,
                        const QString& text);
    // The Session interface's calls about the log files (log_calls.cpp);
    // nothing for another method.
    std::optional<QDBusMessage> log_call(const QDBusMessage& m, const Caller& caller,
                                         LiveSession& s);

    QDBusConnection bus_;
    StoreBackend& backend_;
    std::unique_ptr<SettingsStore> settings_;
    std::unique_ptr<Clock> clock_;
    std::unique_ptr<WrongPasswords> wrong_;
    ServiceOptions options_;
    ServiceTiming timing_;
    Logind logind_;
    SystemIdentitySource identitySource_;
    CallerIdentity callers_;
    CheckedBackend checked_;
    std::unique_ptr<SettingsStore> checkedStore_;
    ChangeFile changes_;
    AppState engineApp_;
    std::unique_ptr<AccountEngine> engine_;
    std::unique_ptr<AdminAuthorization> polkit_;
    RoomWatch room_;
    const Caller* deleting_ = nullptr; // the caller of a deletion under way
    StateFile state_;
    QString bootId_;
    QStringList accounts_;
    QSet<QString> watchers_; // the callers of Live.Watch still on the bus
    std::map<QString, std::unique_ptr<LiveSession>> sessions_;
    LogFolder logs_;
    FolderActivityLog activity_;
};

} // namespace zc
