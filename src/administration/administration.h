#pragma once

#include "platform/reply.h"
#include "storage/leases.h"
#include "store/store_values.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

// What the administration does with the accounts and the global settings,
// as one interface with two implementations: the engine on a store of this
// process (accounts/account_engine.h), and the client of the service, which
// runs that same engine (remote/remote_administration.h). The windows know
// only this interface; main() chooses the implementation once.
namespace zc {

// Numbers of the program's own errors in an error report. Lower numbers are
// the system's error numbers (errno) of a failed file operation.
namespace error_number {
inline constexpr int StoreBusy = 1001;   // the store would not start a transaction
inline constexpr int StoreWrite = 1002;  // a value could not be written
inline constexpr int StoreCommit = 1003; // the writes could not be made lasting
inline constexpr int NoRandom = 1005;    // no random bytes for a password record
} // namespace error_number

// A stored value as it travels between the store and the windows: the text
// of its field up to the first NUL, never padded, or missing. A value that
// reads as missing (the field's kFieldSize spaces) stays missing; "05"
// stays "05".
struct StoredText {
    QString text;
    bool missing = true;

    // From a value as SettingsStore::value() reads it.
    static StoredText of(const QString& cleaned);
    // Back to that form: the text, or kFieldSize spaces for a missing value,
    // so that every rule of the store's readers holds as it does on the
    // store itself.
    QString cleaned() const;
    bool operator==(const StoredText&) const = default;
};

// Values by their names in the store (store_values.h); a name that is not
// there reads as missing.
using StoredValues = QMap<QString, StoredText>;
inline QString cleaned(const StoredValues& values, const QString& name) {
    return values.value(name).cleaned();
}

// The accounts 1 .. count, with the values asked for of each.
struct AccountTable {
    QStringList columns;
    qint64 count = 0;
    // Account n's value columns[c] at (n - 1) * columns.size() + c.
    QList<StoredText> values;

    const StoredText& at(qint64 n, qsizetype column) const {
        return values[(n - 1) * columns.size() + column];
    }
};

// One account, without its password record.
struct AccountValues {
    qint64 count = 0;      // the count of accounts when it was read
    StoredValues values;   // every value of user_values() but "password"
    bool password = false; // whether a password record is stored (not empty)
    // The account's version as the values were read (platform/versions.h):
    // a change made from them gives it back, and is refused once another
    // change has counted it up.
    qint64 version = 0;
};

// The values of one account as the user editor saves them: every field is
// the text stored for the value of the same name. The password record is
// the engine's: a new account gets one made from the typed password, a
// saved one keeps its own.
struct AccountRecord {
    QString real_name;
    QString logid;
    QString winid;
    QString rights;
    QString timelimit;
    // Nothing: the time left stored stays as it is, for a form that did not
    // change it (the seat that counts the account writes it meanwhile).
    std::optional<QString> timeleft;
    QString notes;
    QString lonoff;
    QString lname;
    QString apps;
    QString clogs;
    QString ckmessage;
    QString dmessage;
    QString wavof;
    QString wavfilename;
    QString used;
};

// A new account: its number, and its version as the addition left it.
struct Added {
    qint64 number = 0;
    qint64 version = 0;
};

// What a deletion leaves to say.
struct Deleted {
    qint64 count = 0; // accounts after it
    // The scratch file, which holds password records, could not be removed:
    // why, and the system's error number. Empty when it was.
    QString leftover;
    int leftoverNumber = 0;
};

// A change's id, made by whoever asks for the change, so that a change whose
// answer was lost can be asked about (Administration::changeKept).
using ChangeId = QString;
ChangeId new_change_id();

// A change's answer as text, as the ledger of changes keeps it, and back:
// what a caller whose answer was lost gets when its change was stored.
QString change_result(bool done);
QString change_result(qint64 number);
QString change_result(const QString& text);
QString change_result(const Deleted& deleted);
QString change_result(const Added& added);
template <typename T> T change_value(const QString& result);
template <> bool change_value<bool>(const QString& result);
template <> qint64 change_value<qint64>(const QString& result);
template <> QString change_value<QString>(const QString& result);
template <> Deleted change_value<Deleted>(const QString& result);
template <> Added change_value<Added>(const QString& result);

// An account logged on at a seat, as the live administration lists it.
struct SessionInUse {
    qint64 account = 0;
    QString logonId;
    // Where it is logged on; in a change of the sessions, empty when the
    // account is no longer logged on anywhere.
    QString seat;
    bool counted = false;   // whether its minutes are counted
    qint64 minutesLeft = 0; // while counted
    bool operator==(const SessionInUse&) const = default;
};

// More time given: the time left stored after it (-1 used up), and the seat
// whose session counts the account and shows the new figure (empty when no
// session counts it).
struct Granted {
    qint64 timeLeft = 0;
    QString seat;
};

// Tells of the live sessions as they change (a logon, a minute counted, a
// grant, an end), once Administration::watchSessions() has started it: the
// account's row as it stands now.
class SessionWatch : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void changed(const SessionInUse& session);
};

enum class Kept { No, Yes, Unknown };
struct ChangeOutcome {
    Kept kept = Kept::No;
    // What the change answered, as text (a new account's number ...).
    QString result;
};

