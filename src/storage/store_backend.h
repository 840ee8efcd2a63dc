#pragma once

#include "leases.h"
#include "room_news.h"
#include "versions.h"

#include <QByteArray>
#include <QFileInfo>
#include <QList>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <optional>
#include <vector>

namespace zc {

// Everything a store holds, as it lies there, for a copy into another store.
struct StoreContents {
    struct Value {
        QString keyPath;
        QString name;
        int type = 1;
        QByteArray data;
    };
    struct AccountVersion {
        qint64 account = 0;
        qint64 version = 0;
        QString seat;
    };
    QStringList keys; // every level of every key
    std::vector<Value> values;
    std::vector<AccountVersion> versions; // the accounts' versions (versions.h)
};

// A key path or value name as every store compares it: only the ASCII
// letters ignore case. A text without a capital is not copied.
inline QString fold_case(const QString& text) {
    const auto capital = [](QChar c) { return c >= u'A' && c <= u'Z'; };
    if (std::none_of(text.cbegin(), text.cend(), capital))
        return text;
    QString out = text;
    for (QChar& c : out)
        if (capital(c))
            c = QChar(c.unicode() + (u'a' - u'A'));
    return out;
}

// Where the settings live. Paths are full key paths that begin with the root's
// name ("HKEY_LOCAL_MACHINE\Software\..."), without a trailing backslash; key
// and value names compare without regard to case.
class StoreBackend {
public:
    virtual ~StoreBackend() = default;

    // The stored bytes of a value, or nothing when the key or value is missing.
    virtual std::optional<QByteArray> read(const QString& keyPath, const QString& name) = 0;
    // Many stored values in one query; each entry gives the bytes read() would
    // give for it. readKey: every value of the key. readBelow: the values
    // called one of names of every key directly below keyPath (keyPath\x, not
    // keyPath\x\y), with that key's last level (x) as key. Empty when
    // nothing is stored. An entry whose name or key is no valid UTF-8 cannot
    // be read by name and is left out.
    struct Stored {
        QString key; // empty from readKey
        QString name;
        QByteArray data;
    };
    virtual QList<Stored> readKey(const QString& keyPath) = 0;
    virtual QList<Stored> readBelow(const QString& keyPath, const QStringList& names) = 0;
    // Stores a value of type 1 under an existing key. False when the key does
    // not exist or the write failed; nothing is stored then.
    virtual bool write(const QString& keyPath, const QString& name, const QByteArray& data) = 0;
    // Stores several values of type 1 under existing keys, each as write()
    // stores it, in one go: each key is looked up once. A name given twice
    // under a key (in any case) keeps its last data. False when a key does
    // not exist, and none of them is stored then; false too when the store
    // fails to write, and then none is stored outside a transaction, while
    // inside the caller's what went before may stay until the rollback that
    // a failed write calls for. The default writes them one by one in a
    // transaction of its own.
    struct Named {
        QString name;
        QByteArray data;
    };
    struct KeyValues {
        QString keyPath;
        QList<Named> values;
    };
    virtual bool writeKeys(const QList<KeyValues>& keys) {
        if (!begin())
            return false;
        for (const KeyValues& key : keys) {
            bool ok = !key.values.isEmpty() || keyExists(key.keyPath);
            for (qsizetype i = 0; ok && i < key.values.size(); ++i)
                ok = write(key.keyPath, key.values[i].name, key.values[i].data);
            if (!ok) {
                rollback();
                return false;
            }
        }
        return commit();
    }
    // Creates the key and every missing level above it.
    virtual bool makeKey(const QString& keyPath) = 0;
    virtual bool keyExists(const QString& keyPath) = 0;
    // The highest n for which the key keyPath\n exists, n written as plain
    // decimal digits without a leading zero and within 64 bits; 0 when there
    // is none.
    virtual qint64 highestSubkey(const QString& keyPath) = 0;

    // Nested transactions: only the outermost commit reaches the disk.
    virtual bool begin() = 0;
    virtual bool commit() = 0;
    virtual void rollback() = 0;

    // Where the store lives, for messages.
    virtual QString location() const = 0;
    // The local folder of the program's scratch files: by default the
    // folder of a store file.
    virtual QString scratchFolder() const { return QFileInfo(location()).absolutePath(); }

    // The whole store, for a copy; nothing when it cannot be read, or by a
    // store that cannot be copied.
    virtual std::optional<StoreContents> contents() { return std::nullopt; }
    // Adds keys, values and versions exactly as given (types kept), inside
    // the transaction the caller holds. False when one cannot be added.
    virtual bool add(const StoreContents&) { return false; }

    // Lets go of the memory the backend holds only to answer faster (a
    // cache of the file's pages), for a process that waits now.
    virtual void releaseMemory() {}

    // Whether password is account n's password, where the store keeps the
    // password records to itself and checks them (a store behind the
    // service); nothing when the caller checks the record it read.
    virtual std::optional<bool> verifyPassword(qint64 /*account*/, const QString& /*password*/) {
        return std::nullopt;
    }
    // Whether a read inside the open transaction failed (the store did not
    // answer it): what the transaction read may then lack what is stored,
    // and an empty answer is no value never written.
    virtual bool readFailed() const { return false; }
    // Why the last call to the store failed, while it fails (a store behind
    // the service: the service's sentence); empty once a call succeeds, and
    // for a store that reports its failures itself.
    virtual QString lastError() const { return {}; }

    // How the seats that share the store take turns on an account: a store
    // of one machine grants every lease.
    virtual Leases& leases() { return granting_; }
    // The accounts' versions: a store that keeps none grants every claim.
    virtual Versions& versions() { return uncounted_; }
    // How the seats that share the store are told of each other's changes:
    // a store of one machine tells nobody.
    virtual RoomNews& news() { return quiet_; }

private:
    GrantingLeases granting_;
    UncountedVersions uncounted_;
    QuietNews quiet_;
};

} // namespace zc

// Moved as bytes: a bulk read's list grows without a copy of each entry.
Q_DECLARE_TYPEINFO(zc::StoreBackend::Stored, Q_RELOCATABLE_TYPE);
