#pragma once

#include <QString>

namespace zc {

class SettingsStore;

// The most accounts the program reads: far more than one machine has users,
// and few enough that keys planted to match a huge count cannot stall a
// reader for long. The largest signed 16-bit number.
inline constexpr qint64 kMaxAccounts = 32767;

// The count of accounts, "Number", as every reader of it takes it: cleaned
// and trimmed; empty when it has never been written. Otherwise the decimal
// text of its number, held between 0 and the highest numbered account key the
// store holds (and kMaxAccounts): a count that another program left too high
// never sends a reader past the accounts that exist, and one that is negative
// or not a number is taken from the highest account key.
// For a store this program wrote that is "Number" as it stands, since the key
// of every account that ever existed stays. When the two differ, one line on
// stderr says what was found, once for as long as the store stays so.
QString read_users_count(const SettingsStore& store);

// read_users_count, for the first reader of a fresh store: when "Number" has
// never been written, the product key is made and "Number" = "0" stored.
QString start_users_count(SettingsStore& store);

} // namespace zc
