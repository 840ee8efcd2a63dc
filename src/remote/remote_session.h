#pragma once

#include "authority/time_request.h"
#include "bus/bus_names.h"
#include "bus/bus_types.h"
#include "platform/reply.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

namespace zc {

// The service's Session interface, for the logind session this program
// runs in: the logon decision, the countdown and the time-out are the
// service's; its signals tell the program when to show what. The program
// uses the bus (bus_calls.h); tests give their own answers and emit the
// signals themselves.
class RemoteSession : public QObject {
    Q_OBJECT
public:
    using Values = BusValues;
    // The state numbers of Attach and State.
    enum { Locked = bus_state::Locked, Counting = bus_state::Counting };
    struct State {
        int state = Locked;
        Values values; // as a logon gives them; empty while locked
    };
    struct Logon {
        int result = 1; // the numbers of LogonResult
        QString where;  // the seat that uses the account, or the store out of reach
        Values values;
    };

    // This program becomes the client of its session.
    virtual Reply<int> attach() = 0;
    virtual Reply<State> state() = 0;
    virtual Reply<Logon> logon(qint64 account, const QString& password) = 0;
    virtual Reply<bool> logonAsAnotherUser() = 0;
    // The time-out has been taken up: for the machine's actions once its
    // message has been shown (or there was none), for the logon screen at
    // once.
    virtual Reply<bool> timeOutShown() = 0;
    // The program ends on purpose: the service stops watching the session.
    virtual Reply<bool> detach() = 0;
    // The service writes the log files: the application titles new in the
    // session's sample, for the account's log.
    virtual Reply<bool> logApplications(const QStringList& titles) = 0;
    // The seat could not be locked: the global log's line.
    virtual Reply<bool> logUnlockedSeat() = 0;
    // The one folder of every log file the service writes.
    virtual Reply<QString> logFolder() = 0;
    // An administrator's: the log files that lost lines, one sentence each.
    virtual Reply<QStringList> logFailures() = 0;
    // A counted session asks the administrators for more time: the
    // request's number, or the service's sentence why not.
    virtual Reply<qint64> askForTime(qint64 minutes, const QString& reason);
    // An administrator's (the Live interface): the open requests, and the
    // answer to one (minutes given, 0 refuses).
    virtual Reply<QList<TimeRequest>> timeRequests();
    virtual Reply<bool> answerTimeRequest(qint64 number, qint64 minutes);

Q_SIGNALS:
    // A minute counted and stored: the minutes left.
    void tick(qint64 minutes);
    void warning(const QString& text);
    // At zero, after the service ended the time accounting: the time-out
    // action ("3": the logon screen comes back here) and the message to
    // show first (empty for none).
    void timedOut(const QString& action, const QString& message);
    // An administrator's message for the seat.
    void message(const QString& text);
    // To an administrator's seat: a user asked for more time.
    void timeRequested(const zc::TimeRequest& request);
    // To the asking seat: its request was answered.
    void requestAnswered(qint64 number, qint64 asked, qint64 given);
    // The service is on the bus again after it was gone (restarted): it
    // knows this session only from its own state, and this program must
    // attach again.
    void serviceReturned();
};

} // namespace zc
