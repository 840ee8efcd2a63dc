#pragma once

#include "storage/leases.h"

#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace zc {

class SettingsStore;

// What an account's time left becomes when a seat counted it down from
// known to text and the store holds now: the minutes counted (known less
// text, a used-up text counting as 0) subtracted from what the store holds,
// so that a change someone else stored in the meantime stands and the
// minutes are charged all the same. A result of 0 or less is "-1", used up;
// an unlimited "0" and a used-up value are never subtracted from. A value
// that reads as missing (or could not be read) takes text as it is.
QString charged_timeleft(const QString& now, const QString& known, const QString& text);

// The time left of accounts whose write the store refused (a full disk, a
// lock another program holds, a server out of reach). Each account's true
// count is kept here until the store takes it, so that the session can work
// from it: a failed write never gives time back, and on a store that seats
// share the minutes counted meanwhile are charged when it arrives.
class UnsavedTimes {
public:
    // How a count reaches the store. A store that seats share has the
    // minutes charged (charged_timeleft); a store of one machine takes the
    // count as it is, and a kept count that someone else's change overtook
    // (an administrator's reset) is forgotten: the newer value stands.
    enum class Sharing { OneMachine, Shared };

    // Stores the account's count, inside the caller's transaction: this seat
    // counted it down from known (what the store held at its last write) to
    // text, counted from the count kept for the account when there is one.
    // ours: the seat still holds the account's lease, so that a value equal
    // to the kept count was its own earlier write, whose answer never came.
    // The value the store holds then, or nothing when the store refused it.
    // The kept count stays until forget().
    std::optional<QString> write(SettingsStore& store, qint64 account, const QString& known,
                                 const QString& text, bool ours, Sharing sharing);
    // Writes every kept count again, each in a transaction of its own, and
    // forgets those the store takes. Stops at the first refusal. Returns
    // whether nothing is kept any more. mayWrite, when given, is asked about
    // each account in the transaction of its write: Ours writes, Lost
    // charges the minutes all the same on a shared store (another seat took
    // the account on) and forgets them on one machine's, Unknown stops.
    using Permission = std::function<Leases::Held(qint64 account)>;
    bool retry(SettingsStore& store, Sharing sharing, const Permission& mayWrite = {});
    // Keeps text as the account's true count, counted down from stored (what
    // the store held when its write first failed), which stays when a count
    // is kept already.
    void keep(qint64 account, const QString& text, const QString& stored);
    void forget(qint64 account) { kept_.erase(account); }
    // The account's kept count; nothing when the store holds the true one.
    std::optional<QString> timeleft(qint64 account) const;
    bool empty() const { return kept_.empty(); }
    qsizetype size() const { return qsizetype(kept_.size()); }
    // The minutes counted here and not yet stored, for messages.
    qint64 minutes() const;
    // Every kept count, by account: its true count and what the store held
    // when its write first failed (keep() takes them up again).
    struct Entry {
        qint64 account = 0;
        QString text;
        QString stored;
    };
    std::vector<Entry> entries() const;

private:
    struct Kept {
        QString text;   // the true count
        QString stored; // what the store held when its write first failed
    };
    std::map<qint64, Kept> kept_;
};

} // namespace zc
