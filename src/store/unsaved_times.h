#pragma once

#include "storage/leases.h"

#include <QString>

#include <functional>
#include <map>
#include <optional>

namespace zc {

class SettingsStore;

// The time left of accounts whose write the store refused (a full disk, a
// lock another program holds). Each account's true count is kept here until
// the store takes it, so that the session can work from it: a failed write
// never gives time back.
class UnsavedTimes {
public:
    // Stores text as the account's "timeleft"; when the store refuses it, the
    // text is kept instead. Returns whether it reached the store.
    bool store(SettingsStore& store, qint64 account, const QString& text);
    // Writes every kept count again, and forgets those the store takes. A
    // count that someone else changed in the store in the meantime (an
    // administrator's reset) is forgotten too: the newer value stands.
    // Stops at the first refusal. Returns whether nothing is kept any more.
    // mayWrite, when given, is asked about each account in the transaction
    // of its write: Ours writes, Lost forgets the count (a seat that lost
    // the account's lease never writes it again), Unknown stops.
    using Permission = std::function<Leases::Held(qint64 account)>;
    bool retry(SettingsStore& store, const Permission& mayWrite = {});
    // Keeps text as the account's true count without trying the store,
    // which held stored when it first refused a write.
    void keep(qint64 account, const QString& text, const QString& stored);
    // The account's kept count; nothing when the store holds the true one.
    std::optional<QString> timeleft(qint64 account) const;
    bool empty() const { return kept_.empty(); }
    qsizetype size() const { return qsizetype(kept_.size()); }

private:
    struct Kept {
        QString text;   // the true count
        QString stored; // what the store held when its write first failed
    };
    std::map<qint64, Kept> kept_;
};

} // namespace zc
