#include "control_service.h"

#include "accounts/account_engine.h"
#include "admin_authorization.h"
#include "bus/bus_types.h"
#include "control/countdown.h"
#include "journal.h"
#include "live_session.h"
#include "platform/clock.h"
#include "rules/number.h"
#include "rules/password.h"
#include "storage/store_backend.h"
#include "store/settings_store.h"
#include "store/store_values.h"
#include "store/users_count.h"
#include "system/seat.h"
#include "wrong_passwords.h"

#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusReply>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace zc {

namespace {
const QString kSessionIface = QString::fromLatin1(kSessionInterface);
const QString kAccountsIface = QString::fromLatin1(kAccountsInterface);
const QString kLiveIface = QString::fromLatin1(kLiveInterface);

QString minutes_text(int minutes) {
    return minutes == 1 ? u"1 minute"_s : u"%1 minutes"_s.arg(minutes);
}
} // namespace

ControlService::ControlService(const QDBusConnection& bus, StoreBackend& backend,
                               const ServiceOptions& options, const ServiceTiming& timing)
    : bus_(bus)
    , backend_(backend)
    , settings_(std::make_unique<SettingsStore>(backend))
    , clock_(std::make_unique<SystemClock>())
    , options_(options)
    , timing_(timing)
    , logind_(bus)
    , identitySource_(bus, logind_)
    , callers_(identitySource_)
    , checked_(backend)
    , checkedStore_(std::make_unique<SettingsStore>(checked_))
    , changes_(options.state)
    , room_(engineApp_)
    , state_(options.state)
    , bootId_(current_boot_id())
    , accounts_(controlled_accounts(options.config))
    , logs_(options.logs)
    , activity_(logs_, *clock_) {
    register_bus_types();
    QStringList problems;
    const PasswordLimits limits = password_limits(options.config, &problems);
    for (const QString& p : problems)
        journal(p);
    wrong_ = std::make_unique<WrongPasswords>(options.state, *clock_, limits, timing.wrongDelayMs);
    // The administration's engine: its writes pass the store writer's
    // checks, its deletions' scratch file lies in the state folder, and a
    // deletion is refused while another session counts an account it would
    // move.
    engineApp_.services.store = checkedStore_.get();
    engineApp_.services.clock = clock_.get();
    engineApp_.seat = options.seat;
    engine_ = std::make_unique<AccountEngine>(
        engineApp_, AccountEngine::Setup{options.state, &changes_,
                                         [this](qint64 n) { return in_use_elsewhere(n); }});
    polkit_ = std::make_unique<PolkitAuthorization>(bus_);
    connect(&room_, &RoomWatch::timeChanged, this, &ControlService::room_time_changed);
    connect(&room_, &RoomWatch::endOrdered, this, &ControlService::room_end);
    connect(&room_, &RoomWatch::messageOrdered, this, &ControlService::room_message);
    connect(&logind_, &Logind::sessionNew, this, &ControlService::onSessionNew);
    connect(&logind_, &Logind::sessionRemoved, this, &ControlService::onSessionRemoved);
    logind_.watch_sessions();
    // A connection's user, process and session never change while it lives:
    // they are looked up once, and forgotten when it leaves the bus.
    bus_.connect(u"org.freedesktop.DBus"_s, u"/org/freedesktop/DBus"_s, u"org.freedesktop.DBus"_s,
                 u"NameOwnerChanged"_s, this, SLOT(onNameOwnerChanged(QString, QString, QString)));
}

void ControlService::onNameOwnerChanged(const QString& name, const QString& /*oldOwner*/,
                                        const QString& newOwner) {
    if (newOwner.isEmpty()) {
        callers_.forget(name);
        watchers_.remove(name);
    }
}

// Defined here because the unique_ptr members need complete types to delete what they hold.
ControlService::~ControlService() = default;

bool ControlService::start() {
    restore();
    // After the sessions taken up again: what the room did meanwhile
    // reaches them.
    room_.start();
    if (!bus_.registerVirtualObject(QString::fromLatin1(kServicePath), this)) {
        journal(u"cannot register the object %1"_s.arg(QString::fromLatin1(kServicePath)));
        return false;
    }
    if (!bus_.registerService(QString::fromLatin1(kServiceName))) {
        journal(u"cannot own the name %1: %2"_s.arg(QString::fromLatin1(kServiceName),
                                                    bus_.lastError().message()));
        return false;
    }
    return true;
}

