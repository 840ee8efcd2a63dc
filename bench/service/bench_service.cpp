// What the administrator waits for in client mode beside one-process mode,
// in the same run and on the same store: filling the user list, deleting an
// account and saving one, at 2,000 and at 20,000 accounts. The client's
// administration is the service's, over a private system bus (the test
// fixture's: its own dbus-daemon, logind's mock and zorbel-controld as child
// processes); the one-process side runs the same engine on the same store
// file in this process.
//
// After the figures: what an ordinary user's logon moves over the bus with
// 2,000 accounts, counted on the client's own connection (a child process
// running the program's windows as the service's client, through a socket
// of this process that counts the bytes), and whether anything of another
// account beyond its number and logon id reached it.
//
//   bench_service [--benchmark_repetitions=N]

#include "accounts/account_engine.h"
#include "accounts/account_record.h"
#include "accounts/user_info.h"
#include "activity/activity_log.h"
#include "admin/account_commands.h"
#include "admin/frmadduser.h"
#include "admin/user_list_page.h"
#include "remote/bus_calls.h"
#include "remote/remote_administration.h"
#include "remote/service_activity_log.h"
#include "remote/service_authority.h"
#include "rules/password.h"
#include "session/frmlogon.h"
#include "session/session_control.h"
#include "shell/frmmain.h"
#include "state/app_state.h"
#include "store/settings_store.h"
#include "store/store_values.h"
#include "support/fakes.h"

#include "bench_store.h"
#include "service_fixture.h"

#include <QApplication>
#include <QComboBox>
#include <QDBusConnectionInterface>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace zc;

namespace {

// The administrator who logs on in this process's session before the client
// may read everything and write.
constexpr int kAdministrator = 1;
// The ordinary user whose logon is counted.
constexpr int kUser = 2;
const QString kPassword = u"secret"_s;
constexpr int kLogonAccounts = 2000;

// The service's calls, counted, and by the name of each.
class CountedCalls final : public ServiceCalls {
public:
    explicit CountedCalls(std::unique_ptr<ServiceCalls> bus)
        : bus_(std::move(bus)) {}
    QDBusMessage call(const QDBusMessage& message, int timeoutMs) override {
        ++count;
        ++byName[message.member()];
        return bus_->call(message, timeoutMs);
    }
    qint64 count = 0;
    std::map<QString, qint64> byName;

private:
    std::unique_ptr<ServiceCalls> bus_;
};

// An application state with fakes for the windows' services, and an
// administration: the engine on the store, or the service's client.
struct Admin {
    Admin() {
        app.services.clock = &clock;
        app.services.messages = &messages;
        app.services.files = &files;
        app.services.sound = &sound;
        app.services.editor = &editor;
        app.services.log = &log;
    }
    FakeClock clock{QDateTime::currentDateTime()};
    FakeMessages messages;
    FakeFileDialog files;
    FakeSound sound;
    FakeTextEditor editor;
    FileActivityLog log{clock};
    AppState app;
};

// The record each account gets back after a deletion, under the last number.
AccountRecord refill_record(int n) {
    AccountRecord r;
    r.real_name = u"Person %1"_s.arg(n);
    r.logid = u"p%1"_s.arg(n);
    r.rights = u"0"_s;
    r.timelimit = u"90"_s;
    r.timeleft = u"45"_s;
    r.notes = u"notes"_s;
    r.lonoff = u"1"_s;
    r.lname = u"/var/log/person.log"_s;
    r.apps = u"0"_s;
    r.clogs = u"2"_s;
    r.ckmessage = u"1"_s;
    r.dmessage = u"Hello"_s;
    r.wavof = u"0"_s;
    r.used = QString::number(n % 4);
    return r;
}

// Both modes on one store: the fixture's store file, opened in this process
// for one-process mode and by the service for the client.
struct World {
    test::ServiceFixture fixture;
    std::unique_ptr<CountedCalls> calls;
    std::unique_ptr<RemoteAdministration> remote;
    Admin oneProcess;
    Admin client;
    std::unique_ptr<AccountEngine> engine;
    int accounts = 0;

