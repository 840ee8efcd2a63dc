#pragma once

// The store the start-up and time-out figures run on: the first-run global
// values and `accounts` accounts with every value, each logging on as
// "userN" with the password "secret" and 60 minutes a day.

class QDate;

namespace zc {
class SettingsStore;
}

namespace zc::bench {

bool write_bench_store(SettingsStore& store, int accounts);

// The store the administration figures run on: the account count and
// `accounts` complete accounts written as the editor writes them, "pN"
// named "Person N", with notes, a message and a password record that no
// password matches; "used" runs 0 to 3. No global values besides the count.
bool write_admin_store(SettingsStore& store, int accounts, const QDate& today);

} // namespace zc::bench
