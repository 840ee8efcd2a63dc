/*
 * Serves the settings store through calls to the service and lays the changes of an open
 * transaction over what those calls return. write() and makeKey() queue operations in ops_, while
 * written_ and made_ index that queue for the reads. begin() marks a position in the queue,
 * rollback() cuts back to it, and the outermost commit() sends what is left as one batch. Calls
 * that go through take() replace the error text, so it has to be read before the next one.
 */
#include "remote_store.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <utility>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace zc {

namespace {

// The newline keeps the parts apart: key "ab" with name "c" and key "a" with name "bc" get
// different ids. The key must already be folded.
QString valueId(const QString& foldedKey, const QString& name) {
    return foldedKey + u'\n' + fold_case(name);
}

// The key's last level when it lies directly below the folded parent.
std::optional<QString> childOf(const QString& foldedParent, const QString& key) {
    const QString prefix = foldedParent + u'\\';
    if (key.size() <= prefix.size() || fold_case(key.left(prefix.size())) != prefix)
        return std::nullopt;
    // For parent "p" the key "p\7" gives "7", in the key's own spelling; "p\7\x" lies a level too
    // deep and gives nothing.
    const QString last = key.mid(prefix.size());
    if (last.contains(u'\\'))
        return std::nullopt;
    return last;
}

const QString kServiceName = u"the Zorbel Control service (org.zorbel.Control1)"_s;

} // namespace

RemoteStoreBackend::RemoteStoreBackend(StoreCalls& calls)
    : calls_(calls) {}

template <typename T> std::optional<T> RemoteStoreBackend::take(Reply<T> reply) {
    error_ = reply.error;
    return std::move(reply.value);
}

// A write queued in the transaction answers without a call, so the last error stays as it was.
std::optional<QByteArray> RemoteStoreBackend::read(const QString& keyPath, const QString& name) {
    if (inTransaction())
        if (auto it = written_.constFind(valueId(fold_case(keyPath), name)); it != written_.cend())
            return ops_[*it].data;
    // A failed call and a value that does not exist both come out as nullopt; only the error text
    // tells them apart.
    return take(calls_.read(keyPath, name)).value_or(std::nullopt);
}

QList<StoreBackend::Stored> RemoteStoreBackend::readKey(const QString& keyPath) {
    std::optional<QList<Stored>> stored = take(calls_.readKey(keyPath));
    if (!stored)
        return {};
    if (!inTransaction())
        return *stored;
    // The transaction's writes over what the service holds.
    const QString key = fold_case(keyPath);
    QHash<QString, qsizetype> at;
    for (qsizetype i = 0; i < stored->size(); ++i)
        at.insert(fold_case((*stored)[i].name), i);
    // Walked in queue order, so the last of several writes to one value wins. Values added here
    // enter the index too, or a second write would add a duplicate entry.
    for (const StoreOp& op : std::as_const(ops_)) {
        if (op.kind != StoreOp::Write || fold_case(op.key) != key)
            continue;
        if (auto it = at.constFind(fold_case(op.name)); it != at.cend()) {
            (*stored)[*it].data = op.data;
        } else {
            at.insert(fold_case(op.name), stored->size());
            stored->append({QString(), op.name, op.data});
        }
    }
    return *stored;
}

QList<StoreBackend::Stored> RemoteStoreBackend::readBelow(const QString& keyPath,
                                                          const QStringList& names) {
    std::optional<QList<Stored>> stored = take(calls_.readBelow(keyPath, names));
    if (!stored)
        return {};
    // Without names no queued write could match, so the service's answer stands as it is.
    if (!inTransaction() || names.isEmpty())
        return *stored;
    const QString parent = fold_case(keyPath);
    QSet<QString> wanted;
    for (const QString& name : names)
        wanted.insert(fold_case(name));
    QHash<QString, qsizetype> at;
    for (qsizetype i = 0; i < stored->size(); ++i)
        at.insert(valueId(fold_case((*stored)[i].key), (*stored)[i].name), i);
    for (const StoreOp& op : std::as_const(ops_)) {
        if (op.kind != StoreOp::Write || !wanted.contains(fold_case(op.name)))
            continue;
        const std::optional<QString> child = childOf(parent, op.key);
        if (!child)
            continue;
        // The child belongs to the id because the same value name can occur under many children.
        const QString id = valueId(fold_case(*child), op.name);
        if (auto it = at.constFind(id); it != at.cend()) {
            (*stored)[*it].data = op.data;
        } else {
            at.insert(id, stored->size());
            stored->append({*child, op.name, op.data});
        }
    }
    return *stored;
}

