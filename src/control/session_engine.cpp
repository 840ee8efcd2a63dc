#include "session_engine.h"

#include "activity/activity_log.h"
#include "countdown.h"
#include "rules/number.h"
#include "rules/password.h"
#include "state/app_state.h"
#include "storage/store_backend.h"
#include "store/settings_store.h"
#include "store/store_values.h"

using namespace Qt::StringLiterals;

namespace zc {

SessionEngine::SessionEngine(AppState& app, QObject* parent)
    : QObject(parent)
    , app_(app)
    , seat_(app) {
    seat_.on_lost = [this](SeatSession::Hold hold) {
        if (loggedOn_)
            lose_lease(hold);
    };
    // A notice of a change that did not reach this seat is made up for
    // here: the stored time left looked at, the orders by the runner.
    seat_.on_renewed = [this] {
        if (!loggedOn_)
            return;
        adopt_now();
        Q_EMIT renewed();
    };
    tick_.setTimerType(Qt::PreciseTimer);
    tick_.setInterval(kTickMs);
    // Queued: a runner may answer a signal of the tick with a message box,
    // which runs a nested event loop, and Qt holds back a timer whose
    // handler has not returned yet. Run from the event queue, the handler is
    // not inside the timer's delivery, so the next ticks still come while
    // the box waits for the user. A tick still queued when the timer was
    // stopped is dropped.
    connect(
        &tick_, &QTimer::timeout, this,
        [this] {
            if (tick_.isActive())
                tick_Timer();
        },
        Qt::QueuedConnection);
}

void SessionEngine::log(EventKind kind) {
    if (app_.services.log)
        app_.services.log->event(app_, kind);
}

LogonAnswer SessionEngine::log_on(qint64 n, const QString& password) {
    // The seat was at the logon screen: an earlier logon has ended.
    end_count();
    SessionState& s = app_.session;
    const SeatSession::LogonOutcome outcome = seat_.log_on(n, password);
    LogonAnswer answer;
    answer.result = outcome.result;
    answer.where = outcome.seat;
    if (outcome.result == LogonResult::Unreachable)
        answer.where = app_.services.store->backend().location();
    if (outcome.result == LogonResult::WrongPassword) {
        // No password verifies while the cryptography cannot be loaded.
        answer.passwordFailure = password_failure();
        return answer;
    }
    answer.values = session_values(s);
    answer.values.insert(val::ckmessage, outcome.ckmessage);
    answer.values.insert(val::dmessage, outcome.dmessage);
    // The logon line, for a used-up account that is refused after it too.
    if (outcome.result == LogonResult::LoggedOn || outcome.result == LogonResult::UsedUp)
        log(EventKind::Logon);
    if (outcome.result == LogonResult::LoggedOn) {
        loggedOn_ = true;
        ++logons_;
    }
    return answer;
}

void SessionEngine::start_count() {
    if (loggedOn_ && app_.session.countdown_started)
        tick_.start();
}

void SessionEngine::end_count() {
    if (loggedOn_)
        seat_.close();
    loggedOn_ = false;
    tick_.stop();
}

void SessionEngine::resume() {
    loggedOn_ = true;
    ++logons_;
    seat_.resume(read_number(app_.session.session_user));
    start_count();
}

void SessionEngine::timeout_shown() {
    takenUp_ = true;
}

void SessionEngine::stop() {
    tick_.stop();
}

void SessionEngine::tick_Timer() {
    if (!loggedOn_)
        return;
    SessionState& s = app_.session;
    const quint64 logons = logons_;
    // A reset or a change of the time left stored elsewhere counts from now.
    const bool passed = adopt_stored();
    const bool warn = warning_due(s) || passed;
    const bool timedOut = timeout_due(s);
    if (timedOut) {
        ended_ = Ended::TimeUsedUp;
        time_out();
        if (!takenUp_)
            return;
    }
    const SeatSession::Hold hold = seat_.count_minute();
    if (hold == SeatSession::Hold::Lost || hold == SeatSession::Hold::GraceOver)
        return lose_lease(hold);
    Q_EMIT ticked(read_number(s.countdown));
    if (warn && !timedOut && logons == logons_)
        Q_EMIT warning(s.lttmessage);
}

bool SessionEngine::adopt_stored() {
    const QString before = app_.session.countdown;
    seat_.adopt_stored_timeleft();
    return warning_passed(app_.session, read_number(before));
}

bool SessionEngine::adopt_now() {
    if (!loggedOn_ || !tick_.isActive())
        return false;
    SessionState& s = app_.session;
    const QString before = s.countdown;
    const bool passed = adopt_stored();
    if (s.countdown == before)
        return false;
    const quint64 logons = logons_;
    Q_EMIT ticked(read_number(s.countdown));
    if (passed && logons == logons_)
        Q_EMIT warning(s.lttmessage);
    return true;
}

bool SessionEngine::end_now() {
    if (!loggedOn_)
        return false;
    ended_ = Ended::ByAdministrator;
    time_out();
    return true;
}

bool SessionEngine::counts(qint64 n) const {
    return loggedOn_ && read_number(app_.session.session_user) == n;
}

QString SessionEngine::store_before_grant(qint64 n) {
    if (seat_.unsaved().timeleft(n))
        seat_.retry_kept();
    if (!seat_.unsaved().timeleft(n))
        return {};
    return u"the time left that the session of account %1 counted cannot be stored just now, and "
           u"nothing was changed; try again in a moment"_s.arg(n);
}

void SessionEngine::time_out() {
    const SessionState& s = app_.session;
    const QString message = timeout_message(s);
    const QString action = timeout_action(*app_.services.store, s);
    // The time-out's line only with a message, then the logoff's.
    if (!message.isEmpty())
        log(EventKind::Timeout);
    end_count();
    log(EventKind::Logoff);
    takenUp_ = false;
    Q_EMIT timedOut(action, message);
}

void SessionEngine::lose_lease(SeatSession::Hold hold) {
    if (hold == SeatSession::Hold::Lost && before_lost) {
        before_lost();
        if (!loggedOn_)
            return;
    }
    ended_ = hold == SeatSession::Hold::Lost ? Ended::LeaseTaken : Ended::StoreAway;
    Q_EMIT leaseLost(hold == SeatSession::Hold::Lost
                         ? u"the account's lease was taken by another seat or an administrator"_s
                         : u"the store has been out of reach for longer than the grace"_s);
    time_out();
}

} // namespace zc
