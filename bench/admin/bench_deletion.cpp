// Deleting the first of 2,000 accounts, and of 20,000: every other account
// moves down by one, so this is the deletion's worst case for a store of
// that size. Beside it, its yardstick: the same rewrite of the same file in
// plain SQLite. Target: at most 1.1 times the yardstick, and at most 300 ms
// for 2,000 accounts. Measured on a shared machine, each run of the two in
// alternating pairs, medians of seven: 192 ms against 186 ms (171-226
// against 177-217; the pairs' ratios 0.94-1.20, median 0.98), where the
// deletion that wrote value by value and read its scratch file back took
// 235 ms (1.26 times). Beside SQLite's own writes (one statement an account
// here, one a value there) what is left is the bulk read into the store's
// table of values, about a fifth, and the scratch file's lines, a few per
// cent. Of 20,000 accounts, in one run: 1,967 ms against 1,999 ms.

#include "accounts/account_engine.h"
#include "state/app_state.h"
#include "storage/sqlite_store.h"
#include "store/settings_store.h"
#include "store/store_values.h"
#include "support/fakes.h"

#include <QFile>
#include <QHash>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

using namespace Qt::StringLiterals;
using namespace zc;

namespace {

// Writes a store of `accounts` accounts at path, all in one transaction.
bool makeStore(const QString& path, int accounts) {
    auto opened = SqliteStoreBackend::open(path);
    if (!opened.store)
        return false;
    SettingsStore store(*opened.store);
    StoreTransaction transaction(store);
    store.reg_make_key(key::ProductKey, HKEY_LOCAL_MACHINE);
    const QString record = u"600000$"_s + QString(22, u's') + u'$' + QString(43, u'd');
    for (int i = 1; i <= accounts; ++i) {
        const QString s = QString::number(i);
        store.reg_make_key(key::user(i), HKEY_LOCAL_MACHINE);
        for (const QString& name : user_values())
            store.put(key::user(i), name, name + u' ' + s);
        store.put(key::user(i), val::password, record);
    }
    store.put(key::ProductKey, val::Number, QString::number(accounts));
    return transaction.commit();
}

void BM_DeleteFirst(benchmark::State& state) {
    const int accounts = int(state.range(0));
    QTemporaryDir dir;
    const QString templatePath = dir.filePath(u"template.db"_s);
    if (!makeStore(templatePath, accounts)) {
        state.SkipWithError("cannot build the store");
        return;
    }
    const QString path = dir.filePath(u"store.db"_s);
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(path);
        QFile::copy(templatePath, path);
        auto opened = SqliteStoreBackend::open(path);
        SettingsStore store(*opened.store);
        AppState app;
        app.services.store = &store;
        AccountEngine engine(app);
        state.ResumeTiming();

        if (!engine.remove({}, 1, 0))
            state.SkipWithError("the deletion failed");

        state.PauseTiming();
        opened.store.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DeleteFirst)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();

bool exec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// The rewrite that the deletion makes, straight in SQLite on a file opened as
// the store opens it (WAL, synchronous=FULL), in one transaction: every value
// of the accounts read in one query, accounts 2 .. N written one
// number down, the last account's values but "used" and "lastres" emptied,
// and the count set. Every value is written whole, as the store writes it.
void BM_PlainSqliteRewrite(benchmark::State& state) {
    const int accounts = int(state.range(0));
    QTemporaryDir dir;
    const QString templatePath = dir.filePath(u"template.db"_s);
    if (!makeStore(templatePath, accounts)) {
        state.SkipWithError("cannot build the store");
        return;
    }
    const QString path = dir.filePath(u"store.db"_s);
    const QByteArray root = "HKEY_LOCAL_MACHINE\\";
    const QByteArray product = root + key::ProductKey.toUtf8();
    QList<QByteArray> names;
    QByteArray select = "SELECT path, name, data FROM vals WHERE name IN (";
    for (const QString& name : user_values()) {
        select += names.isEmpty() ? "?" : ", ?";
        names << name.toUtf8();
    }
    select += ')';
    QList<QByteArray> paths{QByteArray()};
    for (int i = 1; i <= accounts; ++i)
        paths << product + '\\' + QByteArray::number(i);
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(path);
        QFile::copy(templatePath, path);
        sqlite3* db = nullptr;
        sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
        exec(db, "PRAGMA journal_mode=WAL");
        exec(db, "PRAGMA synchronous=FULL");
        state.ResumeTiming();

        bool ok = exec(db, "BEGIN IMMEDIATE");
        sqlite3_stmt* read = nullptr;
        sqlite3_prepare_v2(db, select.constData(), -1, &read, nullptr);
        for (int f = 0; f < names.size(); ++f)
            sqlite3_bind_text(read, f + 1, names[f].constData(), int(names[f].size()),
                              SQLITE_STATIC);
        // account -> name -> data
        QHash<QByteArray, QHash<QByteArray, QByteArray>> values;
        while (sqlite3_step(read) == SQLITE_ROW) {
            const auto text = [&](int c) {
                return QByteArray(static_cast<const char*>(sqlite3_column_blob(read, c)),
                                  sqlite3_column_bytes(read, c));
            };
            values[text(0)].insert(text(1), text(2));
        }
        sqlite3_finalize(read);
        if (values.size() != accounts)
            ok = false;
        sqlite3_stmt* write = nullptr;
        sqlite3_prepare_v2(db,
                           "INSERT INTO vals (path, name, type, data) VALUES (?1, ?2, 1, ?3)"
                           " ON CONFLICT (path, name) DO UPDATE SET type = 1, data = excluded.data",
                           -1, &write, nullptr);
        const auto put = [&](const QByteArray& at, const QByteArray& name, const QByteArray& data) {
            sqlite3_bind_text(write, 1, at.constData(), int(at.size()), SQLITE_STATIC);
            sqlite3_bind_text(write, 2, name.constData(), int(name.size()), SQLITE_STATIC);
            sqlite3_bind_blob(write, 3, data.constData(), int(data.size()), SQLITE_STATIC);
            ok = sqlite3_step(write) == SQLITE_DONE && ok;
            sqlite3_reset(write);
        };
        for (int i = 2; i <= accounts; ++i) {
            const QHash<QByteArray, QByteArray>& account = values[paths[i]];
            for (const QByteArray& name : names)
                put(paths[i - 1], name, account.value(name));
        }
        for (const QByteArray& name : names)
            if (name != val::used.toUtf8() && name != val::lastres.toUtf8())
                put(paths[accounts], name, QByteArray(kFieldSize, '\0'));
        put(product, val::Number.toUtf8(), QByteArray::number(accounts - 1));
        sqlite3_finalize(write);
        ok = exec(db, "COMMIT") && ok;
        if (!ok)
            state.SkipWithError("the rewrite failed");

        state.PauseTiming();
        sqlite3_close(db);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PlainSqliteRewrite)
    ->Arg(2000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
