#pragma once

#include "store_values.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

namespace zc {

class StoreBackend;

// The one root every key path lies under.
enum class Root { HKEY_LOCAL_MACHINE };
inline constexpr Root HKEY_LOCAL_MACHINE = Root::HKEY_LOCAL_MACHINE;

// Every value is a text in a fixed field of kFieldSize single-byte (Latin-1)
// characters: written cut to the field and padded with NULs, read back whole.
inline constexpr int kFieldSize = 100;

// The text up to its first NUL; a text without NUL comes back whole.
QString strip_nul(const QString& text);

// The text without spaces at either end; tabs and line breaks there are part
// of the value.
QString trim_spaces(const QString& text);

// A cleaned value of exactly kFieldSize characters has never been written.
inline bool is_missing(const QString& cleaned) {
    return cleaned.size() == kFieldSize;
}

// Values read from the store in one query, each looked up as
// SettingsStore::value() reads it: the field cleaned with strip_nul,
// kFieldSize spaces for a value that is not there, names compared without
// regard to case.
class ValueSet {
public:
    QString value(const QString& name) const;

private:
    friend class SettingsStore;
    friend class ValuesBelow;
    QHash<QString, QByteArray> stored_; // by name, its ASCII letters in lower case
};

// Values of the keys directly below one key, read in one query:
// value(x, name) is the value called name of the key below called x, looked
// up as above.
class ValuesBelow {
public:
    QString value(const QString& subkey, const QString& name) const;

private:
    friend class SettingsStore;
    // The names asked, their ASCII letters in lower case, each once; and for
    // each key below, by its last level folded the same way, where its
    // values begin in values_: one a name, in the order of names_, each
    // cleaned as value() gives it (kFieldSize spaces where none is stored).
    // One table for all keys: a table a key would cost a few kilobytes each.
    QStringList names_;
    QHash<QString, qsizetype> keys_;
    QStringList values_;
};

class SettingsStore {
public:
    explicit SettingsStore(StoreBackend& backend)
        : backend_(backend) {}

    // The raw field: exactly kFieldSize characters. A missing key or value
    // reads as kFieldSize spaces; reading never creates anything.
    QString reg_get_string(Root root, const QString& keyPath, const QString& name) const;
    // Stores text as a field under an existing key. A missing key stores
    // nothing. Returns whether the value was stored.
    bool reg_put_string(Root root, const QString& keyPath, const QString& name,
                        const QString& text);
    // Creates the key and every missing level above it; an existing key stays.
    bool reg_make_key(const QString& keyPath, Root root);

    // reg_get_string cleaned with strip_nul, under HKEY_LOCAL_MACHINE: how
    // almost every reader wants a value.
    QString value(const QString& keyPath, const QString& name) const;
    // Every value of one key, looked up by value name (under
    // HKEY_LOCAL_MACHINE).
    ValueSet key_values(const QString& keyPath) const;
    // The values called one of names of every key directly below keyPath
    // (under HKEY_LOCAL_MACHINE), looked up by that key's last level:
    // values_below(key::ProductKey, {val::logid}).value("7", val::logid) is
    // value(key::user(7), val::logid).
    ValuesBelow values_below(const QString& keyPath, const QStringList& names) const;
    // reg_put_string under HKEY_LOCAL_MACHINE.
    bool put(const QString& keyPath, const QString& name, const QString& text);
    // Values of existing keys (under HKEY_LOCAL_MACHINE), each stored as
    // put() stores it, in one go: all of them, or none and false.
    struct KeyTexts {
        QString keyPath;
        QList<NamedText> values;
    };
    bool put_values(const QList<KeyTexts>& keys);
    // Whether the key exists, under HKEY_LOCAL_MACHINE.
    bool key_exists(const QString& keyPath) const;
    // The highest numbered key directly below keyPath (under
    // HKEY_LOCAL_MACHINE); 0 when there is none.
    qint64 highest_subkey(const QString& keyPath) const;

    StoreBackend& backend() const { return backend_; }

    // Whether a note about what the store holds (a line for stderr) differs
    // from the last one given for this store, which it becomes: a finding
    // that every read meets again is said once. An empty note clears it.
    bool new_note(const QString& note) const;

private:
    StoreBackend& backend_;
    mutable QString last_note_;
};

// Groups several writes: they all reach the store or none does. Rolled back
// when it goes out of scope without commit().
class StoreTransaction {
public:
    explicit StoreTransaction(SettingsStore& store);
    ~StoreTransaction();
    StoreTransaction(const StoreTransaction&) = delete;
    StoreTransaction& operator=(const StoreTransaction&) = delete;

    bool active() const { return active_; }
    // Whether what was read in it may not be what the store holds: a store
    // on a server that could not start it, a read in it that failed, or a
    // store behind the service that did not answer the last call. An empty answer is then no store
    // without accounts: the seat stays locked and the reads are tried again.
    bool outOfReach() const;
    // Returns whether the writes reached the store.
    bool commit();
    void rollback();

private:
    StoreBackend& backend_;
    bool active_ = false;
};

} // namespace zc
