// What the administrator waits for in client mode beside one-process mode,
// in the same run and on the same store of 2,000 accounts: filling the user
// list, and saving one account. The client's store is the service's, over a
// private system bus (the test fixture's: its own dbus-daemon, logind's mock
// and zorbel-controld as child processes).

#include "accounts/account_engine.h"
#include "activity/activity_log.h"
#include "admin/frmadduser.h"
#include "admin/user_list_page.h"
#include "platform/fakes.h"
#include "remote/bus_calls.h"
#include "remote/remote_store.h"
#include "rules/password.h"
#include "state/app_state.h"
#include "store/settings_store.h"
#include "store/store_values.h"

#include "bench_store.h"
#include "service_fixture.h"

#include <QApplication>
#include <QDBusArgument>
#include <QLineEdit>
#include <QMap>
#include <QTreeWidget>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

using namespace Qt::StringLiterals;
using namespace zc;

namespace {

constexpr int kAccounts = 2000;
// The administrator who logs on in this process's session before the client
// may read everything and write.
constexpr int kAdministrator = 1;
const QString kPassword = u"secret"_s;

// The service's calls over the bus, counted.
class CountedCalls final : public StoreCalls {
public:
    explicit CountedCalls(std::unique_ptr<StoreCalls> bus)
        : bus_(std::move(bus)) {}

    Reply<std::optional<QByteArray>> read(const QString& key, const QString& name) override {
        ++count;
        return bus_->read(key, name);
    }
    Reply<QList<StoreBackend::Stored>> readKey(const QString& key) override {
        ++count;
        return bus_->readKey(key);
    }
    Reply<QList<StoreBackend::Stored>> readBelow(const QString& key,
                                                 const QStringList& names) override {
        ++count;
        return bus_->readBelow(key, names);
    }
    Reply<bool> keyExists(const QString& key) override {
        ++count;
        return bus_->keyExists(key);
    }
    Reply<qint64> highestSubkey(const QString& key) override {
        ++count;
        return bus_->highestSubkey(key);
    }
    Reply<QString> location() override {
        ++count;
        return bus_->location();
    }
    Reply<bool> apply(const QList<StoreOp>& ops) override {
        ++count;
        return bus_->apply(ops);
    }
    Reply<bool> verifyPassword(qint64 account, const QString& password) override {
        ++count;
        return bus_->verifyPassword(account, password);
    }

    qint64 count = 0;

private:
    std::unique_ptr<StoreCalls> bus_;
};

// An application state over `store` with fakes for the other services.
struct Client {
    explicit Client(SettingsStore& s)
        : store(s) {
        app.services.store = &store;
        app.services.clock = &clock;
        app.services.messages = &messages;
        app.services.files = &files;
        app.services.sound = &sound;
        app.services.editor = &editor;
        app.services.log = &log;
        app.services.admin = &admin;
    }
    SettingsStore& store;
    FakeClock clock;
    FakeMessages messages;
    FakeFileDialog files;
    FakeSound sound;
    FakeTextEditor editor;
    FileActivityLog log{clock};
    AppState app;
    AccountEngine admin{app};
};

// Both modes on one store: the fixture's store file, opened in this process
// for one-process mode and by the service for the client.
struct World {
    test::ServiceFixture fixture;
    std::unique_ptr<CountedCalls> calls;
    std::unique_ptr<RemoteStoreBackend> backend;
    std::unique_ptr<SettingsStore> remoteStore;
    std::unique_ptr<Client> client;

