#include "live_session.h"

#include "control/countdown.h"
#include "control_service.h"
#include "journal.h"
#include "platform/clock.h"
#include "rules/number.h"
#include "store/settings_store.h"

#include <QDBusPendingCallWatcher>

using namespace Qt::StringLiterals;

namespace zc {

namespace {
const QString kClientWentAway = u"the desktop client went away"_s;
// Beside the session's values in the state folder: when the logon began,
// and the number of the session's lease on its account (a store on a
// server), which the session takes up again after a restart.
constexpr char kSinceValue[] = "since";
constexpr char kLeaseValue[] = "lease";
} // namespace

LiveSession::LiveSession(ControlService& service, const QString& id)
    : service_(service)
    , id_(id)
    , engine_(app_) {
    app_.services.store = &service.store();
    app_.services.clock = &service.clock();
    app_.services.log = &service.activity_log();
    app_.seat = service.seat();
    const ServiceTiming& t = service.timing();
    engine_.tick_timer().setInterval(t.tickMs);
    // The client is asked for a sign of life at every tick too.
    connect(&engine_.tick_timer(), &QTimer::timeout, this, &LiveSession::ping);
    connect(&engine_, &SessionEngine::ticked, this, &LiveSession::ticked);
    // What the room did that this seat was not told of is caught up at each
    // renewal; an end that took the lease is taken up as the end it is.
    connect(&engine_, &SessionEngine::renewed, this, [this] { service_.room().check(false); });
    engine_.before_lost = [this] { service_.room().check(false); };
    connect(&engine_, &SessionEngine::warning, this,
            [this](const QString& text) { service_.signal(*this, u"Warning"_s, {text}); });
    connect(&engine_, &SessionEngine::timedOut, this, &LiveSession::timed_out);
    connect(&engine_, &SessionEngine::leaseLost, this, [this](const QString& why) {
        journal(u"session %1: %2; the session times out"_s.arg(id_, why));
    });
    for (auto [timer, ms] :
         {std::pair{&clientGrace_, t.clientGraceMs}, std::pair{&sessionStart_, t.sessionStartMs},
          std::pair{&actionWait_, t.actionWaitMs}, std::pair{&terminateWait_, t.terminateWaitMs},
          std::pair{&silence_, t.clientGraceMs}}) {
        timer->setSingleShot(true);
        timer->setInterval(ms);
    }
    ping_.setInterval(t.pingMs);
    connect(&ping_, &QTimer::timeout, this, &LiveSession::ping);
    connect(&silence_, &QTimer::timeout, this, &LiveSession::client_silent);
    held_.setSingleShot(true);
    held_.setTimerType(Qt::PreciseTimer);
    connect(&held_, &QTimer::timeout, this, [this] {
        heldCall_ = {};
        const std::function<void()> decide = std::move(decide_);
        decide_ = nullptr;
        decide();
    });
    connect(&clientGrace_, &QTimer::timeout, this, [this] {
        ending_ = kClientWentAway;
        end_desktop_session(
            u"its client has been gone for %1 s"_s.arg(service_.timing().clientGraceMs / 1000.0));
    });
    connect(&sessionStart_, &QTimer::timeout, this, [this] {
        ending_ = kClientWentAway;
        end_desktop_session(u"no client attached within %1 s of its start"_s.arg(
            service_.timing().sessionStartMs / 1000.0));
    });
    connect(&actionWait_, &QTimer::timeout, this, [this] { perform(pendingAction_); });
    connect(&terminateWait_, &QTimer::timeout, this, [this] {
        if (!service_.logind().session(id_))
            return;
        journal(u"session %1 is still there %2 s after it was ended: its processes are killed"_s
                    .arg(id_)
                    .arg(service_.timing().terminateWaitMs / 1000.0));
        if (const Reply<bool> killed = service_.logind().killSession(id_); !killed)
            journal(killed.error);
    });
    watcher_.setConnection(service.bus());
    watcher_.setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
    connect(&watcher_, &QDBusServiceWatcher::serviceUnregistered, this,
            [this](const QString& name) {
                if (name == client_)
                    client_gone();
            });
}

LiveSession::~LiveSession() = default;

void LiveSession::attach(const QString& client) {
    if (client != client_) {
        // The last client's pings are no longer this session's business.
        pendingPing_ = nullptr;
        pingError_.clear();
        silence_.stop();
    }
    client_ = client;
    controlled_ = true;
    // Attach answers the state: changes are told from here on.
    announced_ = properties(this);
    watcher_.setWatchedServices({client});
    clientGrace_.stop();
    sessionStart_.stop();
    ping_.start();
}

void LiveSession::detach() {
    client_.clear();
    controlled_ = false;
    watcher_.setWatchedServices({});
    clientGrace_.stop();
    sessionStart_.stop();
    ping_.stop();
    silence_.stop();
    pendingPing_ = nullptr;
}

void LiveSession::expect_client() {
    if (client_.isEmpty())
        sessionStart_.start();
}

void LiveSession::client_gone() {
    if (client_.isEmpty())
        return;
    journal(u"session %1: its client %2 left the bus"_s.arg(id_, client_));
    formerClient_ = client_;
    client_.clear();
    watcher_.setWatchedServices({});
    ping_.stop();
    silence_.stop();
    pendingPing_ = nullptr;
    // Only the client logs on: the logon it asked for has nobody to go to.
    refuse_held_logon(bus_error::NotAttached, u"the client that asked for it left the bus"_s);
    if (controlled_)
        clientGrace_.start();
}

void LiveSession::ping() {
    // Not while the client waits for a held-back logon, nor once the
    // session is being ended.
    if (client_.isEmpty() || held_.isActive() || terminateWait_.isActive())
        return;
    if (pendingPing_ && !pendingPing_->isFinished())
        return;
    const QDBusMessage m =
        QDBusMessage::createMethodCall(client_, u"/"_s, u"org.freedesktop.DBus.Peer"_s, u"Ping"_s);
    auto* call = new QDBusPendingCallWatcher(
        service_.bus().asyncCall(m, service_.timing().pingTimeoutMs), this);
    pendingPing_ = call;
    if (!silence_.isActive())
        silence_.start();
    connect(call, &QDBusPendingCallWatcher::finished, this, [this, call] {
        call->deleteLater();
        if (pendingPing_ != call)
            return;
        pendingPing_ = nullptr;
        if (call->isError()) {
            pingError_ = call->error().name();
        } else {
            pingError_.clear();
            silence_.stop();
        }
    });
}

void LiveSession::client_silent() {
    // An answer already in but not yet handled counts.
    if (pendingPing_ && pendingPing_->isFinished() && !pendingPing_->isError())
        return;
    if (held_.isActive())
        return;
    ending_ = kClientWentAway;
    end_desktop_session(u"its client %1 has not answered for %2 s (%3)"_s.arg(
        client_, QString::number(service_.timing().clientGraceMs / 1000.0),
        pingError_.isEmpty() ? u"no answer yet"_s : pingError_));
}

void LiveSession::hold_logon(const QDBusMessage& call, int delayMs, std::function<void()> decide) {
    heldCall_ = call;
    decide_ = std::move(decide);
    silence_.stop();
    held_.start(delayMs);
}

void LiveSession::refuse_held_logon(const char* error, const QString& why) {
    if (!held_.isActive())
        return;
    held_.stop();
    decide_ = nullptr;
    journal(u"session %1: the held-back logon is refused: %2"_s.arg(id_, why));
    service_.bus().send(heldCall_.createErrorReply(QString::fromLatin1(error), why));
    heldCall_ = {};
}

void LiveSession::logged_on() {
    since_ = service_.clock().now();
    engine_.start_count();
    service_.save();
    announce();
    service_.session_changed(*this);
}

void LiveSession::log_off() {
    const bool was = engine_.loggedOn();
    engine_.end_count();
    service_.save();
    if (was)
        ended(u"the user logged off"_s);
    announce();
}

void LiveSession::ended(const QString& why) {
    const SessionState& s = app_.session;
    journal(u"session %1: the logon of account %2 (%3) ended: %4"_s.arg(id_, s.session_user,
                                                                        s.logon_name, why));
    service_.folder_log().session_ended(app_, why);
    since_ = {};
    service_.session_changed(*this);
    service_.logon_ended(*this);
}

bool LiveSession::end_by(const QString& why) {
    endedBy_ = why;
    const bool ended = engine_.end_now();
    endedBy_.clear();
    return ended;
}

bool LiveSession::time_changed() {
    return engine_.adopt_now();
}

bool LiveSession::message(const QString& text) {
    if (client_.isEmpty())
        return false;
    service_.signal(*this, u"Message"_s, {text});
    return true;
}

void LiveSession::removed() {
    refuse_held_logon(bus_error::NoSession, u"the session ended before the logon was decided"_s);
    const bool was = engine_.loggedOn();
    engine_.end_count();
    // The desktop session went with the logon in it: its user logged off,
    // unless the service ended it.
    if (was)
        ended(ending_.isEmpty() ? u"the user logged off"_s : ending_);
    ping_.stop();
    silence_.stop();
    clientGrace_.stop();
    sessionStart_.stop();
    actionWait_.stop();
    terminateWait_.stop();
}

void LiveSession::ticked(qint64 minutes) {
    service_.save();
    service_.signal(*this, u"Tick"_s, {minutes});
    announce();
    service_.session_changed(*this);
}

QVariantMap LiveSession::properties(const LiveSession* s) {
    const bool loggedOn = s && s->loggedOn();
    const bool counted = loggedOn && s->engine_.seat().counted();
    return {
        {QString::fromLatin1(kLogonStateProperty),
         loggedOn ? bus_state::Counting : bus_state::Locked},
        {QString::fromLatin1(kCountedProperty), counted},
        {QString::fromLatin1(kMinutesLeftProperty),
         counted ? read_number(s->app_.session.countdown) : qint64(0)},
    };
}

void LiveSession::announce() {
    const QVariantMap now = properties(this);
    if (client_.isEmpty() || now == announced_)
        return;
    QVariantMap changed;
    for (auto it = now.begin(); it != now.end(); ++it) {
        if (announced_.value(it.key()) != it.value())
            changed.insert(it.key(), it.value());
    }
    announced_ = now;
    service_.properties_changed(*this, changed);
}

void LiveSession::timed_out(const QString& action, const QString& message) {
    const SessionState& s = app_.session;
    journal(u"session %1: account %2 (%3) timed out; time-out action %4"_s.arg(
        id_, s.session_user, s.logon_name, action));
    switch (engine_.ended()) {
    case SessionEngine::Ended::TimeUsedUp:
        ended(u"the time was used up"_s);
        break;
    case SessionEngine::Ended::LeaseTaken:
        ended(u"the account was taken at another seat"_s);
        break;
    case SessionEngine::Ended::StoreAway:
        ended(u"the store was out of reach"_s);
        break;
    case SessionEngine::Ended::ByAdministrator:
        ended(endedBy_);
        break;
    }
    const bool client = !client_.isEmpty();
    // Back to the logon screen ("3") is the client's to show: it waits for
    // the client to say it has the time-out, as the others wait for their
    // message.
    const bool performed =
        action == u"0" || action == u"1" || action == u"2" || (action == u"3" && client);
    if (performed)
        pendingAction_ = action;
    service_.save();
    if (client) {
        service_.signal(*this, u"TimedOut"_s, {action, message});
        announce();
        ping();
    }
    if (action == u"3" && !client) {
        end_desktop_session(u"its time ran out with no client to show the logon screen"_s);
        return;
    }
    if (!performed)
        return;
    if (client)
        actionWait_.start();
    else
        perform(action);
}

void LiveSession::timeout_shown() {
    engine_.timeout_shown();
    if (!actionWait_.isActive())
        return;
    actionWait_.stop();
    if (pendingAction_ != u"3")
        return perform(pendingAction_);
    // The client has the logon screen in hand.
    pendingAction_.clear();
    service_.save();
}

void LiveSession::perform(QString action) {
    pendingAction_.clear();
    actionWait_.stop();
    service_.save();
    Logind& logind = service_.logind();
    if (action == u"0" || action == u"1") {
        const bool reboot = action == u"0";
        journal(u"session %1: the machine %2"_s.arg(id_, reboot ? u"reboots"_s : u"powers off"_s));
        // A machine that stays up does not leave the session open.
        if (const Reply<bool> asked = reboot ? logind.reboot() : logind.powerOff(); !asked)
            end_desktop_session(u"its time ran out and the machine could not be %1 (%2)"_s.arg(
                reboot ? u"rebooted"_s : u"powered off"_s, asked.error));
    } else if (action == u"2") {
        end_desktop_session(u"its time ran out"_s);
    } else if (action == u"3") {
        end_desktop_session(
            u"its client did not take up its time-out within %1 s to show the logon screen"_s.arg(
                service_.timing().actionWaitMs / 1000.0));
    }
}

void LiveSession::end_desktop_session(const QString& why) {
    journal(u"session %1 is ended: %2"_s.arg(id_, why));
    // Refused or not, the session is checked once the wait is over.
    if (const Reply<bool> asked = service_.logind().terminateSession(id_); !asked)
        journal(asked.error);
    terminateWait_.start();
}

StoredSession LiveSession::stored() const {
    StoredSession s;
    s.id = id_;
    s.loggedOn = engine_.loggedOn();
    s.attached = controlled_;
    s.pendingAction = pendingAction_;
    s.values = session_values(app_.session);
    if (since_.isValid())
        s.values.insert(QString::fromLatin1(kSinceValue), since_.toString(Qt::ISODate));
    if (app_.session.lease != 0)
        s.values.insert(QString::fromLatin1(kLeaseValue), QString::number(app_.session.lease));
    return s;
}

void LiveSession::restore(const StoredSession& stored) {
    set_session_values(app_.session, stored.values);
    controlled_ = stored.attached;
    if (stored.loggedOn) {
        since_ = QDateTime::fromString(stored.values.value(QString::fromLatin1(kSinceValue)),
                                       Qt::ISODate);
        app_.session.lease = stored.values.value(QString::fromLatin1(kLeaseValue)).toLongLong();
        engine_.resume();
    }
    // Whatever client it had must come back as a new one.
    if (controlled_)
        clientGrace_.start();
    // A time-out whose action had not run yet: it runs after the wait.
    if (!stored.pendingAction.isEmpty()) {
        pendingAction_ = stored.pendingAction;
        actionWait_.start();
    }
}

} // namespace zc
