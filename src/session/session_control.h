#pragma once

#include "activity/app_monitor.h"
#include "control/seat_session.h"
#include "remote/remote_session.h"
#include "session/lock_screen.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>

class QDialog;

namespace zc {

struct AppState;

// The session's time accounting: the logon screen over the lock screen, the
// minute countdown with its warning and time-out, and the time-out action.
class SessionControl : public QObject {
    Q_OBJECT
public:
    // One tick counts as one minute, on a precise timer: a coarse one of
    // 20 s or more is rounded to whole seconds.
    static constexpr int kTickMs = SeatSession::kTickMs;

    explicit SessionControl(AppState& app, QObject* parent = nullptr);
    ~SessionControl() override;

    // The countdown timer: 65335 ms, disabled until a logon starts it.
    QTimer& tim_countdown() { return tim_countdown_; }
    // One tick: maybe a warning, the time-out at zero, one minute less, and
    // a sample of the running applications.
    void tim_countdown_Timer();
    // Ends the time accounting of the session: stores the time left and plays
    // the closing sound.
    void closetime();
    // Reboot, power off, log off or the logon screen, as "Timeout" says.
    void do_timeout_action();
    // Shows the logon screen modally over the lock screen and returns after a
    // successful logon. While no account exists it shows nothing and returns
    // false.
    bool show_logon();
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

    // The one application monitor of the process.
    AppMonitor& monitor() { return monitor_; }
    LockScreen& lock_screen() { return lock_; }
    // The counts of time left the store has not taken yet; the logon works
    // from them.
    UnsavedTimes& unsaved_times() { return seat_.unsaved(); }
    // The store's side of the session: the lease on the account and the
    // time left written.
    SeatSession& seat() { return seat_; }
    AppState& app() { return app_; }

    // Set by the program's shell. Before the logon screen comes back: hide
    // the main window and drop its unsaved edits.
    std::function<void()> hide_main_window;
    std::function<void(const QString& logonName)> on_logged_on;

    // Client mode: the service decides the logons, counts the minutes and
    // times the session out; the program shows what its signals say. Set
    // before the first logon, for the life of the program.
    void use_service(RemoteSession& remote);
    bool client() const { return remote_ != nullptr; }
    // The logon decision for account n: the service's in client mode, the
    // seat's otherwise; the session's values filled either way. A service
    // that cannot be asked is Unreachable.
    LogonAnswer log_on(qint64 n, const QString& password);
    // Starts the countdown of a logon that started one: in client mode the
    // service counts, and its ticks come as signals.
    void start_countdown();
    // Client mode, at the start: a session that the service counts already
    // (the program was restarted) goes on without a logon. True then.
    bool resume();
    // A value of the logged-on account, as the logon read it.
    QString account_value(const QString& name);
    // Before the program ends on purpose: in client mode the service is
    // told to stop watching the session; false, and said, when it refuses.
    bool release_seat();
    // The service's signals.
    void service_Tick(qint64 minutes);
    void service_Warning(const QString& text);
    void service_TimedOut(const QString& action, const QString& message);
    // The service was restarted: this program attaches again; when the
    // service counts no session here any more, or refuses this program, the
    // logon screen comes back.
    void service_Returned();

private:
    // The time-out of the tick; false when a new logon took over while its
    // message was open, so that the tick has nothing more to do.
    bool time_out();
    // The time-out message, when there is one, and once it is closed the
    // time-out's log line; false when a new logon took over meanwhile.
    bool show_timeout(const QString& message);
    // Client mode: tells the service that its time-out has been taken up
    // (the message shown, or the logon screen on its way).
    void tell_timeout_shown();
    bool frmlogon_open() const;
    // A session began (a logon, or a counted one going on): counted in
    // logons_ and told to on_logged_on.
    void logged_on();
    void show_warning();
    // Another seat or an administrator took the lease, or the server has
    // been away longer than the grace: the time-out, as at zero.
    void lease_ended(SeatSession::Hold hold);
    // Closes every window and box of the program but the logon screen; true
    // while some of them have not returned from exec() yet.
    bool close_session_windows();
    void session_window_gone();
    // The lock could not be taken: says why and ends the desktop session,
    // rather than leave a seat that only looks locked.
    void end_unlocked_session();
    // The closing sound of the time accounting's end.
    void play_closing_sound();
    // A sample of the running applications, for the account's log.
    void sample_applications();

    AppState& app_;
    QTimer tim_countdown_;
    AppMonitor monitor_;
    LockScreen lock_;
    SeatSession seat_;
    // Counts the logons, so that a tick can tell whether a new session began
    // while one of its messages was open.
    quint64 logons_ = 0;
    bool warning_open_ = false;
    bool timeout_open_ = false;
    // The closed windows that log_on_again waits for, and whether it waits.
    QList<QPointer<QDialog>> closing_;
    bool logon_due_ = false;
    QTimer close_wait_;
    // Closes the time-out message of a session the service counts.
    QTimer timeout_close_;
    // Client mode: the service, and the values its last logon or state gave.
    RemoteSession* remote_ = nullptr;
    RemoteSession::Values values_;
};

} // namespace zc