void ControlService::restore() {
    // Read before the sessions are taken up, so that the end of one ends
    // its request too.
    load_requests();
    for (const StoredSession& s : state_.load()) {
        if (s.bootId != bootId_ || !logind_.session(s.id))
            continue;
        live(s.id).restore(s);
        journal(u"session %1 taken up again: %2, %3 minutes left"_s.arg(
            s.id,
            s.loggedOn ? u"account %1 logged on"_s.arg(s.values.value(u"session_user"_s))
                       : u"nobody logged on"_s,
            s.values.value(u"countdown"_s)));
    }
    // A controlled session the state folder does not know (a lost file, a
    // service installed while it ran) must attach a client as a new one.
    for (const QString& id : logind_.sessionIds()) {
        if (!find(id))
            onSessionNew(id);
    }
    save();
    keep_live_requests();
}

void ControlService::save() {
    std::vector<StoredSession> all;
    for (const auto& [id, s] : sessions_) {
        StoredSession stored = s->stored();
        // restore() compares this mark with the running boot.
        stored.bootId = bootId_;
        all.push_back(std::move(stored));
    }
    state_.save(all);
}

// Null for a session that is not tracked. Code that must not start tracking one uses this and not
// live().
LiveSession* ControlService::find(const QString& id) {
    const auto it = sessions_.find(id);
    return it == sessions_.end() ? nullptr : it->second.get();
}

// Creates the entry on first use. The map holds pointers, so the reference stays good while other
// sessions are added or removed.
LiveSession& ControlService::live(const QString& id) {
    if (LiveSession* s = find(id))
        return *s;
    auto& slot = sessions_[id];
    slot = std::make_unique<LiveSession>(*this, id);
    return *slot;
}

void ControlService::onSessionNew(const QString& id) {
    const std::optional<LogindSession> s = logind_.session(id);
    // Only graphical user sessions of controlled accounts must attach a client. A session turned
    // away here still gets a LiveSession when a local program in it makes a session call.
    if (!s || !accounts_.contains(s->user) || s->sessionClass != u"user" ||
        (s->type != u"x11" && s->type != u"wayland"))
        return;
    journal(u"session %1 of %2 is controlled: it must attach a client"_s.arg(id, s->user));
    live(id).expect_client();
}

void ControlService::onSessionRemoved(const QString& id) {
    callers_.forgetSession(id);
    const auto it = sessions_.find(id);
    if (it == sessions_.end())
        return;
    journal(u"session %1 has ended"_s.arg(id));
    it->second->removed();
    // Deleted later: the removal may come while one of its timers runs. The
    // counts its store did not take yet, and its lease, are still written
    // and released by its renewals first.
    LiveSession* ended = it->second.release();
    sessions_.erase(it);
    SeatSession& seat = ended->engine().seat();
    if (seat.settled()) {
        ended->deleteLater();
    } else {
        journal(u"session %1: its time left is kept until the store takes it"_s.arg(id));
        seat.on_settled = [ended, id] {
            journal(u"session %1: its kept time left is stored"_s.arg(id));
            ended->deleteLater();
        };
    }
    save();
}

void ControlService::signal(const LiveSession& session, const QString& name,
                            const QVariantList& args) {
    send_to_client(session, kSessionIface, name, args);
}

void ControlService::properties_changed(const LiveSession& session, const QVariantMap& changed) {
    send_to_client(session, QString::fromLatin1(kPropertiesInterface), u"PropertiesChanged"_s,
                   {kSessionIface, changed, QStringList()});
}

void ControlService::send_to_client(const LiveSession& session, const QString& iface,
                                    const QString& name, const QVariantList& args) {
    if (session.client().isEmpty())
        return;
    QDBusMessage m = QDBusMessage::createTargetedSignal(
        session.client(), QString::fromLatin1(kServicePath), iface, name);
    m.setArguments(args);
    bus_.send(m);
}

// There are three ways to pass: being root, being in a session where an administrator is logged
// on, or, while there are no accounts yet, being in the seat's active session.
bool ControlService::administers(const Caller& caller) {
    if (caller.uid == 0)
        return true;
    // The lines below read caller.session and rely on this check for it to be there.
    if (!caller.local())
        return false;
    if (LiveSession* s = find(caller.session->id); s && s->administrator())
        return true;
    // The first run: the person at the machine makes the first accounts.
    // Whether the session is the seat's active one is asked now: it changes.
    if (read_number(read_users_count(*settings_)) > 0)
        return false;
    const std::optional<LogindSession> now = logind_.session(caller.session->id);
    return now && now->active;
}

// Builds the error reply and leaves a journal line that names the caller. section() keeps the last
// part of the interface's name, such as Store.
QDBusMessage ControlService::refuse(const QDBusMessage& m, const Caller& caller,
                                    const QString& error, const QString& text) {
    journal(u"refused %1.%2 from uid %3 (pid %4, session %5): %6"_s.arg(
        m.interface().section(u'.', -1), m.member(), QString::number(caller.uid),
        QString::number(caller.pid), caller.session ? caller.session->id : u"none"_s, text));
    return m.createErrorReply(error, text);
}

