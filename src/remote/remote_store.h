#pragma once

#include "platform/store_backend.h"
#include "store_calls.h"

#include <QHash>
#include <QSet>

namespace zc {

// The settings store of the service, over its Store interface. Reads are
// calls. The writes and new keys of a transaction are kept here, from the
// outermost begin() to its commit(), which sends them as one Apply: the
// service stores all of them or none. Reads inside the transaction see what
// it holds; an inner rollback drops the inner part, the outermost one all.
// A write or a new key outside a transaction is an Apply of its own. A call
// that fails (the service away, a refusal) reads as nothing stored, or
// stores nothing, and lastError() keeps the service's sentence.
class RemoteStoreBackend final : public StoreBackend {
public:
    explicit RemoteStoreBackend(StoreCalls& calls);

    std::optional<QByteArray> read(const QString& keyPath, const QString& name) override;
    QList<Stored> readKey(const QString& keyPath) override;
    QList<Stored> readBelow(const QString& keyPath, const QStringList& names) override;
    bool write(const QString& keyPath, const QString& name, const QByteArray& data) override;
    bool makeKey(const QString& keyPath) override;
    bool keyExists(const QString& keyPath) override;
    qint64 highestSubkey(const QString& keyPath) override;
    bool begin() override;
    bool commit() override;
    void rollback() override;
    // The service's name for its store, or the service's own name while it
    // cannot be asked.
    QString location() const override;
    // Deletion's scratch files stay in the desktop user's runtime folder.
    QString scratchFolder() const override;
    std::optional<bool> verifyPassword(qint64 account, const QString& password) override;
    QString lastError() const override { return error_; }

private:
    template <typename T> std::optional<T> take(Reply<T> reply);
    bool applyNow(const QList<StoreOp>& ops);
    bool inTransaction() const { return !marks_.isEmpty(); }
    // The index of what the transaction holds, made again after a rollback.
    void index(qsizetype from);

    StoreCalls& calls_;
    QList<StoreOp> ops_;
    QList<qsizetype> marks_; // ops_.size() at each open begin()
    // By folded key and name: the transaction's last write of the value.
    QHash<QString, qsizetype> written_;
    QSet<QString> made_;  // every level of the keys the transaction made, folded
    QSet<QString> known_; // keys the service said exist, during the transaction
    QString error_;
    mutable QString location_;
};

} // namespace zc
