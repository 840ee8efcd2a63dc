#include "session_control.h"

#include "activity/activity_log.h"
#include "control/countdown.h"
#include "forms/form_helpers.h"
#include "platform/clock.h"
#include "platform/display_flush.h"
#include "platform/free_memory.h"
#include "platform/messages.h"
#include "platform/power.h"
#include "platform/store_backend.h"
#include "rules/number.h"
#include "session/frmlogon.h"
#include "state/app_state.h"
#include "store/settings_store.h"
#include "store/store_values.h"
#include "store/users_count.h"

#include <QApplication>
#include <QDialog>
#include <QMenu>

#include <cstdio>
#include <limits>

using namespace Qt::StringLiterals;

namespace zc {

SessionControl::SessionControl(AppState& app, QObject* parent)
    : QObject(parent)
    , app_(app)
    , monitor_(*app.services.windows)
    , lock_(*app.services.keyLock, *app.services.clock)
    , seat_(app) {
    lock_.lock_failed = [this] { end_unlocked_session(); };
    seat_.on_lost = [this](SeatSession::Hold hold) { lease_ended(hold); };
    tim_countdown_.setTimerType(Qt::PreciseTimer);
    tim_countdown_.setInterval(kTickMs);
    tim_countdown_.stop();
    // Queued: a message box opened by a tick runs a nested event loop, and
    // Qt holds back a timer whose handler has not returned yet. Run from the
    // event queue, the handler is not inside the timer's delivery, so the
    // next ticks still come while the box waits for the user. A tick still
    // queued when the timer was stopped is dropped.
    connect(
        &tim_countdown_, &QTimer::timeout, this,
        [this] {
            if (tim_countdown_.isActive())
                tim_countdown_Timer();
        },
        Qt::QueuedConnection);
    close_wait_.setSingleShot(true);
    close_wait_.setInterval(kCloseWaitMs);
    connect(&close_wait_, &QTimer::timeout, this, &SessionControl::close_wait_Timer);
    timeout_close_.setSingleShot(true);
    timeout_close_.setTimerType(Qt::PreciseTimer);
    timeout_close_.setInterval(kTickMs);
    connect(&timeout_close_, &QTimer::timeout, this, [this] {
        if (timeout_open_)
            app_.services.messages->closeOwn(this);
    });
}

SessionControl::~SessionControl() = default;

// The order differs from the plain one (warning, time-out, lower, sample):
// the warning is decided first but shown last. A message box runs a nested
// event loop, and the timer keeps running behind it; a tick that falls due
// while the warning is open must find this tick's work done, and must be able
// to time the session out (closing the warning) rather than wait for the
// user to close it.
void SessionControl::tim_countdown_Timer() {
    SessionState& s = app_.session;
    if (timeout_open_) {
        // The time-out message of an earlier tick is still open: close it, so
        // the time-out cannot be put off. Only the tick's own boxes: a
        // question of anyone else's is not answered here.
        app_.services.messages->closeOwn(this);
        return;
    }
    const quint64 logons = logons_;
    // A reset or a change of the time left stored elsewhere counts from now.
    seat_.adopt_stored_timeleft();
    const bool warn = !warning_open_ && warning_due(s);
    bool timedOut = false;
    if (timeout_due(s)) {
        if (warning_open_)
            app_.services.messages->closeOwn(this);
        timedOut = true;
        if (!time_out())
            return;
    }
    const SeatSession::Hold hold = seat_.count_minute();
    if (hold == SeatSession::Hold::Lost || hold == SeatSession::Hold::GraceOver)
        return lease_ended(hold);
    sample_applications();
    if (warn && !timedOut && logons == logons_)
        show_warning();
}

bool SessionControl::show_timeout(const QString& message) {
    if (!has_text(message))
        return true;
    const quint64 logons = logons_;
    timeout_open_ = true;
    lock_.cover();
    app_.services.messages->show(message, mb::IconStop | mb::SystemModal,
                                 u"Zorbel Control - Time out"_s, this);
    lock_.uncover();
    timeout_open_ = false;
    if (logons != logons_)
        return false;
    app_.services.log->event(app_, EventKind::Timeout);
    return true;
}

bool SessionControl::time_out() {
    if (!show_timeout(timeout_message(app_.session)))
        return false;
    closetime();
    tim_countdown_.stop();
    app_.services.log->event(app_, EventKind::Logoff);
    do_timeout_action();
    // A logon screen still to come belongs to the next session, which this
    // tick leaves alone.
    return !logon_due_;
}

void SessionControl::show_warning() {
    warning_open_ = true;
    lock_.cover();
    app_.services.messages->show(app_.session.lttmessage, mb::IconStop | mb::SystemModal,
                                 u"Zorbel Control - Time out Warning"_s, this);
    lock_.uncover();
    warning_open_ = false;
}

void SessionControl::lease_ended(SeatSession::Hold hold) {
    // A time-out of its own is under way.
    if (timeout_open_ || logon_due_)
        return;
    std::fprintf(stderr, "tarnvex: %s; the session ends\n",
                 hold == SeatSession::Hold::Lost
                     ? "the account's lease was taken by another seat or an administrator"
                     : "the store has been out of reach for longer than the grace");
    if (warning_open_)
        app_.services.messages->closeOwn(this);
    time_out();
}

void SessionControl::closetime() {
    if (remote_) {
        // The service ends the accounting of its session itself.
        if (const Reply<bool> done = remote_->logonAsAnotherUser(); !done)
            std::fprintf(stderr, "tarnvex: the service did not end the session's count: %s\n",
                         qPrintable(done.error));
    } else {
        seat_.close();
    }
    play_closing_sound();
}

void SessionControl::play_closing_sound() {
    const SessionState& s = app_.session;
    if (s.pwwav == u"1" && probe_file(s.pwwavfile) == u"FOUND")
        play_wave(s.pwwavfile, *app_.services.sound);
}

void SessionControl::sample_applications() {
    SessionState& s = app_.session;
    if (samples_applications(s)) {
        monitor_.ShowRunningTasks(s, *app_.services.log);
        monitor_.find_dead_apps();
    }
}

void SessionControl::use_service(RemoteSession& remote) {
    remote_ = &remote;
    tim_countdown_.stop();
    connect(&remote, &RemoteSession::tick, this, &SessionControl::service_Tick);
    connect(&remote, &RemoteSession::warning, this, &SessionControl::service_Warning);
    connect(&remote, &RemoteSession::timedOut, this, &SessionControl::service_TimedOut);
    connect(&remote, &RemoteSession::serviceReturned, this, &SessionControl::service_Returned);
}

void SessionControl::service_Returned() {
    const Reply<int> attached = remote_->attach();
    if (!attached)
        std::fprintf(stderr, "tarnvex: the service is back but refuses this session: %s\n",
                     qPrintable(attached.error));
    // The service no longer knows a logon here, or takes another program
    // for the client of this session: nobody is logged on here.
    if ((!attached || *attached.value == RemoteSession::Locked) &&
        read_number(app_.users_count) > 0 && !frmlogon_open())
        log_on_again();
}

bool SessionControl::frmlogon_open() const {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<frmlogon*>(w) && w->isVisible())
            return true;
    return false;
}

