#include "seat_session.h"

#include "activity/stamp.h"
#include "logging/logging.h"
#include "platform/clock.h"
#include "rules/number.h"
#include "rules/password.h"
#include "rules/periods.h"
#include "state/app_state.h"
#include "storage/store_backend.h"
#include "store/settings_store.h"
#include "store/store_values.h"

#include <algorithm>
#include <limits>

using namespace Qt::StringLiterals;

namespace zc {

SeatSession::SeatSession(AppState& app)
    : app_(app) {
    renewal_.setInterval(kRenewMs);
    QObject::connect(&renewal_, &QTimer::timeout, &renewal_, [this] { renewal_Timer(); });
    grace_.setSingleShot(true);
    grace_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&grace_, &QTimer::timeout, &grace_, [this] { grace_Timer(); });
}

void SeatSession::heard() {
    contact_ = app_.services.clock->monotonic_ms();
    if (holding() && leases().shared())
        grace_.start(int(std::min<qint64>(grace_ms(), std::numeric_limits<int>::max())));
}

SeatSession::Hold SeatSession::grace_Timer() {
    if (!holding() || !leases().shared())
        return Hold::Held;
    const qint64 left = grace_ms() - (app_.services.clock->monotonic_ms() - contact_);
    if (left > 0) {
        grace_.start(int(std::min<qint64>(left, std::numeric_limits<int>::max())));
        return left >= grace_ms() ? Hold::Held : Hold::Away;
    }
    if (on_lost)
        on_lost(Hold::GraceOver);
    return Hold::GraceOver;
}

Leases& SeatSession::leases() const {
    return app_.services.store->backend().leases();
}

UnsavedTimes::Sharing SeatSession::sharing() const {
    return leases().shared() ? UnsavedTimes::Sharing::Shared : UnsavedTimes::Sharing::OneMachine;
}

bool SeatSession::holding() const {
    return app_.session.lease != 0;
}

bool SeatSession::counted() const {
    return !app_.isAdministrator() && app_.session.countdown_started;
}

qint64 SeatSession::grace_ms() const {
    const qint64 grace = qint64(graceTicks_) * kTickMs;
    return std::max<qint64>(0, std::min(grace, qint64(leaseSeconds_) * 1000 - kRenewMs));
}

SeatSession::LogonOutcome SeatSession::log_on(qint64 n, const QString& password) {
    SettingsStore& store = *app_.services.store;
    SessionState& s = app_.session;
    // What the store refused before goes first, where it can now.
    retry_kept();
    StoreTransaction deciding(store);
    if (!deciding.active() && leases().shared())
        return {LogonResult::Unreachable};
    const ValueSet mine = store.key_values(key::user(n));
    s.session_user = QString::number(n);
    s.logon_name = mine.value(val::logid);
    if (!verify_password(password, mine.value(val::password)))
        return {LogonResult::WrongPassword};
    LogonOutcome out{
        LogonResult::LoggedOn, {}, mine.value(val::ckmessage), mine.value(val::dmessage)};
    auto refused = [&out](LogonResult result, const QString& seat = {}) {
        out.result = result;
        out.seat = seat;
        return out;
    };
    const ValueSet global = store.key_values(key::ProductKey);
    // The store may still hold an older count than the session left.
    s.timeleft = unsaved_.timeleft(n).value_or(mine.value(val::timeleft));
    s.lname = mine.value(val::lname);
    s.lonoff = mine.value(val::lonoff);
    s.apps = mine.value(val::apps);
    s.lastres = mine.value(val::lastres);
    s.used = mine.value(val::used);
    s.rights = mine.value(val::rights);
    s.wavof = mine.value(val::wavof);
    s.wavfilename = mine.value(val::wavfilename);
    s.lfile = global.value(val::lfile);
    s.llog = global.value(val::llog);
    s.ltmessage = global.value(val::ltmessage);
    s.lttmessage = global.value(val::lttmessage);
    s.ttout = global.value(val::ttout);
    s.cmuser = global.value(val::cmuser);
    s.muser = global.value(val::muser);
    s.ctimeout = global.value(val::ctimeout);
    s.pwwav = global.value(val::pwwav);
    s.pwwavfile = global.value(val::pwwavfile);
    s.Timeout = global.value(val::Timeout);
    s.stamp_format = stamp_format_for_item(global.value(val::item));
    if (!check_period(s.used, s.lastres, app_.services.clock->today()))
        return refused(LogonResult::Expired);
    // Anything below -1, which only another program can store, would count
    // down without ever reaching the time-out: it is used up as well.
    if (time_used_up(s.timeleft))
        return refused(LogonResult::UsedUp);

    const QString leaseTime = global.value(val::leasetime);
    leaseSeconds_ = is_missing(leaseTime) || read_number(leaseTime) <= 0
                        ? kLeaseSeconds
                        : int(std::min<qint64>(read_number(leaseTime), 24 * 3600));
    const QString grace = global.value(val::grace);
    graceTicks_ = is_missing(grace) || read_number(grace) < 0
                      ? kGraceTicks
                      : int(std::min<qint64>(read_number(grace), 1000));
    // A lease of this account that this seat could not release is its own
    // to take over; any other live one refuses the logon.
    const auto unreleased = unreleased_.find(n);
    const Leases::Taking taking = leases().take(
        n, app_.seat, leaseSeconds_, unreleased == unreleased_.end() ? 0 : unreleased->second);
    if (!taking.reached)
        return refused(LogonResult::Unreachable);
    if (taking.number == 0)
        return refused(LogonResult::InUse, taking.heldBy);
    if (!deciding.commit() && leases().shared())
        return refused(LogonResult::Unreachable);
    // A lease of this account that this seat could not release has been
    // overtaken by the new one.
    unreleased_.erase(n);
    s.lease = taking.number;
    s.countdown_started = read_number(s.timeleft) != 0 && read_number(s.used) != 3;
    if (s.countdown_started)
        s.countdown = s.timeleft;
    written_ = s.timeleft;
    heard();
    renewal_.start();
    return out;
}

