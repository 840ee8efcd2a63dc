#pragma once

#include "authority/session_authority.h"
#include "storage/leases.h"
#include "storage/store_backend.h"
#include "store/unsaved_times.h"

#include <QDateTime>
#include <QString>
#include <QTimer>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace zc {

struct AppState;
class SettingsStore;
class StoreWorker;

// The store's side of a session at this seat, without a window: the logon's
// reads and the lease on the account, taken in one transaction; the lease's
// renewal; the minute counted down and written while the lease is still
// this seat's own; the time left that someone else stored; and the grace
// for a store on a server that cannot be reached, which runs on the seat's
// own monotonic clock (a timer of its own ends the session when it is over,
// whatever else the seat is doing).
//
// On a store on a server, the work of the timers (the tick's write, the
// renewal, the kept counts' writes and the releases) may run apart, on a
// thread with a connection of its own (work_apart): the calls then return
// at once with what the seat knows, and the answers are taken in later, in
// the order the work was given; the grace timer ends a session whose
// server stalls by the grace, whatever the call under way is waiting for.
// The logon and resume() stay on the caller's thread.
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
    ~SeatSession();
    SeatSession(const SeatSession&) = delete;
    SeatSession& operator=(const SeatSession&) = delete;

    // From now on the timers' store work runs on a thread of its own, over
    // the connection connect opens there (StoreBackend::connector()).
    // Nothing changes for an empty connect (a store file).
    void work_apart(StoreBackend::Connector connect);
    // Whether store work given to the thread is under way or waits for it.
    bool busy() const { return outstanding_ || !waiting_.empty(); }
    bool apart() const { return worker_ != nullptr; }
    // The time left the last answer read back (apart).
    const QString& read_back() const { return seen_; }
    // Told when an answer of the work done apart has been taken in.
    std::function<void()> on_answer;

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
    // What the last answer said (what the last call returned, where the
    // work is done on the caller's thread).
    Hold last_hold() const { return last_; }
    // At the start of a tick of a counted session: the time left that the
    // store holds, when it is not what this seat last wrote (an
    // administrator's reset or change), becomes the countdown. A used-up
    // mark makes it 0; an unlimited "0" waits for the next logon. With the
    // work done apart, the store is not asked: the time left the last
    // answer read counts (every write and, in a counted session, every
    // renewal reads it back).
    void adopt_stored_timeleft();
    // The same for a time left read just now (an administrator's change
    // made through this process).
    void adopt_timeleft(const QString& stored);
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
    bool settled() const {
        return !holding() && !busy() && ledger_.unsaved.empty() && ledger_.unreleased.empty();
    }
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
    const UnsavedTimes& unsaved() const { return ledger_.unsaved; }
    // Writes the kept counts (those of a lease another seat took since are
    // charged all the same), and releases the leases that only waited for
    // that. Apart, after the work given before it.
    void retry_kept();

    // A kept count and the lease it waits to release (0: none), for a
    // state that outlives the process (the service's state folder).
    struct Kept {
        qint64 account = 0;
        QString text;   // the true count
        QString stored; // what the store held when its write first failed
        qint64 lease = 0;
    };
    // What is still to be written or released, as the last answer left it.
    std::vector<Kept> kept() const;
    // Takes such a list up again (after a restart): it is written at the
    // renewals, which run until it all went.
    void keep(const std::vector<Kept>& kept);
    // Whether a counted session runs: a user's, with a countdown.
    bool counted() const;
    // How long the session goes on without the server: the grace, and
    // always shorter than the lease time less one renewal, so that the
    // lease lives until the session has stopped counting.
    qint64 grace_ms() const;

    // What the store work needs and changes, handed to the thread that does
    // it and back.
    struct Ledger {
        UnsavedTimes unsaved;
        // Leases whose end could not be stored, by account: their kept
        // counts are still written while the lease is this seat's own.
        std::map<qint64, qint64> unreleased;
        QString written; // the time left this seat last stored or read at the logon
    };
    // The session as the store work sees it, taken as the work begins.
    struct Facts {
        qint64 account = 0;
        qint64 lease = 0; // 0 while the seat holds none
        int leaseSeconds = kLeaseSeconds;
        bool shared = false;
        bool readBack = false; // a renewal reads the time left back too
    };
    struct Answer {
        Leases::Held held = Leases::Held::Unknown;
        std::optional<QString> stored; // the time left the store holds now
        bool heard = false;            // the server answered
    };
    using Work = std::function<Answer(SettingsStore* store, Ledger& ledger, const Facts& facts)>;

private:
    Leases& leases() const;
    Hold away() const;
    // What the seat knows without asking the store.
    Hold known() const;
    // The server answered: the grace starts again.
    void heard();
    Facts facts() const;
    // Runs work over the ledger, then apply with its answer (here: the hold
    // apply gives; apart: known(), and apply's Lost or GraceOver told to
    // on_lost when the answer comes).
    using Apply = std::function<Hold(const Facts&, const Answer&)>;
    Hold submit(Work work, Apply apply);
    Hold submit(Work work, const Facts& fixed, Apply apply);
    // step runs now, or once the work given before it has been answered.
    void when_idle(std::function<void()> step);
    // The answer of the tick's write: the lease lost, or the time left the
    // store holds taken up.
    Hold took_write(const Facts& f, const QString& text, const Answer& a);
    Hold took_renewal(const Facts& f, const Answer& a);
    bool same_session(const Facts& f) const;

    AppState& app_;
    Ledger ledger_;
    QTimer renewal_;
    QTimer grace_;
    QString seen_;       // the time left the last answer read, for the tick's adoption
    qint64 contact_ = 0; // when the server last answered, by the monotonic clock
    int leaseSeconds_ = kLeaseSeconds;
    int graceTicks_ = kGraceTicks;
    Hold last_ = Hold::Held;
    bool outstanding_ = false;                  // work is under way apart
    std::deque<std::function<void()>> waiting_; // steps waiting for its answer
    std::unique_ptr<StoreWorker> worker_;       // last: goes first, with its answers
};

// The messages of a logon refused for a store on a server.
QString in_use_text(const QString& logonName, const QString& seat);
QString unreachable_text(const QString& location);
QString locked_text(const QString& logonName, int minutes);

} // namespace zc
