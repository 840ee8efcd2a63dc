#pragma once

#include "store_backend.h"

#include <memory>

struct sqlite3;
struct sqlite3_stmt;

namespace zc {

// The settings store as one SQLite file. Its two tables of keys and values
// are read and written by other tools too, so their layout never changes:
//   keys(path)                    one row for every level of every key
//   vals(path, name, type, data)  the values, data as stored bytes
// and beside them the accounts' versions (versions.h):
//   versions(account, version, seat)
class SqliteStoreBackend final : public StoreBackend, public Versions {
public:
    struct Opened {
        std::unique_ptr<SqliteStoreBackend> store; // null when error is set
        QString error;                             // names the file and the reason
        // With error: the store exists (or may: its folder cannot be
        // entered) and cannot be used now for a reason that can pass — a lock
        // held by another program, a full disk, an I/O error, a permission
        // taken away — so that opening it again later may succeed. Not set
        // for a file that is no store of this program, or a new store that
        // cannot be made.
        bool canPass = false;
    };
    // Opens the store at path, creating it (and its folder, 0700) when it
    // does not exist. The store file and its WAL and shared-memory files are
    // made 0600 before SQLite opens them. A file that is not a store of this
    // program, cannot be written or stays locked by another program is
    // refused and left as it was. One line on stderr warns when other users
    // can read or enter the store's folder.
    static Opened open(const QString& path);

    ~SqliteStoreBackend() override;
    SqliteStoreBackend(const SqliteStoreBackend&) = delete;
    SqliteStoreBackend& operator=(const SqliteStoreBackend&) = delete;

    std::optional<QByteArray> read(const QString& keyPath, const QString& name) override;
    QList<Stored> readKey(const QString& keyPath) override;
    QList<Stored> readBelow(const QString& keyPath, const QStringList& names) override;
    bool write(const QString& keyPath, const QString& name, const QByteArray& data) override;
    bool writeKeys(const QList<KeyValues>& keys) override;
    bool makeKey(const QString& keyPath) override;
    bool keyExists(const QString& keyPath) override;
    qint64 highestSubkey(const QString& keyPath) override;
    bool begin() override;
    bool commit() override;
    void rollback() override;
    void releaseMemory() override;
    bool readFailed() const override { return depth_ > 0 && failed_; }
    QString location() const override { return path_; }
    std::optional<StoreContents> contents() override;
    bool add(const StoreContents& contents) override;
    Versions& versions() override { return *this; }

    std::optional<Version> version(qint64 account) override;
    std::optional<QList<qint64>> numbers(qint64 from, qint64 to) override;
    Claim claim(qint64 account, qint64 expected, const QString& seat) override;
    bool advance(qint64 from, qint64 to, const QString& seat) override;

    // What this connection reports for a setting, e.g. pragma("synchronous")
    // gives "2" for FULL; empty when the setting gives no value.
    QString pragma(const char* name) const;

private:
    SqliteStoreBackend(sqlite3* db, QString path);
    bool prepare();
    bool exec(const char* sql);
    // One key's part of writeKeys, inside its transaction.
    bool writeKey(const QString& keyPath, const QList<Named>& values);
    void report(const char* what) const;

    sqlite3* db_ = nullptr;
    QString path_;
    sqlite3_stmt* read_ = nullptr;
    sqlite3_stmt* readKey_ = nullptr;
    sqlite3_stmt* write_ = nullptr;
    sqlite3_stmt* writeUnder_ = nullptr; // write_ to a key known to exist
    // writeKey's statement for writeKeyRows_ values, made again for a key
    // with another number of them.
    sqlite3_stmt* writeKey_ = nullptr;
    qsizetype writeKeyRows_ = 0;
    sqlite3_stmt* makeKey_ = nullptr;
    sqlite3_stmt* keyExists_ = nullptr;
    sqlite3_stmt* highestSubkey_ = nullptr;
    sqlite3_stmt* version_ = nullptr;
    sqlite3_stmt* claim_ = nullptr;    // of an account that has a version
    sqlite3_stmt* claimNew_ = nullptr; // of one at version 0
    sqlite3_stmt* advance_ = nullptr;
    int depth_ = 0;
    // A call of the open transaction failed.
    mutable bool failed_ = false;
    // The key of the last write inside the open transaction. It cannot go
    // away before the transaction ends (this connection holds the write lock
    // and never removes a key), except by a rollback, which forgets it.
    QString written_key_;
};

// Whether default_store_path may create the system store folder, or only
// says which store it would use (--help).
enum class StoreFolder { Create, Look };

// The store used when neither --store nor ZORBEL_STORE names one:
// system/store.db when that folder exists or can be created and is writable,
// else $XDG_STATE_HOME/zorbel-control/store.db.
QString default_store_path(StoreFolder folder = StoreFolder::Create,
                           const QString& system = QStringLiteral("/var/lib/zorbel-control"));

} // namespace zc
