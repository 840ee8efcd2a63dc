#include "session_control.h"

#include "activity/activity_log.h"
#include "administration/administration.h"
#include "authority/seat_message.h"
#include "authority/time_request.h"
#include "control/countdown.h"
#include "control/seat_session.h"
#include "forms/form_helpers.h"
#include "logging/logging.h"
#include "platform/messages.h"
#include "platform/power.h"
#include "rules/number.h"
#include "session/frm_asktime.h"
#include "session/frmlogon.h"
#include "state/app_state.h"
#include "storage/store_backend.h"
#include "store/settings_store.h"
#include "store/users_count.h"
#include "system/free_memory.h"
#include "x11/display_flush.h"

#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QTextDocument>

using namespace Qt::StringLiterals;

namespace zc {

SessionControl::SessionControl(AppState& app, QObject* parent)
    : QObject(parent)
    , app_(app)
    , authority_(*app.services.authority)
    , monitor_(*app.services.windows)
    , lock_(*app.services.keyLock, *app.services.clock) {
    lock_.lock_failed = [this] { end_unlocked_session(); };
    connect(&authority_, &SessionAuthority::tick, this, &SessionControl::ticked);
    connect(&authority_, &SessionAuthority::warning, this, &SessionControl::warned);
    connect(&authority_, &SessionAuthority::message, this, &SessionControl::messaged);
    connect(&authority_, &SessionAuthority::timedOut, this, &SessionControl::timed_out);
    connect(&authority_, &SessionAuthority::leaseLost, this, &SessionControl::lease_lost);
    connect(&authority_, &SessionAuthority::serviceBack, this, &SessionControl::service_back);
    // The answer to a request for more time, in a box as a message is.
    connect(&authority_, &SessionAuthority::timeRequestAnswered, this,
            [this](qint64 asked, qint64 given) { messaged(time_answer_text(asked, given)); });
    close_wait_.setSingleShot(true);
    close_wait_.setInterval(kCloseWaitMs);
    connect(&close_wait_, &QTimer::timeout, this, &SessionControl::close_wait_Timer);
    timeout_close_.setSingleShot(true);
    timeout_close_.setTimerType(Qt::PreciseTimer);
    timeout_close_.setInterval(SeatSession::kTickMs);
    connect(&timeout_close_, &QTimer::timeout, this, &SessionControl::timeout_close_Timer);
}

SessionControl::~SessionControl() = default;

Reply<LogonAnswer> SessionControl::log_on(qint64 n, const QString& password) {
    const Reply<LogonAnswer> answer = authority_.logOn(n, password);
    if (!answer) {
        qCWarning(lcProgram, "the logon cannot be decided: %s", qUtf8Printable(answer.error));
        return answer;
    }
    // A new logon ends whatever the authority still counted.
    count_end_owed_ = false;
    values_ = answer.value->values;
    set_session_values(app_.session, values_);
    return answer;
}

Reply<bool> SessionControl::start_countdown() {
    const Reply<bool> started = authority_.startCounting();
    if (!started)
        qCWarning(lcProgram, "the countdown was not started: %s", qUtf8Printable(started.error));
    return started;
}

bool SessionControl::resume() {
    const Reply<std::optional<SessionValues>> counted = authority_.resume();
    if (!counted) {
        // The logon screen comes up instead, and waits for the service.
        qCWarning(lcProgram, "cannot ask whether a session is counted here: %s",
                  qUtf8Printable(counted.error));
        return false;
    }
    if (!counted.value->has_value())
        return false;
    values_ = **counted.value;
    count_end_owed_ = false;
    set_session_values(app_.session, values_);
    logged_on();
    return true;
}

QString SessionControl::account_value(const QString& name) const {
    return values_.value(name);
}

bool SessionControl::release_seat() {
    const Reply<bool> released = authority_.releaseSeat();
    if (released)
        return true;
    app_.services.messages->show(
        u"Zorbel Control cannot close: the service refused (%1)."_s.arg(released.error),
        mb::IconStop, u"Zorbel Control"_s);
    return false;
}

void SessionControl::ask_for_time() {
    const QString caption = u"Zorbel Control"_s;
    if (!authority_.takesTimeRequests()) {
        app_.services.messages->show(authority_.askForTime(0, {}).error, mb::IconInformation,
                                     caption, this);
        return;
    }
    qint64 minutes = 0;
    QString reason;
    {
        frm_asktime form;
        // Closed unanswered when the session ends meanwhile: nothing is sent.
        if (form.exec() != QDialog::Accepted)
            return;
        minutes = form.minutes();
        reason = form.reason();
    }
    const Reply<qint64> asked = authority_.askForTime(minutes, reason);
    if (!asked) {
        app_.services.messages->show(asked.error, mb::IconExclamation, caption, this);
        return;
    }
    app_.services.messages->show(
        u"Your request for %1 more has gone to the administrators. Their answer will be shown "
        u"here."_s.arg(minutes == 1 ? u"1 minute"_s : u"%1 minutes"_s.arg(minutes)),
        mb::IconInformation, caption, this);
}

void SessionControl::closetime() {
    // The logon screen follows whatever the answer: the seat is locked.
    end_count();
    play_closing_sound();
}

void SessionControl::end_count() {
    const Reply<bool> ended = authority_.endCount();
    count_end_owed_ = !ended;
    if (!ended)
        qCWarning(lcProgram,
                  "the session's count was not ended: %s; it is asked again when the "
                  "authority answers",
                  qUtf8Printable(ended.error));
}

void SessionControl::ticked(qint64 minutes) {
    // The tick of a session that was left: its count is ended now.
    if (count_end_owed_) {
        end_count();
        return;
    }
    app_.session.countdown = QString::number(minutes);
    sample_applications();
}

void SessionControl::warned(const QString& text) {
    // One warning at a time, and none over the time-out's message.
    if (warning_open_ || timeout_open_ || !has_text(text))
        return;
    warning_open_ = true;
    lock_.cover();
    app_.services.messages->show(text, mb::IconStop | mb::SystemModal,
                                 u"Zorbel Control - Time out Warning"_s, this);
    lock_.uncover();
    warning_open_ = false;
}

void SessionControl::messaged(const QString& text) {
    // The service takes no text a box cannot show; what comes is cut to
    // that all the same, and shown as plain text, never as markup.
    const QString shown = shown_message(text);
    if (shown.trimmed().isEmpty())
        return;
    messages_.append(shown);
    if (message_open_)
        return;
    message_open_ = true;
    while (!messages_.isEmpty()) {
        const QString next = messages_.takeFirst();
        lock_.cover();
        app_.services.messages->show(Qt::convertFromPlainText(next, Qt::WhiteSpaceNormal),
                                     mb::IconInformation | mb::SystemModal,
                                     u"Zorbel Control - Message"_s, this);
        lock_.uncover();
    }
    message_open_ = false;
}

// A time-out comes once the authority has ended the time accounting. Its
// message may stay open as long as the user likes: the count has ended, the
// message closes itself after a tick's time, and the action follows once it
// is closed. The boxes closed here are only the session's own: an
// administrator's open question is never answered by a time-out.
void SessionControl::timed_out(const QString& action, const QString& message) {
    const bool logonHere = action == u"3";
    // The logon screen is this program's to bring back: the service ends
    // the desktop session unless it hears at once that the time-out came.
    if (logonHere)
        tell_timeout_shown();
    // A time-out of its own is under way.
    if (timeout_open_ || logon_due_)
        return;
    if (warning_open_)
        app_.services.messages->closeOwn(this);
    if (!show_timeout(message))
        return;
    play_closing_sound();
    // A machine action that cannot be asked for leaves no open seat: the
    // logon screen comes instead.
    if (logonHere || !tell_timeout_shown())
        log_on_again();
}

bool SessionControl::show_timeout(const QString& message) {
    if (!has_text(message))
        return true;
    const quint64 logons = logons_;
    timeout_open_ = true;
    timeout_close_.start();
    lock_.cover();
    app_.services.messages->show(message, mb::IconStop | mb::SystemModal,
                                 u"Zorbel Control - Time out"_s, this);
    lock_.uncover();
    timeout_close_.stop();
    timeout_open_ = false;
    return logons == logons_;
}

void SessionControl::timeout_close_Timer() {
    if (timeout_open_)
        app_.services.messages->closeOwn(this);
}

bool SessionControl::tell_timeout_shown() {
    const Reply<bool> told = authority_.timeOutShown();
    if (!told)
        qCWarning(lcProgram, "the time-out was not taken up: %s; the seat is locked",
                  qUtf8Printable(told.error));
    return bool(told);
}

void SessionControl::lease_lost(const QString& why) {
    qCWarning(lcProgram, "%s; the session ends", qUtf8Printable(why));
}

void SessionControl::service_back(bool loggedOn, const QString& refusal) {
    if (!refusal.isEmpty())
        qCWarning(lcProgram, "the service is back but refuses this session: %s",
                  qUtf8Printable(refusal));
    // It still counts a session that was left while it did not answer.
    if (loggedOn && count_end_owed_) {
        end_count();
        loggedOn = count_end_owed_;
    }
    // The service no longer knows a logon here, or takes another program
    // for the client of this session: nobody is logged on here.
    if (!loggedOn && read_number(app_.users_count) > 0 && !frmlogon_open())
        log_on_again();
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

bool SessionControl::frmlogon_open() const {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<frmlogon*>(w) && w->isVisible())
            return true;
    return false;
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
    qCWarning(lcProgram, "a window of the session that ended did not close; the logon screen "
                         "comes up over it");
    logon_due_ = false;
    closing_.clear();
    if (hide_main_window)
        hide_main_window();
    show_logon();
}

void SessionControl::end_unlocked_session() {
    qCWarning(lcProgram, "%s", qUtf8Printable(unlocked_seat_text()));
    // The global log, when one is kept.
    app_.services.log->unlocked_seat(app_);
    if (const Reply<bool> ended = app_.services.power->logOff(); !ended)
        qCCritical(lcProgram, "the desktop session cannot be ended: %s",
                   qUtf8Printable(ended.error));
}

bool SessionControl::show_logon() {
    return show_logon(app_.services.admin->count());
}

bool SessionControl::show_logon(const Reply<qint64>& count) {
    // With nobody to log on, the machine is never locked. A count that
    // cannot be read now is no store without accounts: the logon screen
    // comes up, and lists the accounts once it can.
    if (count && *count <= 0) {
        app_.users_count = QString::number(*count);
        return false;
    }
    frmlogon logon(*this, frmlogon::Listing::Later);
    // The window goes to the display server before the accounts are read:
    // with a long list, the lock and the logon screen map while it is read.
    logon.setWindowModality(Qt::ApplicationModal);
    logon.show();
    flush_display();
    logon.fill();
    // The reads of the accounts are done, and the seat may wait here for
    // hours: what they left in memory goes back to the system.
    app_.services.admin->releaseMemory();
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
