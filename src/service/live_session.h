#pragma once

#include "control/session_engine.h"
#include "state/app_state.h"
#include "state_file.h"

#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariantMap>

#include <functional>

class QDBusPendingCallWatcher;

namespace zc {

class ControlService;

// One logind session the service knows: its logon and countdown (the
// engine the program on its own runs too, over the service's store and
// clock), its client on the bus with the pings and the grace, the
// time-out's actions through logind, and the timers that end the desktop
// session when the rules say so.
class LiveSession : public QObject {
    Q_OBJECT
public:
    LiveSession(ControlService& service, const QString& id);
    ~LiveSession() override;

    const QString& id() const { return id_; }
    AppState& app() { return app_; }
    SessionEngine& engine() { return engine_; }
    bool loggedOn() const { return engine_.loggedOn(); }
    // Administrator rights in this session: an administrator logged on.
    bool administrator() const { return engine_.loggedOn() && app_.isAdministrator(); }
    // The unique name of the client, empty without one (or while it is away).
    const QString& client() const { return client_; }
    // Whether a call from the bus name comes from the session's client.
    bool from_client(const QString& sender) const {
        return !client_.isEmpty() && sender == client_;
    }
    // The client that left the bus last, empty when none did.
    const QString& formerClient() const { return formerClient_; }
    bool controlled() const { return controlled_; }

    // The caller becomes the client; a session that attached once is
    // controlled. The service lets only a session without a client on the
    // bus take a new one.
    void attach(const QString& client);
    // The tray's Close: no client watched until the next attach.
    void detach();
    // The client has left the bus, seen before the watch said so.
    void client_gone();
    // A controlled session must attach a client within the start time.
    void expect_client();
    // After a successful logon decision (engine().log_on): the session
    // counts.
    void logged_on();
    // The end of the logon's time accounting (closetime), rights dropped:
    // the seat is back at the logon screen.
    void log_off();
    // The client has shown the time-out message.
    void timeout_shown();
    // The logind session has gone: its time accounting ends.
    void removed();
    // An administrator ends the logon now (why: who ended it, and from
    // where, for the log's line): the seat's time-out action. False while
    // nobody is logged on.
    bool end_by(const QString& why);
    // The account's time left was changed: a counted session shows the new
    // figure now (SessionEngine::adopt_now). False when it counts none.
    bool time_changed();
    // An administrator's message, to the client. False without a client.
    bool message(const QString& text);
    // When the logon that counts began (the service's clock); invalid while
    // nobody is logged on.
    const QDateTime& since() const { return since_; }

    // A logon whose answer is held back for delayMs: decide runs then and
    // sends it. The session ending, or the caller leaving the bus, refuses
    // it at once instead. While it is held the client waits in its call and
    // may not answer pings: its silence is not held against it.
    void hold_logon(const QDBusMessage& call, int delayMs, std::function<void()> decide);
    bool logonHeld() const { return held_.isActive(); }

    // The Session interface's properties of a session by name (LogonState,
    // Counted, MinutesLeft); of a session the service does not know (null):
    // locked.
    static QVariantMap properties(const LiveSession* s);

    StoredSession stored() const;
    void restore(const StoredSession& s);

private:
    // The engine's signals: to the client, with the state saved.
    void ticked(qint64 minutes);
    void timed_out(const QString& action, const QString& message);
    void perform(QString action);
    void end_desktop_session(const QString& why);
    void refuse_held_logon(const char* error, const QString& why);
    // After the last line of the logon's end: the line that says why.
    void ended(const QString& why);
    // Asks the client for a sign of life (org.freedesktop.DBus.Peer.Ping),
    // without waiting for it; one ping at a time.
    void ping();
    void client_silent();
    // PropertiesChanged to the client, with the properties that changed
    // since it last heard of them.
    void announce();

    ControlService& service_;
    QString id_;
    AppState app_;
    SessionEngine engine_;
    bool controlled_ = false;
    QString client_;
    QString formerClient_;
    QDBusServiceWatcher watcher_;
    QTimer clientGrace_; // the client gone: the session ends when it runs out
    QTimer ping_;        // asks the client for a sign of life
    QTimer silence_;     // from the first ping not answered: ends the session
    QPointer<QDBusPendingCallWatcher> pendingPing_;
    QString pingError_; // why the last ping failed, for the journal
    QTimer held_;       // a held-back logon's answer waits for it
    QDBusMessage heldCall_;
    std::function<void()> decide_;
    QTimer sessionStart_; // a new controlled session waits for its first client
    QTimer actionWait_;   // the time-out action waits for its message
    QTimer terminateWait_;
    QString pendingAction_;
    QDateTime since_;
    QString endedBy_; // who ends the logon now, for its line
    // Why the desktop session is being ended, for the line of a logon that
    // ends with it; empty when the session ends on its own (a log off).
    QString ending_;
    // The properties as the client last knew them: from its Attach on, it
    // is told of each change.
    QVariantMap announced_;
};

} // namespace zc