QDBusMessage ControlService::refuse_outside_session(const QDBusMessage& m, const Caller& caller) {
    return refuse(m, caller, QString::fromLatin1(bus_error::NoSession),
                  u"calls come only from a local session on a seat"_s);
}

QString ControlService::introspect(const QString&) const {
    return interface_xml();
}

bool ControlService::handleMessage(const QDBusMessage& m, const QDBusConnection&) {
    if (m.type() != QDBusMessage::MethodCallMessage)
        return false;
    // A client started before the service was updated still asks for the
    // store's values: it is told to start again, and reads nothing.
    if (m.interface() == QLatin1String(kRetiredStoreInterface)) {
        bus_.send(m.createErrorReply(
            QDBusError::UnknownInterface,
            u"the Zorbel Control service was updated and has no org.zorbel.Control1.Store any "
            u"more. Restart Zorbel Control (log off and on again)."_s));
        return true;
    }
    const bool properties = m.interface() == QLatin1String(kPropertiesInterface);
    if (m.interface() != kSessionIface && m.interface() != kAccountsIface &&
        m.interface() != kLiveIface && !properties)
        return false;
    const Caller caller = callers_.identify(m.service());
    const QDBusMessage reply = properties                        ? properties_call(m, caller)
                               : m.interface() == kSessionIface  ? session_call(m, caller)
                               : m.interface() == kAccountsIface ? accounts_call(m, caller)
                                                                 : live_call(m, caller);
    if (reply.type() != QDBusMessage::InvalidMessage)
        bus_.send(reply);
    return true;
}

QDBusMessage ControlService::session_call(const QDBusMessage& m, const Caller& caller) {
    if (!caller.local())
        return refuse_outside_session(m, caller);
    const QString member = m.member();
    const QString sig = m.signature();
    const QVariantList args = m.arguments();
    LiveSession& s = live(caller.session->id);
    // Only the session's client logs on, ends the count, answers the
    // time-out and stops the watch: any other connection of the session,
    // even of the same user, is refused. A session without a client has
    // nobody who may; the first Attach makes its client.
    const bool fromClient = s.from_client(m.service());
    auto notAttached = [&](const QString& text) {
        return refuse(m, caller, QString::fromLatin1(bus_error::NotAttached), text);
    };
    if (std::optional<QDBusMessage> logged = log_call(m, caller, s))
        return *logged;
    if (member == u"Attach" && sig.isEmpty()) {
        if (!s.client().isEmpty() && !fromClient) {
            // The watch may not have heard yet that the client left: the
            // bus itself is asked. When it cannot tell, the client stays.
            const QDBusReply<bool> there = bus_.interface()->isServiceRegistered(s.client());
            if (!there.isValid() || there.value())
                return notAttached(
                    u"the session's client %1 is still on the bus"_s.arg(s.client()));
            s.client_gone();
        }
        const QString change =
            fromClient ? u" again"_s
            : s.controlled()
                ? u" in place of %1, which left the bus"_s.arg(
                      s.formerClient().isEmpty() ? u"the client it had before the service started"_s
                                                 : s.formerClient())
                : QString();
        s.attach(m.service());
        journal(u"session %1 of %2: client %3 attached%4"_s.arg(s.id(), caller.session->user,
                                                                m.service(), change));
        save();
        return m.createReply(s.loggedOn() ? bus_state::Counting : bus_state::Locked);
    }
    if (member == u"State" && sig.isEmpty()) {
        const BusValues values = s.loggedOn() ? session_values(s.app().session) : BusValues();
        return m.createReply(
            {s.loggedOn() ? bus_state::Counting : bus_state::Locked, QVariant::fromValue(values)});
    }
    if (member == u"Logon" && sig == u"xs") {
        const qint64 account = args[0].toLongLong();
        const QString password = args[1].toString();
        if (!fromClient)
            return notAttached(u"only the session's client logs on in it"_s);
        if (account <= 0)
            return refuse(m, caller, QString::fromLatin1(bus_error::InvalidArgument),
                          u"there is no account %1"_s.arg(account));
        if (s.logonHeld())
            return refuse(m, caller, QString::fromLatin1(bus_error::Busy),
                          u"a logon of this session is still being decided"_s);
        const int delay = wrong_->delay_ms(account);
        if (delay == 0)
            return logon(m, s, account, password);
        m.setDelayedReply(true);
        journal(
            u"session %1: the logon of account %2 is held back %3 s after its wrong "
            u"passwords"_s.arg(s.id(), QString::number(account), QString::number(delay / 1000.0)));
        s.hold_logon(m, delay, [this, m, &s, account, password] {
            bus_.send(logon(m, s, account, password));
        });
        return {};
    }
    if (member == u"LogonAsAnotherUser" && sig.isEmpty()) {
        if (!fromClient)
            return notAttached(u"only the session's client ends its count"_s);
        if (s.loggedOn())
            journal(u"session %1: account %2 (%3) logged off"_s.arg(
                s.id(), s.app().session.session_user, s.app().session.logon_name));
        s.log_off();
        return m.createReply();
    }
    if (member == u"AskForTime" && sig == u"xs") {
        if (!fromClient)
            return notAttached(u"only the session's client asks for more time"_s);
        return ask_for_time(m, caller, s);
    }
    if (member == u"TimeOutShown" && sig.isEmpty()) {
        if (!fromClient)
            return notAttached(u"only the session's client reports the time-out message"_s);
        s.timeout_shown();
        return m.createReply();
    }
    if (member == u"Detach" && sig.isEmpty()) {
        if (!s.administrator() && caller.uid != 0)
            return refuse(m, caller, QString::fromLatin1(bus_error::NotAdministrator),
                          u"only an administrator stops the watch of a session"_s);
        if (!fromClient)
            return notAttached(u"only the session's client stops its watch"_s);
        journal(u"session %1: its client detached"_s.arg(s.id()));
        s.detach();
        save();
        return m.createReply();
    }
    return m.createErrorReply(QDBusError::UnknownMethod,
                              u"no method %1 (%2) in %3"_s.arg(member, sig, m.interface()));
}

