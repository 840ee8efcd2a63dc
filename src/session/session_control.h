#pragma once

#include "activity/app_monitor.h"
#include "authority/session_authority.h"
#include "session/lock_screen.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <functional>

class QDialog;

namespace zc {

struct AppState;

// The session as the program shows it: the logon screen over the lock
// screen, and the boxes, sounds and samples of the countdown that the
// session's authority (app.services.authority) decides and counts. What
// the authority's signals say is shown here: the warning box, the time-out
// box, the logon screen back for the time-out action "3", the closing sound
// and the sample of the running applications at each tick.
class SessionControl : public QObject {
    Q_OBJECT
public:
    explicit SessionControl(AppState& app, QObject* parent = nullptr);
    ~SessionControl() override;

    SessionAuthority& authority() { return authority_; }

    // Ends the time accounting of the session ("Logon as another user"):
    // the authority ends the count, and the closing sound plays.
    void closetime();
    // Shows the logon screen modally over the lock screen and returns after a
    // successful logon. While no account exists it shows nothing and returns
    // false. The count of accounts is read for it, or given when the caller
    // has just read it.
    bool show_logon();
    bool show_logon(const Reply<qint64>& count);
    // Hands the seat to the next logon (the time-out action "3", "Logon as
    // another user"): every window and box of the session that ends is
    // closed, unsaved and unanswered, and the logon screen comes up once they
    // are gone. When none was open it comes up at once; otherwise the
    // handlers that opened them return first, and the logon screen follows
    // from the event loop below them.
    void log_on_again();
    // A closed window that never goes away must not keep the seat open: when
    // the windows have not all gone this long after log_on_again closed
    // them, the logon screen comes up regardless.
    static constexpr int kCloseWaitMs = 3000;
    QTimer& close_wait() { return close_wait_; }
    void close_wait_Timer();
    // A time-out message left open closes itself after one tick's time, so
    // that nobody puts the time-out off by leaving it open.
    QTimer& timeout_close() { return timeout_close_; }
    void timeout_close_Timer();

    // The one application monitor of the process.
    AppMonitor& monitor() { return monitor_; }
    LockScreen& lock_screen() { return lock_; }
    AppState& app() { return app_; }

    // Set by the program's shell. Before the logon screen comes back: hide
    // the main window and drop its unsaved edits.
    std::function<void()> hide_main_window;
    std::function<void(const QString& logonName)> on_logged_on;

    // The authority's decision on the logon of account n, the session's
    // values filled from it; why not when it cannot be asked.
    Reply<LogonAnswer> log_on(qint64 n, const QString& password);
    // The logon screen is done with a logon that started a countdown: the
    // authority starts counting, or says why not (then the seat must stay
    // locked).
    Reply<bool> start_countdown();
    // At the start: a session that the authority counts already (the
    // program was restarted under the service) goes on without a logon.
    // True then.
    bool resume();
    // A value of the logged-on account, as its logon gave it.
    QString account_value(const QString& name) const;
    // Before the program ends on purpose: the authority stops counting the
    // seat; false, and said, when it refuses.
    bool release_seat();
    // "Ask for More Time…": the minutes and the reason asked for in a
    // dialog, sent to the authority, and what came of it said in a box.
    void ask_for_time();

private:
    // The authority's signals.
    void ticked(qint64 minutes);
    void warned(const QString& text);
    // An administrator's message: shown over every window as the warning
    // is, one box at a time, the next once it is closed.
    void messaged(const QString& text);
    void timed_out(const QString& action, const QString& message);
    void lease_lost(const QString& why);
    void service_back(bool loggedOn, const QString& refusal);

    // The time-out message, when there is one; false when a new logon took
    // over while it was open.
    bool show_timeout(const QString& message);
    // Tells the authority that its time-out has been taken up; false, and
    // said, when it could not be told or refused the action.
    bool tell_timeout_shown();
    bool frmlogon_open() const;
    // A session began (a logon, or a counted one going on): counted in
    // logons_ and told to on_logged_on.
    void logged_on();
    // Closes every window and box of the program but the logon screen; true
    // while some of them have not returned from exec() yet.
    bool close_session_windows();
    void session_window_gone();
    // The lock could not be taken: says why and ends the desktop session,
    // rather than leave a seat that only looks locked.
    void end_unlocked_session();
    // Asks the authority to end the count; when it cannot, the end is owed
    // and asked for again at its next tick or return.
    void end_count();
    // The closing sound of the time accounting's end.
    void play_closing_sound();
    // A sample of the running applications, for the account's log.
    void sample_applications();

    AppState& app_;
    SessionAuthority& authority_;
    AppMonitor monitor_;
    LockScreen lock_;
    // Counts the logons, so that a time-out can tell whether a new session
    // began while its message was open.
    quint64 logons_ = 0;
    bool warning_open_ = false;
    QStringList messages_; // administrators' messages not shown yet
    bool message_open_ = false;
    bool timeout_open_ = false;
    // The closed windows that log_on_again waits for, and whether it waits.
    QList<QPointer<QDialog>> closing_;
    bool logon_due_ = false;
    // The authority did not end the count of the session that was left: it
    // may still be counting that account's minutes.
    bool count_end_owed_ = false;
    QTimer close_wait_;
    QTimer timeout_close_;
    // The values the last logon or resume gave.
    SessionValues values_;
};

} // namespace zc