bool RemoteStoreBackend::write(const QString& keyPath, const QString& name,
                               const QByteArray& data) {
    const StoreOp op{StoreOp::Write, keyPath, name, data};
    if (!inTransaction())
        return applyNow({op});
    // As a store does: no value under a key that does not exist.
    const QString key = fold_case(keyPath);
    // The service does not know keys made in this transaction until the commit, so made_ is asked
    // first. A yes from the service is kept in known_ and spares a call for further writes under
    // that key; a failed call counts as a no.
    if (!made_.contains(key) && !known_.contains(key)) {
        if (!take(calls_.keyExists(keyPath)).value_or(false))
            return false;
        known_.insert(key);
    }
    // ops_.size() is the index the operation is about to get, so this must come before the append.
    // An earlier write of the same value stays in the queue but is no longer the indexed one.
    written_.insert(valueId(key, name), ops_.size());
    ops_.append(op);
    return true;
}

bool RemoteStoreBackend::makeKey(const QString& keyPath) {
    const QStringList parts = keyPath.split(u'\\', Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return false;
    const StoreOp op{StoreOp::MakeKey, keyPath, {}, {}};
    if (!inTransaction())
        return applyNow({op});
    ops_.append(op);
    index(ops_.size() - 1);
    return true;
}

bool RemoteStoreBackend::keyExists(const QString& keyPath) {
    if (inTransaction() && made_.contains(fold_case(keyPath)))
        return true;
    return take(calls_.keyExists(keyPath)).value_or(false);
}

qint64 RemoteStoreBackend::highestSubkey(const QString& keyPath) {
    qint64 highest = take(calls_.highestSubkey(keyPath)).value_or(0);
    if (!inTransaction())
        return highest;
    const QString parent = fold_case(keyPath);
    // Pending keys can only raise the number: with 4 at the service and "p\7" made here, the
    // answer for "p" is 7.
    for (const QString& made : std::as_const(made_)) {
        const std::optional<QString> child = childOf(parent, made);
        if (!child)
            continue;
        bool ok = false;
        const qint64 n = child->toLongLong(&ok);
        // Plain decimal digits without a leading zero, as the store counts.
        if (ok && n > 0 && QString::number(n) == *child)
            highest = std::max(highest, n);
    }
    return highest;
}

bool RemoteStoreBackend::begin() {
    marks_.append(ops_.size());
    return true;
}

bool RemoteStoreBackend::commit() {
    if (!inTransaction())
        return false;
    // An inner commit only forgets its mark. Its operations now belong to the enclosing
    // transaction, whose rollback still drops them.
    marks_.removeLast();
    if (inTransaction())
        return true;
    // The queue is emptied before it is sent, so the transaction is over even when the service
    // refuses the batch, and a rollback() after that does nothing.
    const QList<StoreOp> ops = std::exchange(ops_, {});
    written_.clear();
    made_.clear();
    known_.clear();
    return ops.isEmpty() || applyNow(ops);
}

void RemoteStoreBackend::rollback() {
    if (!inTransaction())
        return;
    // The indexes cannot be cut like the queue, since a dropped write may have hidden an earlier
    // one. With writes of one value at 2 and 5 and the mark at 4, written_ must point to 2 again,
    // so both are built anew from what remains.
    ops_.resize(marks_.takeLast());
    written_.clear();
    made_.clear();
    // known_ holds the service's answers, which an inner rollback does not change.
    if (!inTransaction())
        known_.clear();
    index(0);
}

void RemoteStoreBackend::index(qsizetype from) {
    for (qsizetype i = from; i < ops_.size(); ++i) {
        const StoreOp& op = ops_[i];
        if (op.kind == StoreOp::Write) {
            written_.insert(valueId(fold_case(op.key), op.name), i);
            continue;
        }
        QString level;
        // Making "a\b\c" records "a", "a\b" and "a\b\c", so a write under a parent level is
        // accepted too. Empty parts are skipped, so doubled separators make no level.
        for (const QString& part : op.key.split(u'\\', Qt::SkipEmptyParts)) {
            level = level.isEmpty() ? part : level + u'\\' + part;
            made_.insert(fold_case(level));
        }
    }
}

bool RemoteStoreBackend::applyNow(const QList<StoreOp>& ops) {
    return take(calls_.apply(ops)).value_or(false);
}

QString RemoteStoreBackend::location() const {
    // Only an answer that is not empty is kept; until then each call asks again. The error text is
    // left alone, as this does not go through take().
    if (location_.isEmpty())
        location_ = calls_.location().value.value_or(QString());
    return location_.isEmpty() ? kServiceName : location_;
}

QString RemoteStoreBackend::scratchFolder() const {
    QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty())
        runtime = QDir::tempPath();
    const QString folder = runtime + u"/zorbel-control"_s;
    // Private, as the runtime folder is.
    ::mkdir(QFile::encodeName(folder).constData(), 0700);
    return folder;
}

// A failed call comes out as false, not as an empty optional; the reason is in lastError().
std::optional<bool> RemoteStoreBackend::verifyPassword(qint64 account, const QString& password) {
    return take(calls_.verifyPassword(account, password)).value_or(false);
}

} // namespace zc
