/*
 * Answers the StoreCalls interface directly from a StoreBackend, with no service process between.
 * Reads pass their result through answer(), which swaps it for a failure while away is set. Writes
 * arrive as a list of operations that runs in one transaction and is recorded in applied once
 * committed.
 */
#include "support/local_store_calls.h"

#include "rules/password.h"
#include "store/settings_store.h"
#include "store/store_values.h"

namespace zc::test {

// The backend is read before answer() looks at away, so a read still reaches it while away is set;
// only its result is dropped.
Reply<std::optional<QByteArray>> LocalStoreCalls::read(const QString& key, const QString& name) {
    return answer(served_.read(key, name));
}

Reply<QList<StoreBackend::Stored>> LocalStoreCalls::readKey(const QString& key) {
    return answer(served_.readKey(key));
}

Reply<QList<StoreBackend::Stored>> LocalStoreCalls::readBelow(const QString& key,
                                                              const QStringList& names) {
    return answer(served_.readBelow(key, names));
}

Reply<bool> LocalStoreCalls::keyExists(const QString& key) {
    return answer(served_.keyExists(key));
}

Reply<qint64> LocalStoreCalls::highestSubkey(const QString& key) {
    return answer(served_.highestSubkey(key));
}

Reply<QString> LocalStoreCalls::location() {
    return answer(served_.location());
}

Reply<bool> LocalStoreCalls::apply(const QList<StoreOp>& ops) {
    // Both switches are tested before begin(), so a simulated failure leaves no transaction open.
    // With both set, the caller gets the away sentence.
    if (!away.isEmpty())
        return Reply<bool>::failed(away);
    if (!refuseApply.isEmpty())
        return Reply<bool>::failed(refuseApply);
    if (!served_.begin())
        return Reply<bool>::failed(QStringLiteral("the store cannot be written"));
    for (const StoreOp& op : ops) {
        const bool done = op.kind == StoreOp::MakeKey ? served_.makeKey(op.key)
                                                      : served_.write(op.key, op.name, op.data);
        if (!done) {
            // Undoes the operations that already went through: if the third of three is refused,
            // the first two vanish too.
            served_.rollback();
            return Reply<bool>::failed(QStringLiteral("the store refused a change"));
        }
    }
    if (!served_.commit())
        return Reply<bool>::failed(QStringLiteral("the store cannot be written"));
    // Reached only after a successful commit, so refused or rolled back lists are not counted.
    applied.append(ops);
    return {true, {}};
}

Reply<bool> LocalStoreCalls::verifyPassword(qint64 account, const QString& password) {
    if (!away.isEmpty())
        return Reply<bool>::failed(away);
    SettingsStore store(served_);
    // A wrong password is a successful reply holding false; only away makes the call itself fail.
    return {verify_password(password, store.value(key::user(account), val::password)), {}};
}

} // namespace zc::test
