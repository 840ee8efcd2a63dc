// Store access on a store of realistic size: 2,000 accounts with all their
// values. Run with repetitions; the medians are the figures to compare.

#include "storage/sqlite_store.h"
#include "store/settings_store.h"
#include "store/store_values.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

constexpr int kAccounts = 2000;

struct Store {
    QTemporaryDir dir;
    std::unique_ptr<zc::SqliteStoreBackend> backend;
    std::unique_ptr<zc::SettingsStore> settings;

    Store() {
        auto opened = zc::SqliteStoreBackend::open(dir.filePath(u"store.db"_s));
        if (!opened.store) {
            std::fprintf(stderr, "%s\n", qPrintable(opened.error));
            std::exit(1);
        }
        backend = std::move(opened.store);
        settings = std::make_unique<zc::SettingsStore>(*backend);
        zc::StoreTransaction all(*settings);
        settings->reg_make_key(zc::key::ProductKey, zc::HKEY_LOCAL_MACHINE);
        for (const zc::NamedText& v : zc::first_run_values())
            settings->put(zc::key::ProductKey, v.name, v.value);
        settings->put(zc::key::ProductKey, zc::val::Number, QString::number(kAccounts));
        for (int n = 1; n <= kAccounts; ++n) {
            settings->reg_make_key(zc::key::user(n), zc::HKEY_LOCAL_MACHINE);
            for (const QString& name : zc::user_values())
                settings->put(zc::key::user(n), name, u"value %1 of account %2"_s.arg(name).arg(n));
        }
        all.commit();
    }
};

zc::SettingsStore& store() {
    static Store s;
    return *s.settings;
}

// Walks through the accounts so that no read finds only one hot row.
int next_account() {
    static int at = 0;
    at = at % kAccounts + 1;
    return at;
}

void BM_read_present_value(benchmark::State& state) {
    zc::SettingsStore& s = store();
    for (auto _ : state)
        benchmark::DoNotOptimize(s.value(zc::key::user(next_account()), zc::val::timeleft));
}
BENCHMARK(BM_read_present_value);

// The same value again and again: no walk through the store's pages.
void BM_read_same_value(benchmark::State& state) {
    zc::SettingsStore& s = store();
    const QString key = zc::key::user(kAccounts / 2);
    for (auto _ : state)
        benchmark::DoNotOptimize(s.value(key, zc::val::timeleft));
}
BENCHMARK(BM_read_same_value);

void BM_read_missing_value(benchmark::State& state) {
    zc::SettingsStore& s = store();
    const QString name = u"nosuchvalue"_s;
    for (auto _ : state)
        benchmark::DoNotOptimize(s.value(zc::key::user(next_account()), name));
}
BENCHMARK(BM_read_missing_value);

void BM_read_account(benchmark::State& state) {
    zc::SettingsStore& s = store();
    for (auto _ : state) {
        const QString key = zc::key::user(next_account());
        for (const QString& name : zc::user_values())
            benchmark::DoNotOptimize(s.value(key, name));
    }
}
BENCHMARK(BM_read_account);

// The same 18 reads inside one transaction: what a read costs without
// taking and dropping the store's shared lock each time.
void BM_read_account_in_one_transaction(benchmark::State& state) {
    zc::SettingsStore& s = store();
    for (auto _ : state) {
        zc::StoreTransaction together(s);
        const QString key = zc::key::user(next_account());
        for (const QString& name : zc::user_values())
            benchmark::DoNotOptimize(s.value(key, name));
        together.commit();
    }
}
BENCHMARK(BM_read_account_in_one_transaction);

// Every value of one account in one query.
void BM_read_account_in_one_query(benchmark::State& state) {
    zc::SettingsStore& s = store();
    for (auto _ : state) {
        const zc::ValueSet account = s.key_values(zc::key::user(next_account()));
        for (const QString& name : zc::user_values())
            benchmark::DoNotOptimize(account.value(name));
    }
}
BENCHMARK(BM_read_account_in_one_query);

// One value of every account in one query, as the logon list reads the
// names: against kAccounts single reads in one transaction.
void BM_read_one_value_of_every_account(benchmark::State& state) {
    zc::SettingsStore& s = store();
    for (auto _ : state) {
        const zc::ValuesBelow names = s.values_below(zc::key::ProductKey, {zc::val::logid});
        for (int n = 1; n <= kAccounts; ++n)
            benchmark::DoNotOptimize(names.value(QString::number(n), zc::val::logid));
    }
}
BENCHMARK(BM_read_one_value_of_every_account)->Unit(benchmark::kMillisecond);

void BM_read_one_value_of_every_account_one_by_one(benchmark::State& state) {
    zc::SettingsStore& s = store();
    for (auto _ : state) {
        zc::StoreTransaction together(s);
        for (int n = 1; n <= kAccounts; ++n)
            benchmark::DoNotOptimize(s.value(zc::key::user(n), zc::val::logid));
        together.commit();
    }
}
BENCHMARK(BM_read_one_value_of_every_account_one_by_one)->Unit(benchmark::kMillisecond);

// Each write is its own transaction and reaches the disk before it returns.
void BM_write_value(benchmark::State& state) {
    zc::SettingsStore& s = store();
    int minutes = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            s.put(zc::key::user(next_account()), zc::val::timeleft, QString::number(++minutes)));
}
BENCHMARK(BM_write_value);

} // namespace

BENCHMARK_MAIN();