LogonAnswer SessionControl::log_on(qint64 n, const QString& password) {
    if (!remote_) {
        const SeatSession::LogonOutcome o = seat_.log_on(n, password);
        return {o.result, o.seat};
    }
    const Reply<RemoteSession::Logon> reply = remote_->logon(n, password);
    if (!reply) {
        std::fprintf(stderr, "tarnvex: the service cannot be asked for the logon: %s\n",
                     qPrintable(reply.error));
        return {LogonResult::Unreachable};
    }
    values_ = reply.value->values;
    fill_session_state(app_.session, values_);
    const int result = reply.value->result;
    if (result < int(LogonResult::LoggedOn) || result > int(LogonResult::Locked))
        return {LogonResult::Unreachable};
    return {LogonResult(result), reply.value->seat,
            values_.value(QString::fromLatin1(kLockedMinutesValue)).toInt()};
}

void SessionControl::start_countdown() {
    if (!remote_)
        tim_countdown_.start();
}

bool SessionControl::resume() {
    if (!remote_)
        return false;
    const Reply<RemoteSession::State> state = remote_->state();
    if (!state || state.value->state != RemoteSession::Counting)
        return false;
    values_ = state.value->values;
    fill_session_state(app_.session, values_);
    logged_on();
    return true;
}

QString SessionControl::account_value(const QString& name) {
    if (remote_)
        return values_.value(name);
    return app_.services.store->value(key::user(read_number(app_.session.session_user)), name);
}

bool SessionControl::release_seat() {
    if (!remote_)
        return true;
    const Reply<bool> detached = remote_->detach();
    if (detached)
        return true;
    app_.services.messages->show(
        u"Zorbel Control cannot close: the service refused (%1)."_s.arg(detached.error),
        mb::IconStop, u"Zorbel Control"_s);
    return false;
}

void SessionControl::service_Tick(qint64 minutes) {
    app_.session.countdown = QString::number(minutes);
    sample_applications();
}

void SessionControl::service_Warning(const QString& text) {
    if (warning_open_ || timeout_open_ || !has_text(text))
        return;
    app_.session.lttmessage = text;
    show_warning();
}