    // Empty once both modes are ready, else why not.
    QString start() {
        QString why;
        if (!fixture.start(&why))
            return why;
        if (!resize(kLogonAccounts))
            return u"cannot fill the store"_s;
        if (!fixture.startService())
            return u"zorbel-controld did not start:\n"_s + fixture.journal();
        calls = std::make_unique<CountedCalls>(make_bus_calls(QDBusConnection::systemBus()));
        remote = std::make_unique<RemoteAdministration>(*calls);
        client.app.services.admin = remote.get();
        oneProcess.app.services.store = &fixture.data.store();
        engine = std::make_unique<AccountEngine>(oneProcess.app);
        oneProcess.app.services.admin = engine.get();
        return {};
    }

    // The administrator logged on in this process's session, as its client.
    QString administer() {
        fixture.callSession(u"Attach"_s);
        const QDBusMessage logon =
            fixture.callSession(u"Logon"_s, {qlonglong(kAdministrator), kPassword});
        if (logon.type() != QDBusMessage::ReplyMessage)
            return u"the logon failed: "_s + logon.errorMessage();
        if (logon.arguments().value(0).toInt() != 0)
            return u"the administrator's logon was refused (%1)"_s.arg(
                logon.arguments().value(0).toInt());
        client.app.session.rights = u"1"_s;
        oneProcess.app.session.rights = u"1"_s;
        return {};
    }

    // The store with n accounts: the administrator first, then a timed user,
    // every account's notes its own (so that a leak of them shows). A store
    // only grows: the keys of accounts above a smaller count would stay and
    // be read with the rest, so the figures run from the smaller store to
    // the larger (not with --benchmark_enable_random_interleaving).
    bool resize(int n) {
        if (n == accounts)
            return true;
        if (n < accounts)
            return false;
        SettingsStore& store = fixture.data.store();
        if (!bench::write_admin_store(store, n, fixture.data.clock.today()))
            return false;
        StoreTransaction transaction(store);
        const QString admin = key::user(kAdministrator);
        static const QString record = hash_password(kPassword, 1000);
        store.put(admin, val::rights, u"1"_s);
        store.put(admin, val::password, record);
        // Unlimited and not used up: the logon counts nothing.
        store.put(admin, val::timelimit, u"0"_s);
        store.put(admin, val::timeleft, u"0"_s);
        store.put(admin, val::used, u"0"_s);
        const QString user = key::user(kUser);
        store.put(user, val::password, record);
        store.put(user, val::used, u"3"_s);
        for (int i = 1; i <= n; ++i)
            store.put(key::user(i), val::Notes, u"secret-notes-%1"_s.arg(i));
        if (!transaction.commit())
            return false;
        accounts = n;
        return true;
    }

