#pragma once

#include "platform/reply.h"
#include "platform/store_backend.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace zc {

// One change of a transaction sent to the service: the order is kept.
struct StoreOp {
    enum Kind { MakeKey = 0, Write = 1 };
    int kind = Write;
    QString key;
    QString name;    // Write only
    QByteArray data; // Write only
};

// The calls of the service's Store interface, one a method. The program
// uses the bus (bus_calls.h); tests answer them from a store of their own.
class StoreCalls {
public:
    virtual ~StoreCalls() = default;
    virtual Reply<std::optional<QByteArray>> read(const QString& key, const QString& name) = 0;
    virtual Reply<QList<StoreBackend::Stored>> readKey(const QString& key) = 0;
    virtual Reply<QList<StoreBackend::Stored>> readBelow(const QString& key,
                                                         const QStringList& names) = 0;
    virtual Reply<bool> keyExists(const QString& key) = 0;
    virtual Reply<qint64> highestSubkey(const QString& key) = 0;
    virtual Reply<QString> location() = 0;
    // All of ops or none, in one transaction of the service.
    virtual Reply<bool> apply(const QList<StoreOp>& ops) = 0;
    virtual Reply<bool> verifyPassword(qint64 account, const QString& password) = 0;
};

} // namespace zc