void SessionControl::service_TimedOut(const QString& action, const QString& message) {
    // The logon screen is this program's to bring back: the service ends
    // the desktop session unless it hears at once that the time-out came.
    if (action == u"3")
        tell_timeout_shown();
    // A time-out of its own is under way.
    if (timeout_open_ || logon_due_)
        return;
    if (warning_open_)
        app_.services.messages->closeOwn(this);
    // No tick of the service's comes to close the message: it closes itself
    // after one tick's time, as in a session counted here.
    timeout_close_.start();
    const bool same = show_timeout(message);
    timeout_close_.stop();
    if (!same)
        return;
    play_closing_sound();
    app_.services.log->event(app_, EventKind::Logoff);
    if (action == u"3") {
        log_on_again();
        return;
    }
    // The service performs the machine's actions itself once told.
    tell_timeout_shown();
}

void SessionControl::tell_timeout_shown() {
    if (const Reply<bool> told = remote_->timeOutShown(); !told)
        std::fprintf(stderr, "tarnvex: the service was not told of the time-out message: %s\n",
                     qPrintable(told.error));
}

void SessionControl::do_timeout_action() {
    const QString action = timeout_action(*app_.services.store, app_.session);
    PowerService& power = *app_.services.power;
    Reply<bool> asked{true, {}};
    if (action == u"0") {
        asked = power.reboot();
    } else if (action == u"1") {
        asked = power.powerOff();
    } else if (action == u"2") {
        asked = power.logOff();
    } else if (action == u"3") {
        log_on_again();
    }
    if (!asked)
        std::fprintf(stderr, "tarnvex: %s\n", qPrintable(asked.error));
}

void SessionControl::log_on_again() {
    logon_due_ = close_session_windows();
    if (logon_due_) {
        if (!close_wait_.isActive())
            close_wait_.start();
        return;
    }
    close_wait_.stop();
    if (hide_main_window)
        hide_main_window();
    show_logon();
}

bool SessionControl::close_session_windows() {
    QList<QDialog*> dialogs;
    QList<QMenu*> menus;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible())
            continue;
        if (auto* menu = qobject_cast<QMenu*>(w))
            menus << menu;
        else if (auto* dialog = qobject_cast<QDialog*>(w); dialog && !qobject_cast<frmlogon*>(w))
            dialogs << dialog;
    }
    for (QMenu* menu : menus)
        menu->close();
    app_.services.messages->closeAll();
    for (QDialog* dialog : dialogs) {
        // The program's dialogs and boxes run in exec() on the stack of the
        // handler that opened them, and are destroyed when it goes on: once
        // all are gone, those handlers have returned.
        connect(
            dialog, &QObject::destroyed, this, [this] { session_window_gone(); },
            Qt::QueuedConnection);
        closing_ << dialog;
        dialog->reject();
    }
    closing_.removeIf([](const QPointer<QDialog>& d) { return d.isNull(); });
    return !closing_.isEmpty();
}

void SessionControl::session_window_gone() {
    closing_.removeIf([](const QPointer<QDialog>& d) { return d.isNull(); });
    // A handler going on may have opened another window: closed too.
    if (logon_due_ && closing_.isEmpty())
        log_on_again();
}

void SessionControl::close_wait_Timer() {
    if (!logon_due_)
        return;
    std::fputs("tarnvex: a window of the session that ended did not close; the logon screen "
               "comes up over it\n",
               stderr);
    logon_due_ = false;
    closing_.clear();
    if (hide_main_window)
        hide_main_window();
    show_logon();
}

void SessionControl::end_unlocked_session() {
    std::fprintf(stderr, "tarnvex: %s\n", qPrintable(unlocked_seat_text()));
    // The global log, when one is kept.
    app_.services.log->unlocked_seat(app_);
    if (const Reply<bool> ended = app_.services.power->logOff(); !ended)
        std::fprintf(stderr, "tarnvex: the desktop session cannot be ended: %s\n",
                     qPrintable(ended.error));
}

bool SessionControl::show_logon() {
    // With nobody to log on, the machine is never locked. A store that
    // cannot answer now is no store without accounts: the logon screen
    // comes up, and lists the accounts once it can.
    SettingsStore& store = *app_.services.store;
    StoreTransaction reading(store);
    const QString count = read_users_count(store);
    const bool unreachable = reading.outOfReach();
    reading.commit();
    if (read_number(count) <= 0 && !unreachable) {
        app_.users_count = count;
        return false;
    }
    tim_countdown_.stop();
    frmlogon logon(*this, frmlogon::Listing::Later);
    // The window goes to the display server before the accounts are read:
    // with a long list, the lock and the logon screen map while it is read.
    logon.setWindowModality(Qt::ApplicationModal);
    logon.show();
    flush_display();
    logon.fill();
    // The reads of the accounts are done, and the seat may wait here for
    // hours: what they left in memory goes back to the system.
    store.backend().releaseMemory();
    return_free_memory();
    const bool loggedOn = logon.exec() == QDialog::Accepted;
    if (!loggedOn) {
        // Closed by the program itself: leave no lock behind.
        lock_.release_lock();
        return false;
    }
    logged_on();
    return true;
}

void SessionControl::logged_on() {
    ++logons_;
    if (on_logged_on)
        on_logged_on(app_.session.logon_name);
}

} // namespace zc