void SeatSession::resume(qint64 n) {
    SessionState& s = app_.session;
    // The lease the session held before (s.lease, as it was kept) is taken
    // up again while it is still the seat's own.
    const Leases::Taking taking = leases().take(n, app_.seat, leaseSeconds_, s.lease);
    s.lease = taking.reached ? taking.number : 0;
    written_ = app_.services.store->value(key::user(n), val::timeleft);
    heard();
    if (holding())
        renewal_.start();
}

void SeatSession::adopt_stored_timeleft() {
    SessionState& s = app_.session;
    const qint64 account = read_number(s.session_user);
    // A count kept back is newer than what the store holds.
    if (!counted() || !holding() || unsaved_.timeleft(account))
        return;
    const QString stored = app_.services.store->value(key::user(account), val::timeleft);
    if (is_missing(stored) || stored == written_)
        return;
    const qint64 left = read_number(stored);
    if (left == 0)
        return;
    written_ = stored;
    s.countdown = left < 0 ? u"0"_s : QString::number(left);
}

SeatSession::Hold SeatSession::count_minute() {
    SessionState& s = app_.session;
    // A count another program stored at the bottom of the 64-bit range
    // stays there rather than wrap round to the top.
    const qint64 before = read_number(s.countdown);
    s.countdown =
        QString::number(before > std::numeric_limits<qint64>::min() ? before - 1 : before);
    const qint64 left = read_number(s.countdown);
    // Below zero only after a time-out, which close() has stored already.
    // "0" would read as unlimited time at the next logon.
    Hold hold = Hold::Held;
    if (counted() && left >= 0)
        hold = store_timeleft(left == 0 ? u"-1"_s : s.countdown);
    else if (holding() && leases().shared())
        hold = renew();
    // The counts the store refused before; a store that refused this
    // tick's write would refuse them too.
    if (hold == Hold::Held && !unsaved_.timeleft(read_number(s.session_user)))
        retry_kept();
    return hold;
}

SeatSession::Hold SeatSession::away() {
    if (!leases().shared())
        return Hold::Held;
    return app_.services.clock->monotonic_ms() - contact_ > grace_ms() ? Hold::GraceOver
                                                                       : Hold::Away;
}