    // After a deletion of account kUser + 1: one account more under the last
    // number, so that every round deletes from the same count.
    bool refill() {
        return write_account(fixture.data.store(), accounts, refill_record(accounts),
                             u"1000$c2FsdHNhbHRzYWx0c2FsdA$ZGlnZXN0ZGlnZXN0ZGlnZXN0ZGlnZXN0ZGk"_s,
                             /*adding=*/true, fixture.data.clock.today());
    }
};

World* world = nullptr;

enum Mode { OneProcess, ClientMode };

AppState& app_of(Mode mode) {
    return mode == ClientMode ? world->client.app : world->oneProcess.app;
}

std::string last_message(Mode mode) {
    const QStringList texts =
        mode == ClientMode ? world->client.messages.texts() : world->oneProcess.messages.texts();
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

// The bus calls of each round, for the client; with a name, also the calls
// of that name alone.
class BusCalls {
public:
    BusCalls(Mode mode, benchmark::State& state, const QString& name = {})
        : mode_(mode)
        , state_(state)
        , name_(name)
        , start_(world->calls->count)
        , startNamed_(world->calls->byName[name]) {}
    ~BusCalls() {
        if (mode_ != ClientMode)
            return;
        state_.counters["bus calls"] = benchmark::Counter(double(world->calls->count - start_),
                                                          benchmark::Counter::kAvgIterations);
        if (!name_.isEmpty())
            state_.counters[name_.toStdString()] =
                benchmark::Counter(double(world->calls->byName[name_] - startNamed_),
                                   benchmark::Counter::kAvgIterations);
    }

private:
    Mode mode_;
    benchmark::State& state_;
    QString name_;
    qint64 start_;
    qint64 startNamed_;
};

bool sized(benchmark::State& state, int accounts) {
    if (world->resize(accounts))
        return true;
    state.SkipWithError(accounts < world->accounts
                            ? "the store holds more accounts already: run the figures in order"
                            : "cannot fill the store");
    return false;
}

// Every figure is timed by the clock on the wall, which also picks the number
// of rounds: in client mode most of a round is spent waiting for the service.
void fill_user_list(benchmark::State& state, Mode mode, int accounts) {
    if (!sized(state, accounts))
        return;
    UserListPage page(app_of(mode));
    BusCalls counted(mode, state);
    for (auto _ : state) {
        page.refresh_users();
        benchmark::DoNotOptimize(page.lv_users->topLevelItemCount());
        between_rounds(state);
    }
    if (page.lv_users->topLevelItemCount() != accounts)
        state.SkipWithError(("the list is not full: " + last_message(mode)).c_str());
}

// The administration's call alone, without the window: the accounts with
// the list's columns.
void list_accounts(benchmark::State& state, Mode mode, int accounts) {
    if (!sized(state, accounts))
        return;
    Administration& admin = *app_of(mode).services.admin;
    BusCalls counted(mode, state);
    for (auto _ : state) {
        const Reply<AccountTable> table = admin.accounts(user_row_values());
        if (!table || table->count != accounts) {
            state.SkipWithError(("the list is not full: " + table.error).toStdString().c_str());
            break;
        }
        between_rounds(state);
    }
}

// The deletion of the account after the timed user, with its question
// answered: every account above it moves down by one.
void delete_account(benchmark::State& state, Mode mode, int accounts) {
    if (!sized(state, accounts))
        return;
    AppState& app = app_of(mode);
    FakeMessages& messages =
        mode == ClientMode ? world->client.messages : world->oneProcess.messages;
    // The deletion itself is one call; the other reads the name that the
    // question shows.
    BusCalls counted(mode, state, u"DeleteAccount"_s);
    for (auto _ : state) {
        messages.answers = {answer::Yes};
        if (!delete_user(app, kUser + 1)) {
            state.SkipWithError(("the deletion failed: " + last_message(mode)).c_str());
            break;
        }
        state.PauseTiming();
        if (!world->refill())
            state.SkipWithError("cannot add the account back");
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    if (mode != ClientMode)
        return;
    const bool there =
        QDBusConnection::systemBus().interface()->isServiceRegistered(u"org.zorbel.Control1"_s);
    state.counters["service on the bus"] = there ? 1 : 0;
    if (!there)
        state.SkipWithError("the service is no longer on the bus");
}

// Apply in the editor of an existing account: the checks and the record
// written in one transaction (in client mode one call of the service).
void save_account(benchmark::State& state, Mode mode, int accounts) {
    if (!sized(state, accounts))
        return;
    AppState& app = app_of(mode);
    app.editor_mode = 2;
    app.selected_user = accounts / 2;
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

void register_figures() {
    using Figure = void (*)(benchmark::State&, Mode, int);
    const std::pair<const char*, Figure> figures[] = {
        {"list_accounts", list_accounts},
        {"fill_user_list", fill_user_list},
        {"delete_account", delete_account},
        {"save_account", save_account},
    };
    for (const int accounts : {2000, 20000}) {
        for (const auto& [name, figure] : figures) {
            for (const Mode mode : {OneProcess, ClientMode}) {
                const std::string full = std::string(name) + "/" + std::to_string(accounts) + "/" +
                                         (mode == ClientMode ? "client" : "one_process");
                auto* b = benchmark::RegisterBenchmark(
                    full.c_str(), [figure, mode, accounts](benchmark::State& state) {
                        figure(state, mode, accounts);
                    });
                b->Unit(benchmark::kMillisecond)->UseRealTime();
                // A deletion at 20,000 accounts takes seconds.
                if (std::strcmp(name, "delete_account") == 0)
                    b->Iterations(accounts > 2000 ? 3 : 10);
            }
        }
    }
}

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
            // "fill_user_list/2000/client": the figure, then the mode.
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

// A socket in front of the bus that passes every byte on, both ways, and
// counts them: what one client's connection moves. It takes one connection.
class CountingSocket {
public:
    // Empty once it listens, else why not.
    QString start(const QString& busAddress, const QString& path) {
        QString target;
        for (const QString& part : busAddress.section(u':', 1).split(u',')) {
            if (part.startsWith(u"path="))
                target = part.mid(5);
            else if (part.startsWith(u"abstract="))
                target = u'@' + part.mid(9);
        }
        if (target.isEmpty())
            return u"the bus's address names no socket: "_s + busAddress;
        target_ = target.toLocal8Bit();
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un at{};
        at.sun_family = AF_UNIX;
        std::strncpy(at.sun_path, QFile::encodeName(path).constData(), sizeof(at.sun_path) - 1);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&at), sizeof(at)) != 0 ||
            ::listen(listener_, 1) != 0)
            return u"cannot listen on "_s + path;
        thread_ = std::thread([this] { run(); });
        return {};
    }
    ~CountingSocket() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (listener_ >= 0)
            ::close(listener_);
    }
    qint64 sent() const { return sent_; }
    qint64 received() const { return received_; }
    // Everything the bus sent the client.
    QByteArray receivedBytes() {
        std::lock_guard lock(mutex_);
        return toClient_;
    }

private:
    int connect_bus() const {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un at{};
        at.sun_family = AF_UNIX;
        socklen_t size = sizeof(at);
        if (target_.startsWith('@')) {
            std::memcpy(at.sun_path + 1, target_.constData() + 1, target_.size() - 1);
            size = socklen_t(offsetof(sockaddr_un, sun_path) + target_.size());
        } else {
            std::strncpy(at.sun_path, target_.constData(), sizeof(at.sun_path) - 1);
        }
        return ::connect(fd, reinterpret_cast<sockaddr*>(&at), size) == 0 ? fd : -1;
    }
    void run() {
        pollfd wait{listener_, POLLIN, 0};
        while (!stop_ && ::poll(&wait, 1, 100) <= 0) {
        }
        if (stop_)
            return;
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        const int bus = connect_bus();
        if (client < 0 || bus < 0)
            return;
        char buffer[65536];
        while (!stop_) {
            pollfd both[2] = {{client, POLLIN, 0}, {bus, POLLIN, 0}};
            if (::poll(both, 2, 100) <= 0)
                continue;
            bool closed = false;
            for (int i = 0; i < 2; ++i) {
                if (!(both[i].revents & (POLLIN | POLLHUP)))
                    continue;
                const ssize_t n = ::read(both[i].fd, buffer, sizeof(buffer));
                if (n <= 0) {
                    closed = true;
                    continue;
                }
                const int to = i == 0 ? bus : client;
                for (ssize_t done = 0; done < n;) {
                    const ssize_t w = ::write(to, buffer + done, size_t(n - done));
                    if (w <= 0)
                        break;
                    done += w;
                }
                if (i == 0) {
                    sent_ += n;
                } else {
                    received_ += n;
                    std::lock_guard lock(mutex_);
                    toClient_.append(buffer, n);
                }
            }
            if (closed)
                break;
        }
        ::close(client);
        ::close(bus);
    }

