#pragma once

#include "authority/session_authority.h"
#include "storage/leases.h"
#include "store/unsaved_times.h"

#include <QDateTime>
#include <QString>
#include <QTimer>

#include <functional>
#include <map>

namespace zc {

struct AppState;

// The store's side of a session at this seat, without a window: the logon's
// reads and the lease on the account, taken in one transaction; the lease's
// renewal; the minute counted down and written while the lease is still
// this seat's own; the time left that someone else stored; and the grace
// for a store on a server that cannot be reached, which runs on the seat's
// own monotonic clock (a timer of its own ends the session when it is over,
// whatever else the seat is doing).
class SeatSession {
public:
    // One tick of the countdown counts as one minute.
    static constexpr int kTickMs = 65335;
    // The lease is renewed this often, whatever the countdown does.
    static constexpr int kRenewMs = 20000;
    // Unless the store says otherwise: a lease lives this long unrenewed,
    // and a session goes on this many ticks without the server.
    static constexpr int kLeaseSeconds = 180;
    static constexpr int kGraceTicks = 2;

    explicit SeatSession(AppState& app);

    // Never Locked: that comes from the service's count of wrong
    // passwords.
    struct LogonOutcome {
        LogonResult result = LogonResult::WrongPassword;
        QString seat; // InUse: where the account is in use
        // The account's personal message, once the password is right.
        QString ckmessage, dmessage;
    };
    // The logon's store work for account n: the account number and its
    // logon name, then the password, the account's and the global values
    // into app.session, and for a logon that may go on the lease, all in one
    // transaction. Only LoggedOn holds a lease, and sets the countdown of a
    // counted session; UsedUp holds the values of a logon that is then
    // refused.
    LogonOutcome log_on(qint64 n, const QString& password);

    // Takes up again a session that logged on before this process started
    // (the service after a restart): app.session holds its values already;
    // the lease on account n is taken again and the time left the store
    // holds now counts as the last written.
    void resume(qint64 n);

    enum class Hold {
        Held,      // the lease is the seat's own (or the store is the machine's own)
        Away,      // the server cannot be reached, within the grace
        Lost,      // another seat or an administrator took the lease: never written again
        GraceOver, // the server has been away longer than the grace
    };
    // At the start of a tick of a counted session: the time left that the
    // store holds, when it is not what this seat last wrote (an
    // administrator's reset or change), becomes the countdown. A used-up
    // mark makes it 0; an unlimited "0" waits for the next logon.
    void adopt_stored_timeleft();
    // One minute less, stored for a counted session, and the counts kept
    // before written where the store takes them.
    Hold count_minute();
    // Stores text as the session account's time left while the lease is
    // this seat's own, or keeps it while the store cannot take it: the
    // minutes counted since the last write are subtracted from the stored
    // value in the transaction that reads it (charged_timeleft), and a
    // stored value that differs from text becomes the countdown, as at
    // adopt_stored_timeleft.
    Hold store_timeleft(const QString& text);
    // The end of the time accounting (closetime): the count stored, the
    // used-up mark for a count at or below zero, and the lease released.
    void close();
    // The renewal timer (every kRenewMs): the lease renewed while the
    // session holds it, on_lost told of a lease lost or a grace over; after
    // the session, the counts of leases not released yet written where the
    // lease is still this seat's own, until none is left (Held then).
    Hold renewal_Timer();
    // Renews the session's lease.
    Hold renew();
    // Told after each renewal of the timer that found the lease still this
    // seat's own: the seat looks at what the store holds for it.
    std::function<void()> on_renewed;
    // Whether nothing is left to write or release after the session: no
    // count kept, no lease waiting for its release.
    bool settled() const { return !holding() && unsaved_.empty() && unreleased_.empty(); }
    // Told when the renewals after a session have written and released
    // all that was left (settled() then).
    std::function<void()> on_settled;
    QTimer& renewal() { return renewal_; }
    // The grace timer, started at every answer of the server while the
    // session holds a lease on a shared store, to run out with the grace:
    // on_lost is told of a grace over then (GraceOver); Away while the grace
    // lasts (the timer starts again for what is left of it), Held when the
    // server answered in the meantime.
    Hold grace_Timer();
    QTimer& grace() { return grace_; }
    std::function<void(Hold)> on_lost;

    // Whether this seat holds the lease on the session's account.
    bool holding() const;
    // Counts of time left the store has not taken yet; the logon works from
    // them.
    UnsavedTimes& unsaved() { return unsaved_; }
    const UnsavedTimes& unsaved() const { return unsaved_; }
    // Writes the kept counts (those of a lease another seat took since are
    // charged all the same), and releases the leases that only waited for
    // that.
    void retry_kept();
    // Whether a counted session runs: a user's, with a countdown.
    bool counted() const;
    // How long the session goes on without the server: the grace, and
    // always shorter than the lease time less one renewal, so that the
    // lease lives until the session has stopped counting.
    qint64 grace_ms() const;

private:
    Leases& leases() const;
    UnsavedTimes::Sharing sharing() const;
    Hold away();
    // The server answered: the grace starts again.
    void heard();
    Leases::Held permission(qint64 account);

    AppState& app_;
    UnsavedTimes unsaved_;
    QTimer renewal_;
    QTimer grace_;
    QString written_;    // the time left this seat last stored or read at the logon
    qint64 contact_ = 0; // when the server last answered, by the monotonic clock
    int leaseSeconds_ = kLeaseSeconds;
    int graceTicks_ = kGraceTicks;
    // Leases whose end could not be stored, by account: their kept counts
    // are still written while the lease is this seat's own.
    std::map<qint64, qint64> unreleased_;
};

// The messages of a logon refused for a store on a server.
QString in_use_text(const QString& logonName, const QString& seat);
QString unreachable_text(const QString& location);
QString locked_text(const QString& logonName, int minutes);

} // namespace zc
