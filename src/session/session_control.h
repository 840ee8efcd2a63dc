#pragma once

#include "activity/app_monitor.h"
#include "session/lock_screen.h"

#include <QObject>
#include <QTimer>

#include <functional>

namespace zc {

struct AppState;

// The session's time accounting: the logon screen over the lock screen, the
// minute countdown with its warning and time-out, and the time-out action.
class SessionControl : public QObject {
    Q_OBJECT
public:
    // One tick counts as one minute.
    static constexpr int kTickMs = 65335;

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

    // The one application monitor of the process.
    AppMonitor& monitor() { return monitor_; }
    LockScreen& lock_screen() { return lock_; }
    AppState& app() { return app_; }

    // Set by the program's shell.
    std::function<void()> hide_main_window;
    std::function<void(const QString& logonName)> on_logged_on;

private:
    // The time-out of the tick; false when a new logon took over while its
    // message was open, so that the tick has nothing more to do.
    bool time_out();
    void show_warning();
    // Stores the count just lowered, for a counted session of a user.
    void store_countdown();
    bool counted() const;
    // The lock could not be taken: says why and ends the desktop session,
    // rather than leave a seat that only looks locked.
    void end_unlocked_session();

    AppState& app_;
    QTimer tim_countdown_;
    AppMonitor monitor_;
    LockScreen lock_;
    // Counts the logons, so that a tick can tell whether a new session began
    // while one of its messages was open.
    quint64 logons_ = 0;
    bool warning_open_ = false;
    bool timeout_open_ = false;
};

} // namespace zc
