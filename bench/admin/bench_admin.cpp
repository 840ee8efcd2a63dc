// How long the administrator waits: filling the user list from a large
// store, and saving one account.

#include "accounts/account_engine.h"
#include "accounts/account_record.h"
#include "activity/activity_log.h"
#include "admin/frmadduser.h"
#include "admin/user_list_page.h"
#include "rules/periods.h"
#include "state/app_state.h"
#include "storage/sqlite_store.h"
#include "store/settings_store.h"
#include "store/store_values.h"
#include "support/fakes.h"

#include "bench_store.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

using namespace Qt::StringLiterals;
using namespace zc;

namespace {

constexpr int kAccounts = 2000;

// A store file holding kAccounts complete accounts, and an application state
// wired to it with fakes for the other services.
struct Bench {
    QTemporaryDir dir;
    std::unique_ptr<SqliteStoreBackend> backend;
    std::unique_ptr<SettingsStore> store;
    FakeClock clock;
    FakeMessages messages;
    FakeFileDialog files;
    FakeSound sound;
    FakeTextEditor editor;
    FileActivityLog log{clock};
    AppState app;
    AccountEngine admin{app};

    Bench() {
        auto opened = SqliteStoreBackend::open(dir.filePath(u"store.db"_s));
        if (!opened.store)
            qFatal("cannot open the store: %s", qPrintable(opened.error));
        backend = std::move(opened.store);
        store = std::make_unique<SettingsStore>(*backend);
        app.services.store = store.get();
        app.services.clock = &clock;
        app.services.messages = &messages;
        app.services.files = &files;
        app.services.sound = &sound;
        app.services.editor = &editor;
        app.services.log = &log;
        app.services.admin = &admin;

        if (!bench::write_admin_store(*store, kAccounts, clock.today()))
            qFatal("cannot fill the store");
    }
};

Bench& bench() {
    static Bench b;
    return b;
}

// Filling the user list of 2,000 accounts: the team's target is at most
// 20 ms, for the refill after the editor closes (here, about 16 ms on a quiet
// machine) and for the first fill below (about 20 ms: its column widths lay
// out 2,000 texts of one estimated width, which later refills take from
// what they laid out before).
void BM_fill_user_list(benchmark::State& state) {
    Bench& b = bench();
    UserListPage page(b.app);
    for (auto _ : state) {
        page.refresh_users();
        benchmark::DoNotOptimize(page.lv_users->topLevelItemCount());
    }
    if (page.lv_users->topLevelItemCount() != kAccounts)
        state.SkipWithError("the list is not full");
}
BENCHMARK(BM_fill_user_list)->Unit(benchmark::kMillisecond);

// The first fill of a new list, as when the settings window loads: nothing
// laid out before.
void BM_first_fill_user_list(benchmark::State& state) {
    Bench& b = bench();
    for (auto _ : state) {
        state.PauseTiming();
        auto page = std::make_unique<UserListPage>(b.app);
        state.ResumeTiming();
        page->readin_users();
        benchmark::DoNotOptimize(page->lv_users->topLevelItemCount());
        state.PauseTiming();
        page.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_first_fill_user_list)->Unit(benchmark::kMillisecond);

// Apply in the editor of an existing account: the checks and the record
// written in one transaction.
void BM_save_account(benchmark::State& state) {
    Bench& b = bench();
    b.app.editor_mode = 2;
    b.app.selected_user = kAccounts / 2;
    frmadduser editor(b.app);
    int round = 0;
    for (auto _ : state) {
        editor.txt_realname->setText(u"Renamed %1"_s.arg(++round));
        if (!editor.do_all_checks())
            state.SkipWithError("the save was refused");
    }
}
BENCHMARK(BM_save_account)->Unit(benchmark::kMillisecond);

// Bytes this process has handed to write() so far.
double bytes_written() {
    QFile io(u"/proc/self/io"_s);
    if (!io.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("wchar:"))
            return line.mid(6).trimmed().toDouble();
    return 0;
}

// Writing a new account's record, without making its password record. Every
// round writes other values: SQLite leaves a page that would get the bytes it
// holds already untouched, and a commit without changed pages writes nothing.
void BM_write_new_account(benchmark::State& state) {
    Bench& b = bench();
    AccountRecord record{u"New"_s,  u"new"_s, QString(), u"0"_s, u"60"_s, u"60"_s,
                         QString(), u"0"_s,   QString(), u"0"_s, u"0"_s,  u"0"_s,
                         QString(), u"0"_s,   QString(), u"0"_s};
    int round = 0;
    const double before = bytes_written();
    for (auto _ : state) {
        ++round;
        record.real_name = u"New person %1"_s.arg(round);
        record.logid = u"new%1"_s.arg(round);
        record.timelimit = QString::number(round % 1000 + 1);
        record.timeleft = record.timelimit;
        record.notes = u"added in round %1"_s.arg(round);
        record.lname = u"/var/log/new%1.log"_s.arg(round);
        record.used = QString::number(round % 4);
        if (!write_account(*b.store, kAccounts + 1, record,
                           u"600000$c2FsdHNhbHRzYWx0c2FsdA$ZGlnZXN0ZGlnZXN0ZGlnZXN0ZGlnZXN0ZGk"_s,
                           true, b.clock.today()))
            state.SkipWithError("the write failed");
    }
    state.counters["bytes written"] =
        benchmark::Counter(bytes_written() - before, benchmark::Counter::kAvgIterations);
    b.store->put(key::ProductKey, val::Number, QString::number(kAccounts));
}
BENCHMARK(BM_write_new_account)->Unit(benchmark::kMillisecond);

// Apply in the editor of a new account, its password record included: the
// key derivation's fixed cost (600,000 rounds) is nearly all of it.
void BM_save_new_account(benchmark::State& state) {
    Bench& b = bench();
    b.app.editor_mode = 1;
    b.app.users_count = QString::number(kAccounts);
    frmadduser editor(b.app);
    editor.txt_Logonid->setText(u"new"_s);
    editor.txt_timelimit->setText(u"1"_s);
    editor.txt_password->setText(u"pw"_s);
    editor.txt_repassword->setText(u"pw"_s);
    for (auto _ : state)
        if (!editor.do_all_checks())
            state.SkipWithError("the save was refused");
    b.store->put(key::ProductKey, val::Number, QString::number(kAccounts));
}
BENCHMARK(BM_save_new_account)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
