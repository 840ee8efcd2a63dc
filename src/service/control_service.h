#pragma once

#include "activity/event_log.h"
#include "caller_identity.h"
#include "log_folder.h"
#include "options.h"
#include "platform/logind.h"
#include "state_file.h"
#include "store_writer.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>

namespace zc {

class Clock;
class LiveSession;
class SettingsStore;
class StoreBackend;
class WrongPasswords;

// The object /org/zorbel/Control1 with the interfaces
// org.zorbel.Control1.Session, org.zorbel.Control1.Store and
// org.zorbel.Control1.Accounts: every live session's logon and countdown,
// the store over the bus, and the lift of an account's lock, each call bound
// to the caller's logind session.
class ControlService : public QDBusVirtualObject {
    Q_OBJECT
public:
    static constexpr const char* kPath = "/org/zorbel/Control1";
    static constexpr const char* kName = "org.zorbel.Control1";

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
    void signal(const LiveSession& session, const QString& name, const QVariantList& args);
    // Writes the state folder's sessions file.
    void save();
    // The sessions' log lines, into the log folder: those the program on
    // its own writes, from the same rules.
    ActivityLog& activity_log() { return activity_; }

private Q_SLOTS:
    void onNameOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);

private:
    void onSessionNew(const QString& id);
    void onSessionRemoved(const QString& id);
    void restore();

    LiveSession& live(const QString& id);
    LiveSession* find(const QString& id);
    bool administers(const Caller& caller);
    // What a caller who does not administer may read: the product key's
    // values, any account's logon name, and the values of the account logged
    // on in its session; never a password record.
    bool may_read(const Caller& caller, const QString& key, const QStringList& names);

    // Each returns the reply (or error) to send, or an invalid message for a
    // reply sent later.
    QDBusMessage session_call(const QDBusMessage& m, const Caller& caller);
    QDBusMessage store_call(const QDBusMessage& m, const Caller& caller);
    QDBusMessage accounts_call(const QDBusMessage& m, const Caller& caller);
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
    StoreWriter writer_;
    StateFile state_;
    QString bootId_;
    QStringList accounts_;
    std::map<QString, std::unique_ptr<LiveSession>> sessions_;
    LogFolder logs_;
    FolderActivityLog activity_;
};

// Error names of the interface.
namespace bus_error {
inline constexpr const char* NoSession = "org.zorbel.Control1.Error.NoSession";
inline constexpr const char* NotAdministrator = "org.zorbel.Control1.Error.NotAdministrator";
inline constexpr const char* NotAttached = "org.zorbel.Control1.Error.NotAttached";
inline constexpr const char* StoreFailed = "org.zorbel.Control1.Error.StoreFailed";
inline constexpr const char* InvalidArgument = "org.zorbel.Control1.Error.InvalidArgument";
inline constexpr const char* Busy = "org.zorbel.Control1.Error.Busy";
} // namespace bus_error

} // namespace zc