    QByteArray target_;
    int listener_ = -1;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<qint64> sent_{0};
    std::atomic<qint64> received_{0};
    std::mutex mutex_;
    QByteArray toClient_;
};

// The child: the program's windows as the service's client, on the bus its
// environment names, logging account `account` on through the logon screen.
// Prints "logged on" once the start is done.
int logon_probe(int account) {
    test::FakeApp fake;
    const QDBusConnection bus = QDBusConnection::systemBus();
    CountedCalls calls(make_bus_calls(bus));
    const std::unique_ptr<RemoteSession> remote = make_bus_session(bus);
    RemoteAdministration admin(calls);
    ServiceActivityLog log(*remote);
    ServiceSessionAuthority authority(*remote);
    fake.app.services.admin = &admin;
    fake.app.services.log = &log;
    fake.app.services.authority = &authority;
    if (!remote->attach()) {
        std::puts("not attached");
        return 1;
    }
    frmmain window(fake.app);
    window.end_process = [] {};
    bool loggedOn = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* form = qobject_cast<frmlogon*>(QApplication::activeModalWidget());
        if (!form || form->cbo_Username->count() < account)
            return;
        form->cbo_Username->setCurrentIndex(account - 1);
        form->txt_password->setText(kPassword);
        form->cmd_ok_Click();
        loggedOn = true;
    });
    poll.start(0);
    window.Form_Load();
    poll.stop();
    // What the windows asked of the administration, with how often.
    QStringList asked;
    for (const auto& [name, times] : calls.byName)
        asked << u"%1 %2"_s.arg(name).arg(times);
    std::printf("%s %s; administration calls: %s\n", loggedOn ? "logged on" : "not logged on",
                qPrintable(fake.app.session.logon_name), qPrintable(asked.join(u", "_s)));
    std::fflush(stdout);
    return loggedOn ? 0 : 1;
}

