#pragma once

// The store the start-up and time-out figures run on: the first-run global
// values and `accounts` accounts with every value, each logging on as
// "userN" with the password "secret" and 60 minutes a day.

namespace zc {
class SettingsStore;
}

namespace zc::bench {

bool write_bench_store(SettingsStore& store, int accounts);

} // namespace zc::bench
