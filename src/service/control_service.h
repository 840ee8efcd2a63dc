#pragma once

#include "activity/event_log.h"
#include "bus/bus_names.h"
#include "caller_identity.h"
#include "change_file.h"
#include "control/room_watch.h"
#include "control/time_requests.h"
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
#include <variant>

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
    // This seat's name among the seats that share a store on a server: the
    // one every lease of the service is taken for, and the orders for its
    // sessions go by.
    const QString& seat() const { return options_.seat; }
    QDBusConnection& bus() { return bus_; }
    // The news of the room for this machine's sessions.
    RoomWatch& room() { return room_; }
    void signal(const LiveSession& session, const QString& name, const QVariantList& args);
    // org.freedesktop.DBus.Properties.PropertiesChanged of the Session
    // interface, to the session's client.
    void properties_changed(const LiveSession& session, const QVariantMap& changed);
    // A session's logon began, counted a minute or ended: the callers of
    // Live.Watch are told (SessionChanged).
    void session_changed(LiveSession& session);
    // Writes the state folder's sessions file.
    void save();
    // The sessions' log lines, into the log folder: those the program on
    // its own writes, from the same rules.
    ActivityLog& activity_log() { return activity_; }
    FolderActivityLog& folder_log() { return activity_; }
    // The logon of a live session has ended: its open request for more
    // time ends with it (request_calls.cpp).
    void logon_ended(LiveSession& session);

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
    // The requests for more time (request_calls.cpp): Session.AskForTime
    // from a counted session's client, Live.Requests and Live.Answer.
    QDBusMessage ask_for_time(const QDBusMessage& m, const Caller& caller, LiveSession& s);
    QDBusMessage request_work(const QDBusMessage& m, const Caller& caller);
    // The requests file of the state folder, written whole; read at the
    // start, before the sessions are taken up, after which only the
    // requests of logons taken up again stay.
    void save_requests();
    void load_requests();
    void keep_live_requests();
    // org.freedesktop.DBus.Properties of the object's interfaces
    // (property_calls.cpp): the Session interface's, of the caller's own
    // session, read-only.
    QDBusMessage properties_call(const QDBusMessage& m, const Caller& caller);
    // Who the caller is, and from where, for the log's lines.
    struct Origin {
        QString who; // "root", "the administrator alice", "tester"
        QString how; // "with zorbelctl", "at seat0"
    };
    Origin origin_of(const Caller& caller);
    // More time for account n, as Live.Grant gives it: the store's work,
    // the session that counts it told at once, the lines of the logs. The
    // error reply to send when it fails; nothing is changed then.
    struct Granted {
        qint64 account = 0;
        QString logonId;
        qint64 timeLeft = 0;
        QString seat; // of the session that counts it, empty for none
    };
    std::variant<Granted, QDBusMessage> grant(const QDBusMessage& m, const Caller& caller, qint64 n,
                                              qint64 minutes, const Origin& origin);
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
    // .NoSession for a caller outside a local session on a seat.
    QDBusMessage refuse_outside_session(const QDBusMessage& m, const Caller& caller);
    // A signal of the interface to the session's client; nothing without one.
    void send_to_client(const LiveSession& session, const QString& iface, const QString& name,
                        const QVariantList& args);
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
    TimeRequests requests_;
    QString requestsPath_;
};

} // namespace zc