class Administration {
public:
    virtual ~Administration() = default;

    // Where the accounts are kept, for messages: the store, or the service.
    virtual QString location() const = 0;
    // Lets go of memory held only to answer faster, for a process that
    // waits now.
    virtual void releaseMemory() {}

    // For anyone. The count of accounts, "Number" as every reader takes it
    // (store/users_count.h).
    virtual Reply<qint64> count() = 0;
    // The logon ids of accounts 1 .. count, in that order: the only values
    // of other accounts a caller who is not an administrator gets. A count
    // never written is started at 0.
    virtual Reply<QList<StoredText>> logonIds() = 0;
    // Whether the change with this id was stored: Unknown when its store
    // work was under way when the service stopped.
    virtual Reply<ChangeOutcome> changeKept(const ChangeId& id) = 0;

    // For administrators. Each call is one store transaction; every change
    // is all or nothing. A change of an account made from its values as
    // account() read them names their version, and is refused (stale) once
    // another change has counted that version up.
    //
    // The accounts with the values columns (names of user_values(), never
    // "password"). A count never written is started at 0.
    virtual Reply<AccountTable> accounts(const QStringList& columns) = 0;
    virtual Reply<AccountValues> account(qint64 n) = 0;
    // A new account under the next number, taken in the transaction that
    // writes it (additions and deletions elsewhere wait for it), with a
    // password record made from password and today as its last reset; its
    // number. again: an earlier add of the same editor, written once more
    // in the same way unless the account changed since. The record needs
    // its time left.
    virtual Reply<Added> add(const ChangeId& id, const AccountRecord& record,
                             const QString& password, const Added& again = {}) = 0;
    // Rewrites every value of account n from record (its time left only
    // when the record has one); its password record, its last reset and the
    // count stay. The account's new version.
    virtual Reply<qint64> save(const ChangeId& id, qint64 n, qint64 version,
                               const AccountRecord& record) = 0;
    // Deletes account n: the accounts above it move down by one, through a
    // scratch file in the engine's own folder, refused while another seat
    // holds account n or one above it.
    virtual Reply<Deleted> remove(const ChangeId& id, qint64 n, qint64 version) = 0;
    // Reset Date: "lastres" is today. The account's new version.
    virtual Reply<qint64> resetDate(const ChangeId& id, qint64 n, qint64 version) = 0;
    // Reset Time: "timeleft" is minutes. The account's new version.
    virtual Reply<qint64> resetTime(const ChangeId& id, qint64 n, qint64 version,
                                    qint64 minutes) = 0;
    // Whether password is account n's password. The record never leaves
    // the engine.
    virtual Reply<bool> verifyPassword(qint64 n, const QString& password) = 0;
    // A new record made from password, stored as account n's.
    virtual Reply<bool> setPassword(const ChangeId& id, qint64 n, const QString& password) = 0;
    // The global values of first_run_values().
    virtual Reply<StoredValues> settings() = 0;
    // The first-run values, written when "autorun" is still missing or
    // empty; false when it was not (nothing written then).
    virtual Reply<bool> writeFirstRunSettings(const ChangeId& id) = 0;
    // The settings window's Apply: global values of first_run_values().
    virtual Reply<bool> applySettings(const ChangeId& id, const QList<NamedText>& values) = 0;
    // The live lease another seat holds on account n; nothing when there is
    // none or the store is one machine's.
    virtual Reply<std::optional<Leases::Holder>> leaseElsewhere(qint64 n) = 0;
    // Ends the lease numbered number on account n, when it is still the one
    // there: that seat can no longer count or save the account's time.
    virtual Reply<bool> endLease(const ChangeId& id, qint64 n, qint64 number) = 0;

    // The live administration, for administrators: each takes effect at
    // once. Every account logged on, at which seat, with its minutes left.
    virtual Reply<QList<SessionInUse>> liveSessions() = 0;
    // Adds minutes to account n's time left, or takes them away (a negative
    // number): a result of 0 or less leaves it used up (-1), a used-up
    // account given N has N. Refused with "the account has unlimited time".
    // The session that counts it shows the new figure now.
    virtual Reply<Granted> addTime(qint64 n, qint64 minutes) = 0;
    // Ends the session of account n now, with its seat's time-out action;
    // the seat where it was.
    virtual Reply<QString> endSession(qint64 n) = 0;
    // A message box at the seat where account n is logged on (plain text,
    // seat_message.h's rules); the seat.
    virtual Reply<QString> sendMessage(qint64 n, const QString& text) = 0;
    // From now on sessionWatch() tells of each change of the live sessions.
    virtual Reply<bool> watchSessions() = 0;
    SessionWatch& sessionWatch() { return watch_; }

protected:
    // For the implementations: a change of a live session.
    void tell_session(const SessionInUse& session) { Q_EMIT watch_.changed(session); }

private:
    SessionWatch watch_;
};

// The session's own account after a deletion of account n: it moved down
// with the accounts above n; on account n itself it no longer holds a
// lease.
struct SessionState;
void follow_deletion(SessionState& session, qint64 n);

} // namespace zc