QDBusMessage ControlService::logon(const QDBusMessage& m, LiveSession& s, qint64 account,
                                   const QString& password) {
    SessionState& st = s.app().session;
    // The seat was at the logon screen: the earlier logon has ended.
    if (s.loggedOn())
        s.log_off();
    st.session_user = QString::number(account);
    st.logon_name = settings_->value(key::user(account), val::logid);
    // A locked account is refused whatever the password: it is not checked.
    if (const int minutes = wrong_->locked_minutes(account); minutes > 0) {
        journal(u"session %1: account %2 (%3) refused: still locked for %4"_s.arg(
            s.id(), st.session_user, st.logon_name, minutes_text(minutes)));
        return m.createReply(
            {int(LogonResult::Locked), QString(),
             QVariant::fromValue(
                 BusValues{{QString::fromLatin1(kLockedMinutesValue), QString::number(minutes)}})});
    }
    const LogonAnswer outcome = s.engine().log_on(account, password);
    BusValues values = outcome.values;
    if (outcome.result == LogonResult::WrongPassword) {
        // Only an account of the store is counted: a number without one has
        // no password to find.
        if (account <= read_number(read_users_count(*settings_))) {
            const WrongPasswords::Counted c = wrong_->wrong(account);
            journal(u"session %1: a wrong password for account %2 (%3), %4 in a row"_s.arg(
                s.id(), st.session_user, st.logon_name, QString::number(c.inARow)));
            if (c.locked)
                journal(u"session %1: account %2 (%3) is locked for %4: %5 wrong passwords "
                        u"within %6"_s.arg(s.id(), st.session_user, st.logon_name,
                                           minutes_text(wrong_->limits().lockMinutes),
                                           QString::number(wrong_->limits().lockAfter),
                                           minutes_text(wrong_->limits().lockWindowMinutes)));
        }
        if (!outcome.passwordFailure.isEmpty())
            values.insert(QString::fromLatin1(kPasswordFailureValue), outcome.passwordFailure);
    } else if (outcome.result != LogonResult::Unreachable) {
        // Every other answer but an unreachable store checked the password
        // and found it right.
        wrong_->right(account);
    }
    if (outcome.result == LogonResult::LoggedOn) {
        s.logged_on();
        journal(u"session %1: account %2 (%3) logged on%4"_s.arg(
            s.id(), st.session_user, st.logon_name,
            s.administrator()      ? u" as an administrator"_s
            : st.countdown_started ? u", %1 minutes left"_s.arg(st.countdown)
                                   : u", unlimited time"_s));
    } else if (outcome.result != LogonResult::WrongPassword) {
        journal(u"session %1: account %2 (%3) refused (%4)"_s.arg(
            s.id(), st.session_user, st.logon_name, QString::number(int(outcome.result))));
    }
    return m.createReply({int(outcome.result), outcome.where, QVariant::fromValue(values)});
}

} // namespace zc
