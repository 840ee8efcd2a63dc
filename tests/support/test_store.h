#pragma once

#include "accounts/account_engine.h"
#include "activity/activity_log.h"
#include "control/local_authority.h"
#include "state/app_state.h"
#include "storage/sqlite_store.h"
#include "store/settings_store.h"
#include "store/store_values.h"
#include "support/fakes.h"
#include "support/test_pg.h"

#include <QTemporaryDir>

#include <memory>

namespace zc::test {

enum class Backend { Sqlite, Postgres };

// A fresh store, removed with the object: a store file in a temporary
// folder, or a fresh database on the tests' PostgreSQL server (see
// test_pg.h; its scratch files go into the temporary folder).
struct TempStore {
    explicit TempStore(Backend kind = Backend::Sqlite);
    ~TempStore();
    Backend kind;
    QTemporaryDir dir;
    std::unique_ptr<PgTestDatabase> database; // with Postgres
    QString path;                             // the file, or the database's URI
    std::unique_ptr<StoreBackend> backend;
    std::unique_ptr<SettingsStore> store;

    // Opens the same file again (after a test closed it, or in a second
    // connection).
    void reopen();
};

// An application state wired to a temporary store and a fake for every
// other service.
struct FakeApp {
    explicit FakeApp(Backend kind = Backend::Sqlite);
    TempStore temp;
    FakeClock clock;
    FakeMessages messages;
    FakeFileDialog files;
    FakeSound sound;
    FakeTextEditor editor;
    FakePower power;
    FakeKeyLock keyLock;
    FakeWindowList windows;
    FakeAutostart autostart;
    // The program's own log files (a test of the client mode puts its own
    // in app.services.log).
    FileActivityLog log{clock};
    AppState app;
    // The administration on the store of app.services.store, as the
    // one-process mode runs it.
    AccountEngine admin{app};
    // The program on its own decides and counts (a test of the client mode
    // puts its own in app.services.authority).
    LocalSessionAuthority authority{app};

    SettingsStore& store() { return *temp.store; }
    // Writes an account with every value; values not given are filled with
    // those of a plain timed account. Returns its number.
    int addAccount(const QList<QPair<QString, QString>>& values = {});
    QString value(int account, const QString& name) {
        return store().value(key::user(account), name);
    }
    QString global(const QString& name) { return store().value(key::ProductKey, name); }
    void setGlobal(const QString& name, const QString& text);
    // Writes the first-run global values.
    void writeFirstRunValues();
};

// Everything a store holds, one sorted line a key or value, to compare a
// store before and after.
QStringList store_lines(StoreBackend& backend);

} // namespace zc::test
