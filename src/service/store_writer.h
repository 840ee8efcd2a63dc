#pragma once

#include "storage/store_backend.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace zc {

// One change a caller asks of the store. Keys are full paths as the backend
// names them ("HKEY_LOCAL_MACHINE\Software\...").
struct StoreChange {
    enum Kind { MakeKey, Write };
    Kind kind = Write;
    QString key;
    QString name;    // Write only
    QByteArray data; // Write only
};

// What the service lets into the store: only what the program's own writer
// can store. Keys are the product key, the levels above it (which making it
// makes) and one key below it per account, named by the account's number
// without a leading zero; values are written only into the product key (its
// global values) and the accounts' keys (an account's values), each name one
// of the store's table (store_values.h), and each value at most kFieldSize
// bytes. Keys and names compare as the store compares them: only the ASCII
// letters ignore case.
class StoreWriter {
public:
    // Why the store's format does not allow the change, naming the key and the
    // value; nothing when it does.
    static std::optional<QString> refusal(const StoreChange& change);
};

// The store as the service's engine writes it: every key it makes and every
// value it writes is looked at by StoreWriter::refusal() first. A refused one
// is not written and the write fails, so that the engine's transaction
// stores nothing of its change; lastError() says why until the next
// transaction begins. Reads go through as they are.
class CheckedBackend final : public StoreBackend {
public:
    explicit CheckedBackend(StoreBackend& inner);

    std::optional<QByteArray> read(const QString& keyPath, const QString& name) override {
        return inner_.read(keyPath, name);
    }
    QList<Stored> readKey(const QString& keyPath) override { return inner_.readKey(keyPath); }
    QList<Stored> readBelow(const QString& keyPath, const QStringList& names) override {
        return inner_.readBelow(keyPath, names);
    }
    bool write(const QString& keyPath, const QString& name, const QByteArray& data) override;
    bool writeKeys(const QList<KeyValues>& keys) override;
    bool makeKey(const QString& keyPath) override;
    bool keyExists(const QString& keyPath) override { return inner_.keyExists(keyPath); }
    qint64 highestSubkey(const QString& keyPath) override { return inner_.highestSubkey(keyPath); }
    bool begin() override;
    bool commit() override { return inner_.commit(); }
    void rollback() override { inner_.rollback(); }
    QString location() const override { return inner_.location(); }
    QString scratchFolder() const override { return inner_.scratchFolder(); }
    void releaseMemory() override { inner_.releaseMemory(); }
    QString lastError() const override { return refused_; }
    bool readFailed() const override { return inner_.readFailed(); }
    Leases& leases() override { return inner_.leases(); }
    Versions& versions() override { return inner_.versions(); }
    RoomNews& news() override { return inner_.news(); }

private:
    // Whether why refuses the write; its sentence is kept then.
    bool refuse(const std::optional<QString>& why);

    StoreBackend& inner_;
    QString refused_;
};

} // namespace zc