SeatSession::Hold SeatSession::store_timeleft(const QString& text) {
    SettingsStore& store = *app_.services.store;
    SessionState& s = app_.session;
    const qint64 account = read_number(s.session_user);
    // A seat that lost its lease never writes the account again.
    if (!holding() && leases().shared())
        return Hold::Lost;
    StoreTransaction writing(store);
    // A server that did not answer the start of the transaction is not
    // asked again in the same tick: each try may wait for its time-out.
    const bool asked = writing.active() || !leases().shared();
    const Leases::Held held = !asked      ? Leases::Held::Unknown
                              : holding() ? leases().renew(account, s.lease, leaseSeconds_)
                                          : Leases::Held::Ours;
    if (held == Leases::Held::Lost) {
        s.lease = 0;
        grace_.stop();
        // Counts kept before are still charged at the renewals.
        if (unsaved_.empty())
            renewal_.stop();
        return Hold::Lost;
    }
    if (held != Leases::Held::Unknown) {
        const std::optional<QString> stored =
            unsaved_.write(store, account, written_, text, true, sharing());
        if (stored && (!writing.active() || writing.commit())) {
            unsaved_.forget(account);
            // Someone else's change, or the minutes charged against it: the
            // countdown goes on from what the store holds. A used-up or
            // unlimited value is the next tick's to take up.
            if (*stored == text || read_number(*stored) > 0)
                written_ = *stored;
            if (*stored != text && read_number(*stored) > 0)
                s.countdown = *stored;
            heard();
            return Hold::Held;
        }
    }
    unsaved_.keep(account, text, written_);
    qCWarning(lcProgram, "the time left of account %lld is kept until the store can be written",
              static_cast<long long>(account));
    return away();
}

SeatSession::Hold SeatSession::renew() {
    SessionState& s = app_.session;
    if (!holding())
        return leases().shared() ? Hold::Lost : Hold::Held;
    switch (leases().renew(read_number(s.session_user), s.lease, leaseSeconds_)) {
    case Leases::Held::Ours:
        heard();
        // The server is back: what it could not take before goes now.
        if (!unsaved_.empty())
            retry_kept();
        return Hold::Held;
    case Leases::Held::Lost:
        s.lease = 0;
        grace_.stop();
        // Counts kept before are still charged at the renewals.
        if (unsaved_.empty())
            renewal_.stop();
        return Hold::Lost;
    case Leases::Held::Unknown:
        break;
    }
    return away();
}

SeatSession::Hold SeatSession::renewal_Timer() {
    if (!holding()) {
        // After the session: the counts kept for leases not released yet.
        retry_kept();
        if (settled()) {
            renewal_.stop();
            if (on_settled)
                on_settled();
        }
        return Hold::Held;
    }
    const Hold hold = renew();
    if ((hold == Hold::Lost || hold == Hold::GraceOver) && on_lost)
        on_lost(hold);
    else if (hold == Hold::Held && on_renewed)
        on_renewed();
    return hold;
}

void SeatSession::close() {
    SessionState& s = app_.session;
    if (counted()) {
        // "-1" is the one used-up mark: a count below zero, left by a
        // time-out whose action ended nothing, is stored as it too.
        if (read_number(s.countdown) <= 0)
            s.countdown = u"-1"_s;
        store_timeleft(s.countdown);
    }
    if (holding()) {
        const qint64 account = read_number(s.session_user);
        const qint64 number = std::exchange(s.lease, 0);
        // A count the store has not taken is written first, while the lease
        // is still this seat's own.
        if (unsaved_.timeleft(account) || !leases().end(account, number))
            unreleased_[account] = number;
    }
    grace_.stop();
    // The renewals go on for those.
    if (unreleased_.empty() && unsaved_.empty())
        renewal_.stop();
}

Leases::Held SeatSession::permission(qint64 account) {
    if (!leases().shared())
        return Leases::Held::Ours;
    const SessionState& s = app_.session;
    qint64 number = 0;
    if (holding() && read_number(s.session_user) == account)
        number = s.lease;
    else if (const auto found = unreleased_.find(account); found != unreleased_.end())
        number = found->second;
    if (number == 0)
        return Leases::Held::Lost;
    return leases().renew(account, number, leaseSeconds_);
}

void SeatSession::retry_kept() {
    unsaved_.retry(*app_.services.store, sharing(),
                   [this](qint64 account) { return permission(account); });
    for (auto it = unreleased_.begin(); it != unreleased_.end();) {
        if (unsaved_.timeleft(it->first)) {
            ++it;
            continue;
        }
        if (!leases().end(it->first, it->second))
            return;
        it = unreleased_.erase(it);
    }
}

QString in_use_text(const QString& logonName, const QString& seat) {
    return u"The account %1 is in use at the seat %2. Log off there first, or ask an "
           u"administrator to end the session there."_s.arg(logonName, seat);
}

QString unreachable_text(const QString& location) {
    return u"Nobody can log on just now: the store %1 cannot be reached. Try again in a "
           u"moment, or tell an administrator."_s.arg(location);
}

QString locked_text(const QString& logonName, int minutes) {
    return u"Too many wrong passwords were entered for the account %1. It is locked for %2; "
           u"try again then, or ask an administrator to lift the lock."_s.arg(
               logonName, minutes == 1 ? u"1 more minute"_s : u"%1 more minutes"_s.arg(minutes));
}

} // namespace zc