// An ordinary user's logon at kLogonAccounts accounts: the bytes on the
// client's connection, and whether another account's values came with them.
void count_logon(World& w) {
    if (!w.resize(kLogonAccounts)) {
        std::printf("logon: cannot fill the store\n");
        return;
    }
    QTemporaryDir dir;
    const QString socketPath = dir.filePath(u"bus"_s);
    CountingSocket counting;
    if (const QString why = counting.start(w.fixture.busAddress(), socketPath); !why.isEmpty()) {
        std::printf("logon: %s\n", qPrintable(why));
        return;
    }
    w.fixture.addSession(u"l1"_s, 1000, u"shared"_s);
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"DBUS_SYSTEM_BUS_ADDRESS"_s, u"unix:path="_s + socketPath);
    env.insert(u"ZC_TEST_SESSION"_s, u"l1"_s);
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    child.setProcessEnvironment(env);
    // Only its own line: the windows' warnings (no tray, no raise) stay out.
    child.setStandardErrorFile(QProcess::nullDevice());
    child.start(QCoreApplication::applicationFilePath(),
                {u"--logon-probe"_s, QString::number(kUser)});
    while (child.state() != QProcess::NotRunning && !child.waitForFinished(50))
        QCoreApplication::processEvents();
    const QString said = QString::fromUtf8(child.readAllStandardOutput()).trimmed();
    const QByteArray got = counting.receivedBytes();
    // Nothing of another account but its logon id: not its name, its notes
    // or a password record.
    qint64 names = 0;
    qint64 notes = 0;
    for (int i = 1; i <= kLogonAccounts; ++i) {
        if (i != kUser && got.contains(u"Person %1"_s.arg(i).toUtf8() + '\0'))
            ++names;
        if (got.contains(u"secret-notes-%1"_s.arg(i).toUtf8()))
            ++notes;
    }
    const bool records = got.contains("$c2FsdHNhbHRzYWx0c2FsdA$") || got.contains("1000$");
    std::printf(
        "logon of an ordinary user at %d accounts (%s): %lld bytes over the bus "
        "(%lld sent, %lld received); other accounts' names received: %lld, notes: %lld, "
        "password records: %s\n",
        kLogonAccounts, qPrintable(said),
        static_cast<long long>(counting.sent()) + static_cast<long long>(counting.received()),
        static_cast<long long>(counting.sent()), static_cast<long long>(counting.received()),
        static_cast<long long>(names), static_cast<long long>(notes), records ? "yes" : "none");
    w.fixture.removeSession(u"l1"_s);
}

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
    if (argc == 3 && qstrcmp(argv[1], "--logon-probe") == 0)
        return logon_probe(std::atoi(argv[2]));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    World w;
    if (const QString why = w.start(); !why.isEmpty()) {
        std::fprintf(stderr, "bench_service: %s\n", qPrintable(why));
        return 1;
    }
    // The ordinary user's logon first, in a session of its own; then the
    // administrator's in this process's session, for the figures.
    count_logon(w);
    if (const QString why = w.administer(); !why.isEmpty()) {
        std::fprintf(stderr, "bench_service: %s\n", qPrintable(why));
        return 1;
    }
    world = &w;
    register_figures();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    world = nullptr;
    return 0;
}
