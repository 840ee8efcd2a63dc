#pragma once

#include "storage/leases.h"

#include <QString>

#include <functional>
#include <optional>

namespace zc {

class SettingsStore;

// What stopped a deletion: a sentence, and the failure's number for an error
// report (error_number, or the system's errno of the scratch file); 0 for a
// refusal the user can wait out, said as it is.
struct DeletionFailure {
    QString description;
    int number = 0;
    bool missing = false; // there is no such account
    bool stale = false;   // the account was changed since its version was read
};

// The account a deletion deletes, as the administrator read it.
struct DeletionOrder {
    qint64 n = 0;
    qint64 version = 0; // its version then (platform/versions.h)
    QString seat;       // this seat, as the leases name it
    QString changedBy;  // this seat, as the versions name it
};

// Besides the store's leases: whoever else counts the accounts (the
// service's other sessions) and holds account n or one above it, the lowest
// one first; account 0 when nobody does.
using InUseElsewhere = std::function<Leases::LiveAbove(qint64 n)>;

// The store work of deleting account n: the accounts above n move down by
// one so that they stay numbered 1 .. "Number" without a gap; the key above
// the new count stays, with only its "used" and "lastres" left. The accounts
// that stay go through the scratch file "dump.ddp" in scratchFolder
// (dump_file.h) while the numbered keys are rewritten; only the values that
// change are written.
//
// Everything happens in one store transaction, which holds the list of
// accounts (the count is read in it), and claims account n at the version
// its deleter read (stale when another change came first); every account
// that moves is counted up. On any error the accounts stay exactly as they
// were and the failure is returned. With a store that seats share, the
// deletion is refused, saying where, while another seat than the order's
// holds a live lease on account n or one above it (or inUse names one), and
// the leases move with the accounts. The scratch file, which carries
// password records, never outlives the deletion; when it cannot be removed,
// leftover says why. On success users_count is the new count.
std::optional<DeletionFailure> delete_account(SettingsStore& store, const QString& scratchFolder,
                                              const DeletionOrder& order,
                                              const InUseElsewhere& inUse, QString& users_count,
                                              DeletionFailure& leftover);

// The sentence of a value that could not be written.
QString write_failure_text(const SettingsStore& store, const QString& keyPath, const QString& name);
// text, with why the store refused the last write when it says so (the
// service's checks of what the store's format allows).
QString with_store_reason(const SettingsStore& store, const QString& text);

} // namespace zc
