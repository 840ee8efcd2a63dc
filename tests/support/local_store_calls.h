#pragma once

#include "remote/store_calls.h"

namespace zc::test {

// The service's Store calls answered in-process from a store of the test:
// Apply as one transaction of it, all or nothing, as the service runs it.
// A test makes the service go away (every call fails with the sentence
// away) and counts the Applies.
class LocalStoreCalls final : public StoreCalls {
public:
    explicit LocalStoreCalls(StoreBackend& served)
        : served_(served) {}

    Reply<std::optional<QByteArray>> read(const QString& key, const QString& name) override;
    Reply<QList<StoreBackend::Stored>> readKey(const QString& key) override;
    Reply<QList<StoreBackend::Stored>> readBelow(const QString& key,
                                                 const QStringList& names) override;
    Reply<bool> keyExists(const QString& key) override;
    Reply<qint64> highestSubkey(const QString& key) override;
    Reply<QString> location() override;
    Reply<bool> apply(const QList<StoreOp>& ops) override;
    Reply<bool> verifyPassword(qint64 account, const QString& password) override;

    // While set, every call fails with this sentence.
    QString away;
    // Only Apply fails, with this sentence.
    QString refuseApply;
    QList<QList<StoreOp>> applied;

private:
    template <typename T> Reply<T> answer(T value) const {
        return away.isEmpty() ? Reply<T>{std::move(value), {}} : Reply<T>::failed(away);
    }
    StoreBackend& served_;
};

} // namespace zc::test
