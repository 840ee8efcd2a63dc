#pragma once

#include "activity/event_log.h"
#include "authority/session_authority.h"
#include "seat_session.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

namespace zc {

struct AppState;

// The decisions of one session at a seat, without a window and without a
// bus: the logon decision over SeatSession, the countdown on a precise timer
// (the time left stored elsewhere adopted, the warning decided, the
// time-out, the minute counted and stored, the lease renewed or lost), and
// the end of the count. The service runs one for each logind session it
// controls; the program on its own runs one on its store. What is the
// runner's own (messages, the machine's actions, the bus) it does on the
// signals.
//
// The log lines of the session's events (logon, time-out, logoff) go to
// app.services.log as they happen.
class SessionEngine : public QObject {
    Q_OBJECT
public:
    // One tick counts as one minute. A coarse timer of 20 s or more is
    // rounded to whole seconds: the timer is a precise one.
    static constexpr int kTickMs = SeatSession::kTickMs;

    explicit SessionEngine(AppState& app, QObject* parent = nullptr);

    AppState& app() { return app_; }
    SeatSession& seat() { return seat_; }
    const SeatSession& seat() const { return seat_; }
    // Whether a logon's time accounting runs (from a LoggedOn logon, or a
    // resumed one, to its end).
    bool loggedOn() const { return loggedOn_; }

    // The logon decision for account n. An earlier logon's count ends
    // first. A logon that may go on (LoggedOn, and UsedUp, which is then
    // refused) writes its log line.
    LogonAnswer log_on(qint64 n, const QString& password);
    // The countdown of a logon that started one begins.
    void start_count();
    // The end of the time accounting (closetime): the count stored, the
    // used-up mark for a count at or below zero, the lease released, no
    // more ticks. Nothing while no logon counts.
    void end_count();
    // A logon made before this process started (the service after a
    // restart), whose values app.session holds already: it counts on.
    void resume();
    // The runner has taken up the time-out it was told of.
    void timeout_shown();
    // No more ticks; the count stays as last stored (the program ends).
    void stop();
    // The time left that an administrator has just stored for the counted
    // account is taken up now, not at the next tick: ticked with the new
    // minutes, and warned when the new figure has passed the warning's
    // minute before the warning came. False when no counted session took a
    // new figure.
    bool adopt_now();
    // An administrator ends the session now: the time-out, as at zero, with
    // the time left kept. False while no logon counts.
    bool end_now();
    // Whether a logon of account n counts here now.
    bool counts(qint64 n) const;
    // Asked when the lease on the account was lost, before the session
    // times out for it: an administrator who ended the session at another
    // seat ended the lease too, and the runner takes up that order first
    // (end_now), so that the session ends by it.
    std::function<void()> before_lost;
    // Before more time is given to account n: a count of it that this
    // session could not store yet is stored first, so that the grant adds
    // to the minute counted last. Empty when nothing is left unstored, else
    // why nothing may be changed now.
    QString store_before_grant(qint64 n);

    // Why the last time-out ended the time accounting, for the runner's
    // line after it.
    enum class Ended { TimeUsedUp, LeaseTaken, StoreAway, ByAdministrator };
    Ended ended() const { return ended_; }

    // The countdown timer, kTickMs, running while a counted logon is.
    QTimer& tick_timer() { return tick_; }
    // One tick: the time left stored elsewhere adopted, the warning decided,
    // the time-out at zero, one minute less and stored, ticked, then the
    // warning. Each signal is sent once the tick's work before it is done,
    // so that a runner may answer it with a box in a nested event loop, in
    // which the next ticks still come (the timer's ticks run from the event
    // queue). A tick whose time-out the runner takes up while it is told
    // (the program on its own, whose time-out message and logon screen run
    // inside the signal) goes on with the session current then: its minute
    // counted and ticked. Otherwise the tick that times out ends there.
    void tick_Timer();

Q_SIGNALS:
    void ticked(qint64 minutes);
    void warning(const QString& text);
    // The time accounting has ended: the action and the message.
    void timedOut(const QString& action, const QString& message);
    void leaseLost(const QString& why);
    // The lease was renewed (every SeatSession::kRenewMs): the stored time
    // left has been looked at, and the runner looks at the seat's orders.
    void renewed();

private:
    void time_out();
    void lose_lease(SeatSession::Hold hold);
    // The stored time left taken up; whether the warning's minute was passed
    // by it, before the warning came.
    bool adopt_stored();
    void log(EventKind kind);

    AppState& app_;
    SeatSession seat_;
    QTimer tick_;
    bool loggedOn_ = false;
    // Counts the logons, so that a tick can tell whether a new one began
    // while it told its signals.
    quint64 logons_ = 0;
    bool takenUp_ = false; // the last time-out has been taken up
    Ended ended_ = Ended::TimeUsedUp;
};

} // namespace zc
