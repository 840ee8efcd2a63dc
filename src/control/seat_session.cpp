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
#include "store_worker.h"

#include <algorithm>
#include <limits>
#include <utility>

using namespace Qt::StringLiterals;

namespace zc {

namespace {

using Hold = SeatSession::Hold;
using Answer = SeatSession::Answer;
using Facts = SeatSession::Facts;
using Ledger = SeatSession::Ledger;

UnsavedTimes::Sharing sharing(const Facts& f) {
    return f.shared ? UnsavedTimes::Sharing::Shared : UnsavedTimes::Sharing::OneMachine;
}

// The store work itself, the same wherever it runs: each takes the store
// (null when no connection could be made), the ledger and the facts.

// The lease on an account whose count is kept: the session's, or one not
// released yet.
Leases::Held permission(Leases& leases, const Ledger& l, const Facts& f, qint64 account) {
    if (!leases.shared())
        return Leases::Held::Ours;
    qint64 number = 0;
    if (f.lease != 0 && f.account == account)
        number = f.lease;
    else if (const auto found = l.unreleased.find(account); found != l.unreleased.end())
        number = found->second;
    if (number == 0)
        return Leases::Held::Lost;
    return leases.renew(account, number, f.leaseSeconds);
}

Answer write_timeleft(SettingsStore* store, Ledger& l, const Facts& f, const QString& text,
                      bool andKept);

// The kept counts written, and the leases that only waited for that
// released. Whether nothing is left.
bool write_kept(SettingsStore& store, Ledger& l, const Facts& f) {
    Leases& leases = store.backend().leases();
    // The session's own count first, as its tick writes it: what the store
    // then holds is the one this seat last wrote.
    if (f.lease != 0)
        if (const std::optional<QString> own = l.unsaved.timeleft(f.account))
            if (write_timeleft(&store, l, f, *own, false).held == Leases::Held::Unknown)
                return false;
    if (!l.unsaved.retry(store, sharing(f),
                         [&](qint64 account) { return permission(leases, l, f, account); }))
        return false;
    for (auto it = l.unreleased.begin(); it != l.unreleased.end();) {
        if (l.unsaved.timeleft(it->first)) {
            ++it;
            continue;
        }
        if (!leases.end(it->first, it->second))
            return false;
        it = l.unreleased.erase(it);
    }
    return true;
}

// The session account's time left stored as text while the lease is the
// seat's own, or kept while the store cannot take it; the counts kept
// before follow a write that went through.
Answer write_timeleft(SettingsStore* store, Ledger& l, const Facts& f, const QString& text,
                      bool andKept) {
    if (f.lease == 0 && f.shared)
        return {Leases::Held::Lost, {}, false};
    Answer a;
    if (store) {
        Leases& leases = store->backend().leases();
        StoreTransaction writing(*store);
        // A server that did not answer the start of the transaction is not
        // asked again for this write: each try may wait for its time-out.
        const bool asked = writing.active() || !f.shared;
        a.held = !asked        ? Leases::Held::Unknown
                 : f.lease > 0 ? leases.renew(f.account, f.lease, f.leaseSeconds)
                               : Leases::Held::Ours;
        if (a.held == Leases::Held::Lost) {
            a.heard = true;
            return a;
        }
        if (a.held != Leases::Held::Unknown) {
            const std::optional<QString> stored =
                l.unsaved.write(*store, f.account, l.written, text, true, sharing(f));
            if (stored && (!writing.active() || writing.commit())) {
                l.unsaved.forget(f.account);
                // A used-up or unlimited value stored by someone else is the
                // next tick's to take up.
                if (*stored == text || read_number(*stored) > 0)
                    l.written = *stored;
                a.stored = stored;
                a.heard = true;
                if (andKept && !l.unsaved.empty())
                    write_kept(*store, l, f);
                return a;
            }
        }
        a.held = Leases::Held::Unknown;
    }
    l.unsaved.keep(f.account, text, l.written);
    qCWarning(lcProgram, "the time left of account %lld is kept until the store can be written",
              static_cast<long long>(f.account));
    return a;
}

Answer renew_lease(SettingsStore* store, Ledger& l, const Facts& f) {
    Answer a;
    // A session that ended before the renewal's turn came renews nothing.
    if (!store || f.lease == 0)
        return a;
    Leases& leases = store->backend().leases();
    a.held = leases.renew(f.account, f.lease, f.leaseSeconds);
    a.heard = a.held != Leases::Held::Unknown;
    if (a.held != Leases::Held::Ours)
        return a;
    if (f.readBack)
        a.stored = store->value(key::user(f.account), val::timeleft);
    // The server is back: what it could not take before goes now.
    if (!l.unsaved.empty())
        write_kept(*store, l, f);
    return a;
}

} // namespace

SeatSession::SeatSession(AppState& app)
    : app_(app) {
    renewal_.setInterval(kRenewMs);
    QObject::connect(&renewal_, &QTimer::timeout, &renewal_, [this] { renewal_Timer(); });
    grace_.setSingleShot(true);
    grace_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&grace_, &QTimer::timeout, &grace_, [this] { grace_Timer(); });
}

