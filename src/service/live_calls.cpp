// The Live interface: the live sessions of this machine and the accounts,
// more time for an account, the end of a session and a message to a seat,
// each at once. Root, a session in which an administrator logged on, and
// whomever polkit lets (org.zorbel.control.administer) may call it, from a
// seat or not (over ssh): the administration command's calls.

#include "accounts/account_engine.h"
#include "activity/event_log.h"
#include "admin_authorization.h"
#include "authority/seat_message.h"
#include "bus/wire.h"
#include "control/countdown.h"
#include "control_service.h"
#include "journal.h"
#include "live_session.h"
#include "rules/number.h"
#include "rules/periods.h"
#include "storage/store_backend.h"
#include "store/settings_store.h"
#include "store/store_values.h"

#include <QVariantMap>

using namespace Qt::StringLiterals;

namespace zc {

namespace {

QString minutes_text(qint64 minutes) {
    return minutes == 1 ? u"1 minute"_s : u"%1 minutes"_s.arg(minutes);
}

// The time-out action by its entry in the settings window.
QString action_name(const QString& action) {
    if (action == u"0")
        return u"Reboot Machine"_s;
    if (action == u"1")
        return u"Shutdown Machine"_s;
    if (action == u"2")
        return u"Log user off"_s;
    if (action == u"3")
        return u"Display Zorbel Control Logon"_s;
    return u"none"_s;
}

QString text_of(const StoredText& t) {
    return t.missing ? QString() : t.text;
}

// The methods and their signatures.
bool known(const QString& member, const QString& sig) {
    return (member == u"Sessions" && sig.isEmpty()) || (member == u"Accounts" && sig.isEmpty()) ||
           (member == u"Grant" && sig == u"sx") || (member == u"End" && sig == u"s") ||
           (member == u"Message" && sig == u"ss") || (member == u"Requests" && sig.isEmpty()) ||
           (member == u"Answer" && sig == u"xx") || (member == u"Watch" && sig.isEmpty());
}

} // namespace

void ControlService::session_changed(LiveSession& s) {
    if (watchers_.isEmpty())
        return;
    const SessionState& st = s.app().session;
    const bool counted = s.loggedOn() && s.engine().seat().counted();
    const QVariantList args{QVariant::fromValue(read_number(st.session_user)), st.logon_name,
                            s.loggedOn() ? seat_of(s.id()) : QString(), counted,
                            QVariant::fromValue(counted ? read_number(st.countdown) : qint64(0))};
    for (const QString& watcher : std::as_const(watchers_)) {
        QDBusMessage m = QDBusMessage::createTargetedSignal(
            watcher, QString::fromLatin1(kServicePath), QString::fromLatin1(kLiveInterface),
            u"SessionChanged"_s);
        m.setArguments(args);
        bus_.send(m);
    }
}

QString ControlService::seat_of(const QString& id) {
    const std::optional<LogindSession> s = logind_.session(id);
    return s ? s->seat : QString();
}

ControlService::Origin ControlService::origin_of(const Caller& caller) {
    if (caller.local()) {
        if (LiveSession* s = find(caller.session->id); s && s->administrator())
            return {u"the administrator %1"_s.arg(s->app().session.logon_name),
                    u"at %1"_s.arg(caller.session->seat)};
    }
    const QString name = caller.uid == 0  ? u"root"_s
                         : caller.session ? caller.session->user
                                          : u"uid %1"_s.arg(caller.uid);
    return {name, u"with zorbelctl"_s};
}

Reply<qint64> ControlService::account_named(const QString& name) {
    const bool digits = !name.isEmpty() && std::all_of(name.cbegin(), name.cend(), [](QChar c) {
        return c >= u'0' && c <= u'9';
    });
    if (digits) {
        const Reply<qint64> count = engine_->count();
        if (!count)
            return count;
        bool ok = false;
        const qint64 n = name.toLongLong(&ok);
        if (!ok || n < 1 || n > *count)
            return Reply<qint64>::failed(u"there is no account %1"_s.arg(name));
        return {n, {}};
    }
    // As the logon screen lists them: the stored text, exactly.
    const Reply<QList<StoredText>> ids = engine_->logonIds();
    if (!ids)
        return ids.failure<qint64>();
    QList<qint64> found;
    for (qsizetype i = 0; i < ids->size(); ++i) {
        if (!(*ids)[i].missing && (*ids)[i].text == name)
            found << i + 1;
    }
    if (found.isEmpty())
        return Reply<qint64>::failed(u"no account has the logon id \"%1\""_s.arg(name));
    if (found.size() > 1)
        return Reply<qint64>::failed(
            u"the logon id \"%1\" names the accounts %2 and %3; give the account's number"_s.arg(
                name, QString::number(found[0]), QString::number(found[1])));
    return {found.first(), {}};
}

Reply<LiveSession*> ControlService::session_named(const QString& name, bool loggedOnOnly) {
    // A seat of this machine first.
    std::vector<LiveSession*> atSeat;
    for (const auto& [id, s] : sessions_) {
        if ((s->loggedOn() || !s->client().isEmpty()) && seat_of(id) == name)
            atSeat.push_back(s.get());
    }
    auto pick = [&](auto wanted) -> LiveSession* {
        for (LiveSession* s : atSeat)
            if (wanted(*s))
                return s;
        return nullptr;
    };
    if (!atSeat.empty()) {
        if (LiveSession* s = pick([](LiveSession& l) { return l.loggedOn(); });
            s && (loggedOnOnly || !s->client().isEmpty()))
            return {s, {}};
        if (loggedOnOnly)
            return Reply<LiveSession*>::failed(
                u"nobody is logged on at %1: it shows the logon screen"_s.arg(name));
        if (LiveSession* s = pick([](LiveSession& l) { return !l.client().isEmpty(); }))
            return {s, {}};
        return Reply<LiveSession*>::failed(
            u"%1 has no desktop client to show a message"_s.arg(name));
    }
    const Reply<qint64> n = account_named(name);
    if (!n)
        return n.failure<LiveSession*>();
    for (const auto& [id, s] : sessions_) {
        if (!s->loggedOn() || read_number(s->app().session.session_user) != *n)
            continue;
        if (!loggedOnOnly && s->client().isEmpty())
            return Reply<LiveSession*>::failed(
                u"the session of account %1 at %2 has no desktop client to show a message"_s.arg(
                    QString::number(*n), seat_of(id)));
        return {s.get(), {}};
    }
    return Reply<LiveSession*>::failed(u"account %1 (%2) is logged on at no seat"_s.arg(
        QString::number(*n), settings_->value(key::user(*n), val::logid)));
}

std::optional<Leases::Live> ControlService::lease_named(const QString& name) {
    if (!backend_.leases().shared())
        return std::nullopt;
    const std::optional<QList<Leases::Live>> live = backend_.leases().live();
    if (!live)
        return std::nullopt;
    for (const Leases::Live& l : *live) {
        if (l.holder.seat == name && name != seat())
            return l;
    }
    const Reply<qint64> n = account_named(name);
    if (!n)
        return std::nullopt;
    for (const Leases::Live& l : *live) {
        if (l.account == *n && l.holder.seat != seat())
            return l;
    }
    return std::nullopt;
}

void ControlService::room_time_changed(qint64 account) {
    for (const auto& [id, s] : sessions_) {
        if (account == 0 || s->engine().counts(account))
            s->time_changed();
    }
}

void ControlService::room_end(qint64 account, const QString& why) {
    for (const auto& [id, s] : sessions_) {
        if (!s->engine().counts(account))
            continue;
        journal(u"session %1: account %2 (%3) is ended from another seat: %4"_s.arg(
            id, QString::number(account), s->app().session.logon_name, loggable_text(why)));
        s->end_by(why);
        return;
    }
}

void ControlService::room_message(qint64 account, const QString& text) {
    // Whatever another program stored is checked as a caller's would be.
    if (const QString why = message_refusal(text); !why.isEmpty()) {
        journal(u"a message from another seat is not shown: %1"_s.arg(why));
        return;
    }
    LiveSession* to = nullptr;
    for (const auto& [id, s] : sessions_) {
        if (s->client().isEmpty())
            continue;
        if (account > 0 ? s->engine().counts(account) : (!to || s->loggedOn()))
            to = s.get();
    }
    if (!to || !to->message(text)) {
        journal(u"a message from another seat has no client here to show it"_s);
        return;
    }
    journal(u"session %1 at %2: a message from another seat: %3"_s.arg(to->id(), seat_of(to->id()),
                                                                       loggable_text(text)));
}

std::variant<ControlService::Granted, QDBusMessage> ControlService::grant(const QDBusMessage& m,
                                                                          const Caller& caller,
                                                                          qint64 n, qint64 minutes,
                                                                          const Origin& origin) {
    // The session of this machine that counts the account: a count it
    // could not store yet goes first, so that the grant adds to the
    // minute it counted last.
    LiveSession* counting = nullptr;
    for (const auto& [id, s] : sessions_) {
        if (s->loggedOn() && read_number(s->app().session.session_user) == n)
            counting = s.get();
    }
    if (counting) {
        if (const QString why = counting->engine().store_before_grant(n); !why.isEmpty())
            return refuse(m, caller, QString::fromLatin1(bus_error::StoreFailed), why);
    }
    const Reply<qint64> after = engine_->grant({}, n, minutes);
    if (!after)
        return failed(m, caller, after);
    const bool counted = counting && counting->engine().seat().counted();
    if (counted)
        counting->time_changed();
    QString seat = counted ? seat_of(counting->id()) : QString();
    // Another seat of the room that counts it has been told (the
    // grant's notice).
    if (!counting && backend_.leases().shared()) {
        if (const std::optional<Leases::Holder> holder = backend_.leases().holder(n);
            holder && holder->seat != this->seat())
            seat = holder->seat;
    }
    const bool told = counted || !seat.isEmpty();
    const QString left = *after < 0 ? u"used up"_s : minutes_text(*after) + u" left"_s;
    const QString what = minutes >= 0
                             ? u" Given %1 more by %2 %3; %4: "_s.arg(minutes_text(minutes),
                                                                      origin.who, origin.how, left)
                             : u" %1 taken away by %2 %3; %4: "_s.arg(minutes_text(-minutes),
                                                                      origin.who, origin.how, left);
    folder_log().note(*settings_, n, what);
    journal(u"account %1 (%2): %3 minutes granted by %4 %5, %6 (uid %7); %8"_s.arg(
        QString::number(n), settings_->value(key::user(n), val::logid), QString::number(minutes),
        origin.who, origin.how, told ? u"counted at %1"_s.arg(seat) : u"no session counts it"_s,
        QString::number(caller.uid), left));
    return Granted{n, settings_->value(key::user(n), val::logid), *after, seat};
}

QDBusMessage ControlService::live_call(const QDBusMessage& m, const Caller& caller) {
    if (!known(m.member(), m.signature()))
        return m.createErrorReply(
            QDBusError::UnknownMethod,
            u"no method %1 (%2) in %3"_s.arg(m.member(), m.signature(), m.interface()));
    if (administers(caller))
        return live_work(m, caller);
    // Anyone else only with polkit's yes, which may wait for a password.
    m.setDelayedReply(true);
    polkit_->check(m.service(), m.isInteractiveAuthorizationAllowed(),
                   [this, m, caller](bool allowed, const QString& why) {
                       if (!why.isEmpty())
                           journal(why);
                       bus_.send(allowed
                                     ? live_work(m, caller)
                                     : refuse(m, caller, QString::fromLatin1(bus_error::NotAllowed),
                                              u"not allowed"_s));
                   });
    return {};
}

QDBusMessage ControlService::live_work(const QDBusMessage& m, const Caller& caller) {
    const QString member = m.member();
    const QVariantList args = m.arguments();
    auto refused = [&](const QString& why) {
        return refuse(m, caller, QString::fromLatin1(bus_error::Refused), why);
    };

    if (member == u"Requests" || member == u"Answer")
        return request_work(m, caller);
    if (member == u"Sessions") {
        QList<QVariantMap> rows;
        for (const auto& [id, s] : sessions_) {
            if (!s->loggedOn() && s->client().isEmpty())
                continue;
            const SessionState& st = s->app().session;
            const bool counted = s->loggedOn() && s->engine().seat().counted();
            const qint64 n = s->loggedOn() ? read_number(st.session_user) : 0;
            rows.append(QVariantMap{
                {u"seat"_s, seat_of(id)},
                {u"session"_s, id},
                {u"logged_on"_s, s->loggedOn()},
                {u"account"_s, n},
                {u"logon_id"_s, s->loggedOn() ? st.logon_name : QString()},
                {u"real_name"_s,
                 n > 0 ? text_of(StoredText::of(settings_->value(key::user(n), val::Real_name)))
                       : QString()},
                {u"administrator"_s, s->administrator()},
                {u"counted"_s, counted},
                {u"minutes_left"_s, counted ? read_number(st.countdown) : qint64(0)},
                {u"since"_s, s->since().isValid() ? s->since().toString(Qt::ISODate) : QString()},
                {u"client"_s, !s->client().isEmpty()},
                {u"here"_s, true},
            });
        }
        // The other seats of a room, as their leases and the store say:
        // their minutes left are those they stored last.
        Leases& leases = backend_.leases();
        if (leases.shared()) {
            const std::optional<QList<Leases::Live>> live = leases.live();
            if (!live)
                return refuse(m, caller, QString::fromLatin1(bus_error::StoreFailed),
                              u"the store %1 cannot be read now"_s.arg(backend_.location()));
            StoreTransaction reading(*settings_);
            for (const Leases::Live& l : *live) {
                if (l.holder.seat == seat())
                    continue;
                const ValueSet v = settings_->key_values(key::user(l.account));
                const bool administrator = v.value(val::rights) == u"1";
                const qint64 left = read_number(v.value(val::timeleft));
                const bool counted =
                    !administrator && left != 0 && read_number(v.value(val::used)) != 3;
                rows.append(QVariantMap{
                    {u"seat"_s, l.holder.seat},
                    {u"session"_s, QString()},
                    {u"logged_on"_s, true},
                    {u"account"_s, l.account},
                    {u"logon_id"_s, v.value(val::logid)},
                    {u"real_name"_s, text_of(StoredText::of(v.value(val::Real_name)))},
                    {u"administrator"_s, administrator},
                    {u"counted"_s, counted},
                    {u"minutes_left"_s, counted ? qMax<qint64>(left, 0) : qint64(0)},
                    {u"since"_s, QString()},
                    {u"client"_s, false},
                    {u"here"_s, false},
                });
            }
            if (reading.outOfReach())
                return refuse(m, caller, QString::fromLatin1(bus_error::StoreFailed),
                              u"the store %1 cannot be read now"_s.arg(backend_.location()));
        }
        return m.createReply(wire::rows_value(rows));
    }
    if (member == u"Accounts") {
        const Reply<AccountTable> table =
            engine_->accounts({val::logid, val::Real_name, val::rights, val::used, val::timelimit,
                               val::timeleft, val::lastres});
        if (!table)
            return failed(m, caller, table);
        std::map<qint64, QString> seats;
        if (backend_.leases().shared()) {
            const std::optional<QList<Leases::Live>> live = backend_.leases().live();
            if (!live)
                return refuse(m, caller, QString::fromLatin1(bus_error::StoreFailed),
                              u"the store %1 cannot be read now"_s.arg(backend_.location()));
            for (const Leases::Live& l : *live)
                seats[l.account] = l.holder.seat;
        }
        for (const auto& [id, s] : sessions_) {
            if (s->loggedOn())
                seats[read_number(s->app().session.session_user)] = seat_of(id);
        }
        QList<QVariantMap> rows;
        rows.reserve(qsizetype(table->count));
        for (qint64 n = 1; n <= table->count; ++n) {
            const auto seat = seats.find(n);
            rows.append(QVariantMap{
                {u"account"_s, n},
                {u"logon_id"_s, text_of(table->at(n, 0))},
                {u"real_name"_s, text_of(table->at(n, 1))},
                {u"administrator"_s, text_of(table->at(n, 2)) == u"1"},
                {u"period"_s, period_name(text_of(table->at(n, 3)))},
                {u"allowance"_s, read_number(text_of(table->at(n, 4)))},
                {u"time_left"_s, read_number(text_of(table->at(n, 5)))},
                {u"last_reset"_s, text_of(table->at(n, 6))},
                {u"seat"_s, seat == seats.end() ? QString() : seat->second},
            });
        }
        return m.createReply(wire::rows_value(rows));
    }

    if (member == u"Watch") {
        watchers_.insert(m.service());
        return m.createReply();
    }

    const Origin origin = origin_of(caller);
    if (member == u"Grant") {
        const Reply<qint64> n = account_named(args[0].toString());
        if (!n)
            return failed(m, caller, n);
        const auto done = grant(m, caller, *n, args[1].toLongLong(), origin);
        if (const QDBusMessage* error = std::get_if<QDBusMessage>(&done))
            return *error;
        const Granted& g = std::get<Granted>(done);
        return m.createReply(
            {QVariant::fromValue(g.account), g.logonId, QVariant::fromValue(g.timeLeft), g.seat});
    }
    if (member == u"End") {
        const Reply<LiveSession*> found = session_named(args[0].toString(), true);
        if (!found) {
            const std::optional<Leases::Live> lease = lease_named(args[0].toString());
            if (!lease)
                return refused(found.error);
            const qint64 n = lease->account;
            const QString logonName = settings_->value(key::user(n), val::logid);
            const Reply<QString> ended = engine_->endElsewhere(
                n, u"%1 ended it %2 at %3"_s.arg(origin.who, origin.how, seat()));
            if (!ended)
                return failed(m, caller, ended.failure<bool>());
            journal(u"account %1 (%2) at %3 is ended by %4 %5 (uid %6)"_s.arg(
                QString::number(n), logonName, *ended, origin.who, origin.how,
                QString::number(caller.uid)));
            const QString action = settings_->value(key::ProductKey, val::Timeout);
            return m.createReply({*ended, QVariant::fromValue(n), logonName, action_name(action)});
        }
        LiveSession& s = **found;
        const SessionState& st = s.app().session;
        const qint64 n = read_number(st.session_user);
        const QString logonName = st.logon_name;
        const QString seat = seat_of(s.id());
        const QString action = timeout_action(*settings_, st);
        journal(u"session %1: account %2 (%3) at %4 is ended by %5 %6 (uid %7)"_s.arg(
            s.id(), QString::number(n), logonName, seat, origin.who, origin.how,
            QString::number(caller.uid)));
        if (!s.end_by(u"%1 ended it %2"_s.arg(origin.who, origin.how)))
            return refused(u"nobody is logged on at %1 any more"_s.arg(seat));
        return m.createReply({seat, QVariant::fromValue(n), logonName, action_name(action)});
    }
    // Message
    const QString text = args[1].toString();
    if (const QString why = message_refusal(text); !why.isEmpty())
        return refuse(m, caller, QString::fromLatin1(bus_error::InvalidArgument), why);
    const Reply<LiveSession*> found = session_named(args[0].toString(), false);
    if (!found) {
        const std::optional<Leases::Live> lease = lease_named(args[0].toString());
        if (!lease)
            return refused(found.error);
        // For a seat: whoever is there; for an account: its session.
        const qint64 n = lease->holder.seat == args[0].toString() ? 0 : lease->account;
        const Reply<bool> stored = engine_->messageElsewhere(lease->holder.seat, n, text);
        if (!stored)
            return failed(m, caller, stored);
        folder_log().note(*settings_, n,
                          u" Message to %1 from %2 %3: \"%4\": "_s.arg(
                              lease->holder.seat, origin.who, origin.how, text));
        journal(u"%1: a message from %2 %3 (uid %4): %5"_s.arg(
            lease->holder.seat, origin.who, origin.how, QString::number(caller.uid),
            loggable_text(text)));
        return m.createReply(lease->holder.seat);
    }
    LiveSession& s = **found;
    const QString seat = seat_of(s.id());
    if (!s.message(text))
        return refused(u"%1 has no desktop client to show a message"_s.arg(seat));
    const qint64 n = s.loggedOn() ? read_number(s.app().session.session_user) : 0;
    folder_log().note(
        *settings_, n,
        u" Message to %1 from %2 %3: \"%4\": "_s.arg(seat, origin.who, origin.how, text));
    journal(u"session %1 at %2: a message from %3 %4 (uid %5): %6"_s.arg(
        s.id(), seat, origin.who, origin.how, QString::number(caller.uid), loggable_text(text)));
    return m.createReply(seat);
}

} // namespace zc
