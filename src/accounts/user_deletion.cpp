#include "user_deletion.h"

#include "administration/administration.h"
#include "dump_file.h"
#include "rules/number.h"
#include "storage/store_backend.h"
#include "store/settings_store.h"
#include "store/store_values.h"
#include "store/users_count.h"

#include <optional>

using namespace Qt::StringLiterals;

namespace zc {

namespace {

using Failure = DeletionFailure;
using Outcome = std::optional<Failure>;

// The values a purge empties: all but "used" and "lastres", which the key
// above the new count keeps.
const QStringList& purged_values() {
    static const QStringList names = [] {
        QStringList out = user_values();
        out.removeAll(val::used);
        out.removeAll(val::lastres);
        return out;
    }();
    return names;
}

Failure write_failure(const SettingsStore& store, const QString& keyPath, const QString& name) {
    return {write_failure_text(store, keyPath, name), error_number::StoreWrite};
}

Failure key_write_failure(const SettingsStore& store, const QString& keyPath) {
    return {
        u"cannot write the values of %1 in the store %2"_s.arg(keyPath, store.backend().location()),
        error_number::StoreWrite};
}

Failure file_failure(const DumpFile& dump) {
    return {dump.error().description, dump.error().number};
}

// The accounts that stay, in order, each as the values of user_values()
// cleaned and trimmed of spaces.
using Kept = QList<QList<NamedText>>;

// Reads every account from 1 to count except n, and records them in the
// scratch file, each with its version; below holds every account's values
// as they are stored.
Outcome delete_item(const SettingsStore& store, DumpFile& dump, qint64 count, qint64 n,
                    const QList<qint64>& versions, Kept& kept, ValuesBelow& below) {
    if (!dump.create())
        return file_failure(dump);
    // Every account's values in one query: point reads of each value took
    // a quarter of the deletion.
    below = store.values_below(key::ProductKey, user_values());
    const QStringList& names = user_values();
    kept.reserve(count - 1);
    QByteArray lines;
    QStringList values;
    for (qint64 i = 1; i <= count; ++i) {
        if (i == n)
            continue;
        const QString account = QString::number(i);
        values.clear();
        QList<NamedText>& account_values = kept.emplace_back();
        account_values.reserve(names.size());
        for (const QString& name : names) {
            values.append(trim_spaces(below.value(account, name)));
            account_values.append({name, values.last()});
        }
        values.append(QString::number(versions.value(i - 1)));
        lines.append(dump_line(values));
    }
    if (!dump.write(lines))
        return file_failure(dump);
    return std::nullopt;
}

// Empties all values but "used" and "lastres" of the accounts above kept, up
// to count, and sets the count to zero. Accounts 1 .. kept are rewritten whole
// by the write-back in the same transaction, so emptying them first would
// change nothing that anyone can see.
Outcome purge_items(SettingsStore& store, qint64 kept, qint64 count) {
    static const QList<NamedText> emptied = [] {
        QList<NamedText> out;
        for (const QString& name : purged_values())
            out.append({name, QString()});
        return out;
    }();
    for (qint64 i = kept + 1; i <= count; ++i) {
        const QString keyPath = key::user(i);
        if (!store.put_values({{keyPath, emptied}}))
            return key_write_failure(store, keyPath);
    }
    if (!store.put(key::ProductKey, val::Number, u"0"_s))
        return write_failure(store, key::ProductKey, val::Number);
    return std::nullopt;
}

// Writes the accounts that stay under the numbers 1 .. kept.size(), all in
// one store call, and counts users_count up to the last. They come from
// memory: the scratch file is the record of what is being rewritten, made
// before the first write, and is not read again. A value that the number
// holds already (below: as the deletion found them) is not written again:
// on a server each row written costs a lookup and a lock, and most values
// of an account that moves down are those of its neighbour.
Outcome write_back(SettingsStore& store, const Kept& kept, const ValuesBelow& below,
                   QString& users_count) {
    QList<SettingsStore::KeyTexts> keys;
    qint64 number = read_number(users_count);
    for (const QList<NamedText>& values : kept) {
        const QString account = QString::number(++number);
        QList<NamedText> changed;
        for (const NamedText& v : values)
            if (below.value(account, v.name) != v.value)
                changed.append(v);
        if (!changed.isEmpty())
            keys.append({key::user(number), std::move(changed)});
    }
    if (!store.put_values(keys))
        return Failure{u"cannot write the accounts 1 to %1 back into the store %2"_s.arg(
                           QString::number(number), store.backend().location()),
                       error_number::StoreWrite};
    users_count = QString::number(number);
    return std::nullopt;
}

QString in_use_refusal(const SettingsStore& store, qint64 n, qint64 live, const QString& seat) {
    const QString deleted = store.value(key::user(n), val::Real_name);
    if (live == n)
        return u"The account %1 cannot be deleted now: it is in use at the seat %2. Delete it "
               u"once the session there has ended."_s.arg(deleted, seat);
    return u"The account %1 cannot be deleted now: the account %2, which the deletion would "
           u"renumber, is in use at the seat %3. Delete it once the session there has ended."_s.arg(
               deleted, store.value(key::user(live), val::Real_name), seat);
}

// The deletion's store work, all in one transaction: a failure anywhere
// leaves the store as it was.
Outcome renumber(SettingsStore& store, DumpFile& dump, const DeletionOrder& order,
                 QString& users_count, const InUseElsewhere& inUse) {
    const qint64 n = order.n;
    StoreTransaction transaction(store);
    const QString location = store.backend().location();
    const Failure busy{u"the store %1 cannot start a transaction"_s.arg(location),
                       error_number::StoreBusy};
    if (!transaction.active())
        return busy;
    const Failure unversioned{
        u"cannot count up the versions of the accounts in the store %1"_s.arg(location),
        error_number::StoreWrite};
    // The list of accounts is this transaction's before its count is read:
    // an addition elsewhere waits, and one that came first is counted.
    Versions& versions = store.backend().versions();
    if (!versions.advance(0, 0, order.changedBy))
        return unversioned;
    const qint64 count = read_number(read_users_count(store));
    if (n < 1 || n > count) {
        Failure missing{u"there is no account %1"_s.arg(n), 0};
        missing.missing = true;
        return missing;
    }
    const Versions::Claim claimed = versions.claim(n, order.version, order.changedBy);
    if (claimed.outcome == Versions::Claim::Failed)
        return unversioned;
    if (claimed.outcome == Versions::Claim::Changed) {
        Failure stale{
            u"The account was changed at %1 since you opened it"_s.arg(claimed.version.seat), 0};
        stale.stale = true;
        return stale;
    }
    // The sessions on the deleted account and those above it, which move
    // down by one, would find another account under their number.
    Leases& leases = store.backend().leases();
    const Leases::LiveAbove live = leases.live_from(n, order.seat);
    if (!live.reached)
        return busy;
    if (live.account != 0)
        return Failure{in_use_refusal(store, n, live.account, live.holder.seat), 0};
    if (inUse)
        if (const Leases::LiveAbove other = inUse(n); other.account != 0)
            return Failure{in_use_refusal(store, n, other.account, other.holder.seat), 0};
    const std::optional<QList<qint64>> kept_versions = versions.numbers(1, count);
    if (!kept_versions)
        return busy;
    Kept kept;
    ValuesBelow below;
    if (Outcome failed = delete_item(store, dump, count, n, *kept_versions, kept, below))
        return failed;
    if (Outcome failed = purge_items(store, count - 1, count))
        return failed;
    users_count = read_users_count(store);
    if (Outcome failed = write_back(store, kept, below, users_count))
        return failed;
    // Whoever has an account above n open finds another one under its
    // number now.
    if (!versions.advance(n + 1, count, order.changedBy))
        return unversioned;
    if (!store.put(key::ProductKey, val::Number, users_count))
        return write_failure(store, key::ProductKey, val::Number);
    if (!leases.renumber(n))
        return Failure{u"cannot move the leases of the accounts in the store %1"_s.arg(
                           store.backend().location()),
                       error_number::StoreWrite};
    if (!transaction.commit())
        return Failure{u"cannot save the changes to the store %1"_s.arg(store.backend().location()),
                       error_number::StoreCommit};
    return std::nullopt;
}

} // namespace

QString write_failure_text(const SettingsStore& store, const QString& keyPath,
                           const QString& name) {
    return with_store_reason(store, u"cannot write the value \"%1\" of %2 in the store %3"_s.arg(
                                        name, keyPath, store.backend().location()));
}

QString with_store_reason(const SettingsStore& store, const QString& text) {
    const QString why = store.backend().lastError();
    return why.isEmpty() ? text : text + u": "_s + why;
}

std::optional<DeletionFailure> delete_account(SettingsStore& store, const QString& scratchFolder,
                                              const DeletionOrder& order,
                                              const InUseElsewhere& inUse, QString& users_count,
                                              DeletionFailure& leftover) {
    DumpFile dump(dump_file_path(scratchFolder));
    Outcome failed = renumber(store, dump, order, users_count, inUse);
    // The store holds every account either way, so the scratch file, which
    // carries password records, never outlives the deletion.
    if (!dump.remove())
        leftover = {dump.error().description, dump.error().number};
    return failed;
}

} // namespace zc