SeatSession::~SeatSession() = default;

void SeatSession::work_apart(StoreBackend::Connector connect) {
    if (connect)
        worker_ = std::make_unique<StoreWorker>(std::move(connect));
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

SeatSession::Facts SeatSession::facts() const {
    Facts f;
    f.account = read_number(app_.session.session_user);
    f.lease = app_.session.lease;
    f.leaseSeconds = leaseSeconds_;
    f.shared = leases().shared();
    f.readBack = worker_ && counted();
    return f;
}

bool SeatSession::same_session(const Facts& f) const {
    return holding() && app_.session.lease == f.lease &&
           read_number(app_.session.session_user) == f.account;
}

void SeatSession::when_idle(std::function<void()> step) {
    if (outstanding_)
        waiting_.push_back(std::move(step));
    else
        step();
}

SeatSession::Hold SeatSession::submit(Work work, Apply apply) {
    if (!worker_) {
        const Facts f = facts();
        const Answer a = work(app_.services.store, ledger_, f);
        return last_ = apply(f, a);
    }
    when_idle([this, work = std::move(work), apply = std::move(apply)]() mutable {
        submit(std::move(work), facts(), std::move(apply));
    });
    return known();
}

SeatSession::Hold SeatSession::submit(Work work, const Facts& fixed, Apply apply) {
    if (!worker_) {
        const Answer a = work(app_.services.store, ledger_, fixed);
        return last_ = apply(fixed, a);
    }
    // Outside an answer's steps nothing waits while nothing is under way.
    if (outstanding_) {
        waiting_.push_back(
            [this, work = std::move(work), fixed, apply = std::move(apply)]() mutable {
                submit(std::move(work), fixed, std::move(apply));
            });
        return known();
    }
    struct Box {
        Ledger ledger;
        Answer answer;
    };
    // The ledger goes with the work and comes back with its answer; what
    // the seat does meanwhile waits for it (when_idle).
    auto box = std::make_shared<Box>(Box{ledger_, {}});
    outstanding_ = true;
    worker_->run([box, work = std::move(work),
                  fixed](SettingsStore* store) { box->answer = work(store, box->ledger, fixed); },
                 [this, box, fixed, apply = std::move(apply)] {
                     ledger_ = std::move(box->ledger);
                     outstanding_ = false;
                     last_ = apply(fixed, box->answer);
                     if ((last_ == Hold::Lost || last_ == Hold::GraceOver) && on_lost)
                         on_lost(last_);
                     // The steps that waited, until one gives work again.
                     while (!outstanding_ && !waiting_.empty()) {
                         std::function<void()> step = std::move(waiting_.front());
                         waiting_.pop_front();
                         step();
                     }
                     if (on_answer)
                         on_answer();
                     if (!holding() && settled()) {
                         renewal_.stop();
                         if (const std::function<void()> told = std::exchange(on_settled, nullptr))
                             told();
                     }
                 });
    return known();
}

SeatSession::Hold SeatSession::known() const {
    if (!leases().shared())
        return Hold::Held;
    if (!holding())
        return Hold::Lost;
    const Hold over = away();
    return over == Hold::GraceOver || last_ == Hold::Away ? over : Hold::Held;
}

SeatSession::LogonOutcome SeatSession::log_on(qint64 n, const QString& password) {
    SettingsStore& store = *app_.services.store;
    SessionState& s = app_.session;
    // What the store refused before goes first, where it can now.
    if (!ledger_.unsaved.empty() || !ledger_.unreleased.empty())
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
    s.timeleft = ledger_.unsaved.timeleft(n).value_or(mine.value(val::timeleft));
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
    const auto unreleased = ledger_.unreleased.find(n);
    const Leases::Taking taking =
        leases().take(n, app_.seat, leaseSeconds_,
                      unreleased == ledger_.unreleased.end() ? 0 : unreleased->second);
    if (!taking.reached)
        return refused(LogonResult::Unreachable);
    if (taking.number == 0)
        return refused(LogonResult::InUse, taking.heldBy);
    if (!deciding.commit() && leases().shared())
        return refused(LogonResult::Unreachable);
    // A lease of this account that this seat could not release has been
    // overtaken by the new one.
    const QString timeleft = s.timeleft;
    when_idle([this, n, timeleft] {
        ledger_.unreleased.erase(n);
        ledger_.written = timeleft;
    });
    s.lease = taking.number;
    s.countdown_started = read_number(s.timeleft) != 0 && read_number(s.used) != 3;
    if (s.countdown_started)
        s.countdown = s.timeleft;
    seen_ = s.timeleft;
    last_ = Hold::Held;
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
    const QString stored = app_.services.store->value(key::user(n), val::timeleft);
    when_idle([this, stored] { ledger_.written = stored; });
    seen_ = stored;
    heard();
    if (holding() || !settled())
        renewal_.start();
}

void SeatSession::adopt_stored_timeleft() {
    if (!counted() || !holding())
        return;
    adopt_timeleft(worker_ ? seen_
                           : app_.services.store->value(
                                 key::user(read_number(app_.session.session_user)), val::timeleft));
}

void SeatSession::adopt_timeleft(const QString& stored) {
    SessionState& s = app_.session;
    const qint64 account = read_number(s.session_user);
    // The newest the seat knows of what the store holds, for the next
    // tick's adoption when it cannot be taken up now.
    if (!is_missing(stored))
        seen_ = stored;
    // A count kept back is newer than what the store holds.
    if (!counted() || !holding() || ledger_.unsaved.timeleft(account) || busy())
        return;
    if (is_missing(stored) || stored == ledger_.written)
        return;
    const qint64 left = read_number(stored);
    if (left == 0)
        return;
    ledger_.written = stored;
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
    if (counted() && left >= 0) {
        const QString text = left == 0 ? u"-1"_s : s.countdown;
        // The counts the store refused before follow a write that went
        // through; a store that refused it would refuse them too.
        return submit(
            [text](SettingsStore* store, Ledger& l, const Facts& f) {
                return write_timeleft(store, l, f, text, true);
            },
            [this, text](const Facts& f, const Answer& a) { return took_write(f, text, a); });
    }
    if (holding() && leases().shared())
        return renew();
    return Hold::Held;
}

SeatSession::Hold SeatSession::away() const {
    if (!leases().shared())
        return Hold::Held;
    return app_.services.clock->monotonic_ms() - contact_ > grace_ms() ? Hold::GraceOver
                                                                       : Hold::Away;
}

SeatSession::Hold SeatSession::took_write(const Facts& f, const QString& text, const Answer& a) {
    SessionState& s = app_.session;
    if (a.heard)
        heard();
    // The answer for a session that has ended since: the ledger is all.
    if (!same_session(f))
        return Hold::Held;
    if (a.held == Leases::Held::Lost) {
        s.lease = 0;
        grace_.stop();
        // Counts kept before are still charged at the renewals.
        if (ledger_.unsaved.empty())
            renewal_.stop();
        return Hold::Lost;
    }
    if (!a.stored)
        return away();
    seen_ = *a.stored;
    // Someone else's change, or the minutes charged against it: the
    // countdown goes on from what the store holds, unless it has counted on
    // since.
    if (*a.stored != text && read_number(*a.stored) > 0 && s.countdown == text)
        s.countdown = *a.stored;
    return Hold::Held;
}

SeatSession::Hold SeatSession::store_timeleft(const QString& text) {
    return submit([text](SettingsStore* store, Ledger& l,
                         const Facts& f) { return write_timeleft(store, l, f, text, false); },
                  [this, text](const Facts& f, const Answer& a) { return took_write(f, text, a); });
}

SeatSession::Hold SeatSession::took_renewal(const Facts& f, const Answer& a) {
    SessionState& s = app_.session;
    if (a.heard)
        heard();
    if (!same_session(f))
        return Hold::Held;
    switch (a.held) {
    case Leases::Held::Ours:
        if (a.stored)
            seen_ = *a.stored;
        return Hold::Held;
    case Leases::Held::Lost:
        s.lease = 0;
        grace_.stop();
        // Counts kept before are still charged at the renewals.
        if (ledger_.unsaved.empty())
            renewal_.stop();
        return Hold::Lost;
    case Leases::Held::Unknown:
        break;
    }
    return away();
}

SeatSession::Hold SeatSession::renew() {
    if (!holding())
        return leases().shared() ? Hold::Lost : Hold::Held;
    return submit(renew_lease,
                  [this](const Facts& f, const Answer& a) { return took_renewal(f, a); });
}

SeatSession::Hold SeatSession::renewal_Timer() {
    if (!holding()) {
        // After the session: the counts kept for leases not released yet,
        // unless the work given before is still under way.
        if (!busy())
            retry_kept();
        if (!worker_ && settled()) {
            renewal_.stop();
            if (on_settled)
                on_settled();
        }
        return Hold::Held;
    }
    // An answer still awaited answers for the server too.
    if (busy())
        return known();
    return submit(renew_lease, [this](const Facts& f, const Answer& a) {
        const Hold hold = took_renewal(f, a);
        // Apart, on_lost is told with the answer.
        if (!worker_ && (hold == Hold::Lost || hold == Hold::GraceOver) && on_lost)
            on_lost(hold);
        else if (hold == Hold::Held && same_session(f) && on_renewed)
            on_renewed();
        return hold;
    });
}

void SeatSession::close() {
    SessionState& s = app_.session;
    std::optional<QString> text;
    if (counted()) {
        // "-1" is the one used-up mark: a count below zero, left by a
        // time-out whose action ended nothing, is stored as it too.
        if (read_number(s.countdown) <= 0)
            s.countdown = u"-1"_s;
        text = s.countdown;
    }
    if (holding()) {
        const Facts f = facts();
        s.lease = 0;
        // Named here at once too, for a logon that comes before the answer
        // (the lease is then its to take over).
        ledger_.unreleased[f.account] = f.lease;
        // The count is written first, while the lease is still this seat's
        // own, then the lease released; a count the store has not taken
        // keeps the lease for the renewals. Until the answer, the ledger
        // names the lease as one to release, as a restart finds it.
        when_idle([this, f, text] {
            ledger_.unreleased[f.account] = f.lease;
            submit(
                [text](SettingsStore* store, Ledger& l, const Facts& f) {
                    Answer a;
                    if (text)
                        a = write_timeleft(store, l, f, *text, false);
                    // Another seat's lease now: nothing to release.
                    if (a.held != Leases::Held::Lost && !l.unsaved.timeleft(f.account) && store &&
                        store->backend().leases().end(f.account, f.lease))
                        a.heard = true;
                    else if (a.held != Leases::Held::Lost)
                        return a;
                    l.unreleased.erase(f.account);
                    return a;
                },
                f,
                [this](const Facts&, const Answer& a) {
                    if (a.heard)
                        heard();
                    return Hold::Held;
                });
        });
    }
    grace_.stop();
    // The renewals go on for those.
    if (settled())
        renewal_.stop();
}

void SeatSession::retry_kept() {
    submit(
        [](SettingsStore* store, Ledger& l, const Facts& f) {
            Answer a;
            if (store && write_kept(*store, l, f))
                a.heard = true;
            return a;
        },
        [this](const Facts&, const Answer& a) {
            if (a.heard)
                heard();
            return last_;
        });
}

std::vector<SeatSession::Kept> SeatSession::kept() const {
    std::vector<Kept> out;
    for (const UnsavedTimes::Entry& e : ledger_.unsaved.entries()) {
        const auto lease = ledger_.unreleased.find(e.account);
        out.push_back(
            {e.account, e.text, e.stored, lease == ledger_.unreleased.end() ? 0 : lease->second});
    }
    for (const auto& [account, lease] : ledger_.unreleased)
        if (!ledger_.unsaved.timeleft(account))
            out.push_back({account, {}, {}, lease});
    return out;
}

void SeatSession::keep(const std::vector<Kept>& kept) {
    when_idle([this, kept] {
        for (const Kept& k : kept) {
            if (!k.text.isEmpty())
                ledger_.unsaved.keep(k.account, k.text, k.stored);
            if (k.lease != 0)
                ledger_.unreleased[k.account] = k.lease;
        }
    });
    if (!kept.empty())
        renewal_.start();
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
