#pragma once

#include "control/seat_session.h"
#include "state/app_state.h"
#include "state_file.h"

#include <QDBusServiceWatcher>
#include <QObject>
#include <QString>
#include <QTimer>

namespace zc {

class ControlService;

// One logind session the service knows: its own logon state and countdown
// over the service's store and clock, its client on the bus, and the
// timers that end the desktop session when the rules say so.
class LiveSession : public QObject {
    Q_OBJECT
public:
    LiveSession(ControlService& service, const QString& id);
    ~LiveSession() override;

    const QString& id() const { return id_; }
    AppState& app() { return app_; }
    SeatSession& seat() { return seat_; }
    bool loggedOn() const { return loggedOn_; }
    // Administrator rights in this session: an administrator logged on.
    bool administrator() const { return loggedOn_ && app_.isAdministrator(); }
    // The unique name of the client, empty without one (or while it is away).
    const QString& client() const { return client_; }
    bool controlled() const { return controlled_; }

    // The latest Attach wins; a session that attached once is controlled.
    void attach(const QString& client);
    // The tray's Close: no client watched until the next attach.
    void detach();
    // A controlled session must attach a client within the start time.
    void expect_client();
    // After a successful logon decision: the session counts.
    void logged_on();
    // The end of the logon's time accounting (closetime), rights dropped:
    // the seat is back at the logon screen.
    void log_off();
    // The client has shown the time-out message.
    void timeout_shown();
    // The logind session has gone: its time accounting ends.
    void removed();

    // A logon held back after wrong passwords is still to be decided.
    bool logonPending = false;

    StoredSession stored() const;
    void restore(const StoredSession& s);

    // One tick of the countdown.
    void tick();

private:
    // The time accounting of a logon ends: closetime, and no more ticks.
    void end_count();
    void time_out();
    void perform(QString action);
    void end_desktop_session(const QString& why);
    void client_gone();

    ControlService& service_;
    QString id_;
    AppState app_;
    SeatSession seat_;
    bool loggedOn_ = false;
    bool controlled_ = false;
    QString client_;
    QDBusServiceWatcher watcher_;
    QTimer tick_;
    QTimer clientGrace_;  // the client gone: the session ends when it runs out
    QTimer sessionStart_; // a new controlled session waits for its first client
    QTimer actionWait_;   // the time-out action waits for its message
    QTimer terminateWait_;
    QString pendingAction_;
};

} // namespace zc
