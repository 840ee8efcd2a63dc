// Deleting the first of 2,000 accounts: every other account moves down by
// one, so this is the deletion's worst case for a store of that size.

#include "admin/user_deletion.h"
#include "platform/fakes.h"
#include "platform/sqlite_store.h"
#include "session/app_state.h"
#include "store/settings_store.h"
#include "store/store_values.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;
using namespace zc;

namespace {

constexpr int kAccounts = 2000;

// Writes a store of kAccounts accounts at path, all in one transaction.
bool makeStore(const QString& path) {
    auto opened = SqliteStoreBackend::open(path);
    if (!opened.store)
        return false;
    SettingsStore store(*opened.store);
    StoreTransaction transaction(store);
    store.reg_make_key(key::ProductKey, HKEY_LOCAL_MACHINE);
    const QString record = u"600000$"_s + QString(22, u's') + u'$' + QString(43, u'd');
    for (int i = 1; i <= kAccounts; ++i) {
        const QString s = QString::number(i);
        store.reg_make_key(key::user(i), HKEY_LOCAL_MACHINE);
        for (const QString& name : user_values())
            store.put(key::user(i), name, name + u' ' + s);
        store.put(key::user(i), val::password, record);
    }
    store.put(key::ProductKey, val::Number, QString::number(kAccounts));
    return transaction.commit();
}

void BM_DeleteFirstOf2000(benchmark::State& state) {
    QTemporaryDir dir;
    const QString templatePath = dir.filePath(u"template.db"_s);
    if (!makeStore(templatePath)) {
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
        FakeMessages messages;
        messages.answers = {answer::Yes};
        AppState app;
        app.services.store = &store;
        app.services.messages = &messages;
        state.ResumeTiming();

        if (!delete_user(app, 1))
            state.SkipWithError("the deletion failed");

        state.PauseTiming();
        opened.store.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DeleteFirstOf2000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