    // Empty once both modes are ready, else why not.
    QString start() {
        QString why;
        if (!fixture.start(&why))
            return why;
        SettingsStore& store = fixture.data.store();
        if (!bench::write_admin_store(store, kAccounts, fixture.data.clock.today()))
            return u"cannot fill the store"_s;
        const QString admin = key::user(kAdministrator);
        store.put(admin, val::rights, u"1"_s);
        store.put(admin, val::password, hash_password(kPassword));
        // Unlimited and not used up: the logon counts nothing.
        store.put(admin, val::timelimit, u"0"_s);
        store.put(admin, val::timeleft, u"0"_s);
        store.put(admin, val::used, u"0"_s);
        if (!fixture.startService())
            return u"zorbel-controld did not start:\n"_s + fixture.journal();

        const QDBusMessage logon =
            fixture.callSession(u"Logon"_s, {qlonglong(kAdministrator), kPassword});
        if (logon.type() != QDBusMessage::ReplyMessage)
            return u"the logon failed: "_s + logon.errorMessage();
        if (logon.arguments().value(0).toInt() != 0)
            return u"the administrator's logon was refused (%1)"_s.arg(
                logon.arguments().value(0).toInt());
        QMap<QString, QString> values;
        logon.arguments().value(2).value<QDBusArgument>() >> values;

        calls = std::make_unique<CountedCalls>(make_bus_store_calls(QDBusConnection::systemBus()));
        backend = std::make_unique<RemoteStoreBackend>(*calls);
        remoteStore = std::make_unique<SettingsStore>(*backend);
        client = std::make_unique<Client>(*remoteStore);
        client->clock.set(QDateTime::currentDateTime());
        client->app.session.session_user = QString::number(kAdministrator);
        client->app.session.rights = values.value(u"rights"_s);
        fixture.data.app.session.rights = u"1"_s;
        return {};
    }
};

World* world = nullptr;

enum Mode { OneProcess, ClientMode };

AppState& app_of(Mode mode) {
    return mode == ClientMode ? world->client->app : world->fixture.data.app;
}

// What the windows of a mode said last.
std::string last_message(Mode mode) {
    const QStringList texts =
        mode == ClientMode ? world->client->messages.texts() : world->fixture.data.messages.texts();
    return texts.isEmpty() ? std::string() : texts.last().toStdString();
}

// Between rounds, as the program's event loop would: this process reads
// what the service wrote to its stderr, which would otherwise fill the pipe
// and hold the service in the middle of a call.
void between_rounds(benchmark::State& state) {
    state.PauseTiming();
    QCoreApplication::processEvents();
    state.ResumeTiming();
}

// The bus calls of each round, for the client.
class BusCalls {
public:
    BusCalls(Mode mode, benchmark::State& state)
        : mode_(mode)
        , state_(state)
        , start_(world->calls->count) {}
    ~BusCalls() {
        if (mode_ == ClientMode)
            state_.counters["bus calls"] = benchmark::Counter(double(world->calls->count - start_),
                                                              benchmark::Counter::kAvgIterations);
    }

private:
    Mode mode_;
    benchmark::State& state_;
    qint64 start_;
};

// Every figure is timed by the clock on the wall, which also picks the number
// of rounds: in client mode most of a round is spent waiting for the service.
void BM_fill_user_list(benchmark::State& state, Mode mode) {
    UserListPage page(app_of(mode));
    BusCalls counted(mode, state);
    for (auto _ : state) {
        page.refresh_users();
        benchmark::DoNotOptimize(page.lv_users->topLevelItemCount());
        between_rounds(state);
    }
    if (page.lv_users->topLevelItemCount() != kAccounts)
        state.SkipWithError("the list is not full");
}
BENCHMARK_CAPTURE(BM_fill_user_list, one_process, OneProcess)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_fill_user_list, client, ClientMode)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Apply in the editor of an existing account: the checks and the record
// written in one transaction (in client mode one Apply of the service).
void BM_save_account(benchmark::State& state, Mode mode) {
    AppState& app = app_of(mode);
    app.editor_mode = 2;
    app.selected_user = kAccounts / 2;
    frmadduser editor(app);
    int round = 0;
    BusCalls counted(mode, state);
    for (auto _ : state) {
        editor.txt_realname->setText(u"Renamed %1"_s.arg(++round));
        if (!editor.do_all_checks()) {
            state.SkipWithError(("the save was refused: " + last_message(mode)).c_str());
            break;
        }
        between_rounds(state);
    }
}
BENCHMARK_CAPTURE(BM_save_account, one_process, OneProcess)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_save_account, client, ClientMode)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The console's lines, and after them each figure's client time over its
// one-process time: the medians when the runs are repeated
// (--benchmark_repetitions), else the last run of each.
class RatioReporter final : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Aggregate && !median)
                continue;
            // "BM_fill_user_list/client": the figure, then the mode.
            const std::string& name = run.run_name.function_name;
            const auto slash = name.rfind('/');
            Figure& f = figures_[name.substr(0, slash)];
            const bool client = name.substr(slash + 1) == "client";
            if (median || !f.median[client])
                f.ms[client] = run.GetAdjustedRealTime();
            f.median[client] = f.median[client] || median;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const auto& [name, f] : figures_)
            if (f.ms[0] > 0 && f.ms[1] > 0)
                std::printf("%s: one-process %.3f ms, client %.3f ms, client/one-process %.2f\n",
                            name.c_str(), f.ms[0], f.ms[1], f.ms[1] / f.ms[0]);
    }

private:
    struct Figure {
        double ms[2] = {0, 0}; // one-process, client
        bool median[2] = {false, false};
    };
    std::map<std::string, Figure> figures_;
};

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Where the fixture finds its files and the service, unless told.
    if (qEnvironmentVariableIsEmpty("ZC_SOURCE_DIR"))
        qputenv("ZC_SOURCE_DIR", ZC_SOURCE_DIR);
    if (qEnvironmentVariableIsEmpty("ZC_BINARY_DIR"))
        qputenv("ZC_BINARY_DIR", ZC_BINARY_DIR);
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    World w;
    if (const QString why = w.start(); !why.isEmpty()) {
        std::fprintf(stderr, "bench_service: %s\n", qPrintable(why));
        return 1;
    }
    world = &w;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    world = nullptr;
    return 0;
}
