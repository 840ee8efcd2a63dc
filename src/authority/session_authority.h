#pragma once

#include "platform/reply.h"
#include "time_request.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <optional>

namespace zc {

// The answers of a logon decision, in the numbers the service's Logon call
// gives them. Locked: too many wrong passwords were given for the account,
// and the password was not checked.
enum class LogonResult { LoggedOn, WrongPassword, Expired, UsedUp, InUse, Unreachable, Locked };

// The session's values by SessionState's field names ("session_user",
// "timeleft", ..., "countdown", "countdown_started" as "0"/"1"), with the
// logged-on account's personal message ("ckmessage", "dmessage"), as the
// logon reads them.
using SessionValues = QMap<QString, QString>;

// The decision on one logon.
struct LogonAnswer {
    LogonResult result = LogonResult::WrongPassword;
    // InUse: the seat where the account is in use; Unreachable: the store
    // that cannot be reached.
    QString where;
    int lockedMinutes = 0; // Locked: how long the lock still holds
    // WrongPassword: why no password could be checked (the cryptography
    // missing), empty when the password was checked and is wrong.
    QString passwordFailure;
    // Every result but WrongPassword: the session's values.
    SessionValues values;
};

// The authority over the logged-on session of this seat: it decides the
// logons, counts the minutes, stores them and times the session out; the
// program shows what its signals say and asks it for the rest. There are two:
// the decisions run in this process on the program's own store
// (LocalSessionAuthority), or the service decides and this program is its
// client (ServiceSessionAuthority). Which one, main() decides once.
//
// Each call returns its value or why there is none (the service away or
// refusing, a machine action refused); a caller never takes a failure for an
// answer.
class SessionAuthority : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The logon decision for account n with the password typed.
    virtual Reply<LogonAnswer> logOn(qint64 account, const QString& password) = 0;
    // The logon screen is done with a logon that started a countdown: the
    // minutes count from now.
    virtual Reply<bool> startCounting() = 0;
    // At the program's start: the values of a session that is counted
    // already (the program was restarted under a session the service
    // counts), or nothing when the seat waits for a logon.
    virtual Reply<std::optional<SessionValues>> resume() = 0;
    // The end of the logon's time accounting ("Logon as another user", and
    // before the next logon): the time left stored, the lease released, no
    // more ticks.
    virtual Reply<bool> endCount() = 0;
    // A time-out has been taken up: for the machine's actions "0" to "2"
    // once its message has been shown (they run now), for the logon screen
    // "3" at once. The reason when the action cannot be asked for.
    virtual Reply<bool> timeOutShown() = 0;
    // The program ends on purpose: the authority stops counting this seat.
    // The reason when it refuses (the service lets only an administrator).
    virtual Reply<bool> releaseSeat() = 0;
    // What keeps the seat from working as it should, for the logon screen
    // (a store that cannot be written, the service away); empty while
    // nothing does.
    virtual QString trouble() const = 0;

    // Requests for more time, which reach the administrators through the
    // service only: the program on its own has nobody to ask, and refuses
    // them with a sentence that says so.
    virtual bool takesTimeRequests() const { return false; }
    // The user of a counted session asks for more minutes, with a reason
    // of one line (may be empty): the request's number, or why it cannot
    // be asked (one open at a time, three a logon, a session that is not
    // counted).
    virtual Reply<qint64> askForTime(qint64 minutes, const QString& reason);
    // An administrator's: the requests open now, and the answer to one
    // (the minutes given, 0 refuses it).
    virtual Reply<QList<TimeRequest>> timeRequests();
    virtual Reply<bool> answerTimeRequest(qint64 number, qint64 minutes);

Q_SIGNALS:
    // A minute counted and stored: the minutes left.
    void tick(qint64 minutes);
    // The warning's minute has come: its text.
    void warning(const QString& text);
    // At zero, or when the lease on the account is lost, after the time
    // accounting has ended: the time-out action as stored ("0" to "3", or
    // what else is stored) and the message to show first (empty for none).
    // The program answers with timeOutShown().
    void timedOut(const QString& action, const QString& message);
    // Another seat or an administrator took the lease on the account, or a
    // store on a server has been away longer than the grace: why. The
    // time-out follows.
    void leaseLost(const QString& why);
    // An administrator's message for this seat (seat_message.h), to be
    // shown as the warning is.
    void message(const QString& text);
    // The service is back after it was gone (restarted), and this program
    // its client again: whether it still counts the session logged on here
    // (false, with the reason, when it refuses this program).
    void serviceBack(bool loggedOn, const QString& refusal);
    // An administrator's seat: a user asked for more time.
    void timeRequested(const zc::TimeRequest& request);
    // The asking seat: its request was answered, given of the asked
    // minutes (0 refused).
    void timeRequestAnswered(qint64 asked, qint64 given);
};

} // namespace zc
