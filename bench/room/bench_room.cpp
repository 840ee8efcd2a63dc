// A room of seats on one PostgreSQL store, beside the SQLite store on the
// same data: the user list of 2,000 accounts, a logon's store work, an
// account save, the deletion of account 1 of 2,000 and of 20,000, the fill
// of 20,000 accounts in one transaction beside the copy of such a store onto
// the server (argument 0 the store file, 1 the server; the second argument
// the accounts); a logon storm of 30 seats at once; 1,000 seats ticking and
// renewing their leases; a grant's round trip, from the administrator's call
// to the session's new figure, at the session's own seat and from another
// seat of the room. The benchmark runs a private server of its own
// (tests/support/pg-server.sh), with room for 1,100 connections.
#include "accounts/account_engine.h"
#include "accounts/account_record.h"
#include "activity/activity_log.h"
#include "admin/account_commands.h"
#include "admin/frmadduser.h"
#include "admin/user_list_page.h"
#include "control/local_authority.h"
#include "control/seat_session.h"
#include "rules/password.h"
#include "state/app_state.h"
#include "storage/pg_store.h"
#include "storage/sqlite_store.h"
#include "storage/store_open.h"
#include "store/settings_store.h"
#include "store/store_values.h"
#include "support/fakes.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>

#include <benchmark/benchmark.h>

#include <libpq-fe.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <latch>
#include <map>
#include <memory>
#include <vector>

#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace zc;
using Steady = std::chrono::steady_clock;

namespace {

constexpr int kAccounts = 2000;

// The private server and the databases on it.
struct Server {
    QTemporaryDir dir;
    QString link = dir.filePath(u"pg"_s);
    bool ok = false;
    Server() {
        QProcess start;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"ZC_PG_MAX_CONNECTIONS"_s, u"1100"_s);
        start.setProcessEnvironment(env);
        start.setProcessChannelMode(QProcess::ForwardedChannels);
        start.start(u"" ZC_SOURCE_DIR "/tests/support/pg-server.sh"_s, {u"start"_s, link});
        ok = start.waitForFinished(120000) && start.exitCode() == 0;
    }
    ~Server() {
        QProcess::execute(u"" ZC_SOURCE_DIR "/tests/support/pg-server.sh"_s, {u"stop"_s, link});
    }
    QString uri(const QString& db) const {
        return u"postgresql:///%1?host=%2&user=zc"_s.arg(db, link);
    }
    void sql(const QByteArray& statement) const {
        PGconn* c = PQconnectdb(uri(u"postgres"_s).toUtf8().constData());
        PQclear(PQexec(c, statement.constData()));
        PQfinish(c);
    }
    // The CPU seconds of the server's processes so far.
    double cpu() const {
        QFile pidFile(QFile::symLinkTarget(link) + u"/data/postmaster.pid"_s);
        if (!pidFile.open(QIODevice::ReadOnly))
            return 0;
        const QByteArray master = pidFile.readLine().trimmed();
        double ticks = 0;
        for (const QString& pid : QDir(u"/proc"_s).entryList(QDir::Dirs)) {
            QFile stat(u"/proc/"_s + pid + u"/stat"_s);
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            const QByteArray line = stat.readAll();
            const QList<QByteArray> f = line.mid(line.lastIndexOf(')') + 2).split(' ');
            // After the name: state, ppid, ... utime (14th field), stime.
            if (f.size() > 12 && (pid.toLatin1() == master || f[1] == master))
                ticks += f[11].toDouble() + f[12].toDouble();
        }
        return ticks / double(sysconf(_SC_CLK_TCK));
    }
};

Server& server() {
    static Server s;
    return s;
}

// The same accounts in each store, each written as the editor adds one; password
// records of one round, as the figures leave PBKDF2 out.
bool fill(SettingsStore& store, int accounts = kAccounts) {
    static const QString password = hash_password(u"secret"_s, 1);
    StoreTransaction transaction(store);
    store.reg_make_key(key::ProductKey, HKEY_LOCAL_MACHINE);
    for (const NamedText& v : first_run_values())
        store.put(key::ProductKey, v.name, v.value);
    store.put(key::ProductKey, val::Number, QString::number(accounts));
    AccountRecord record{u"Person"_s, u"person"_s, QString(), u"0"_s, u"90"_s, u"45"_s,
                         u"notes"_s,  u"0"_s,      QString(), u"0"_s, u"2"_s,  u"0"_s,
                         u"Hello"_s,  u"0"_s,      QString(), u"0"_s};
    const QDate today = QDate::currentDate();
    for (int n = 1; n <= accounts; ++n) {
        record.real_name = u"Person %1"_s.arg(n);
        record.logid = u"p%1"_s.arg(n);
        if (!write_account(store, n, record, password, /*adding=*/true, today))
            return false;
    }
    return transaction.commit();
}

std::unique_ptr<StoreBackend> open(bool postgres, const QString& where, const QString& scratch) {
    if (postgres)
        return std::move(PgStoreBackend::open(where, scratch).store);
    return std::move(SqliteStoreBackend::open(where).store);
}

// A filled store of either kind and size, made once: a file, or a database
// that serves as the template of copies.
struct Filled {
    QTemporaryDir dir;
    std::map<std::pair<bool, int>, bool> made; // by kind and accounts: whether it was
    QString file(int accounts) const { return dir.filePath(u"store-%1.db"_s.arg(accounts)); }
    static QString database(int accounts) {
        return accounts == kAccounts ? u"room"_s : u"room_%1"_s.arg(accounts);
    }
    QString where(bool postgres, int accounts = kAccounts) {
        const QString at = postgres ? server().uri(database(accounts)) : file(accounts);
        if (!made.count({postgres, accounts})) {
            if (postgres)
                server().sql("CREATE DATABASE " + database(accounts).toUtf8());
            auto backend = open(postgres, at, dir.path());
            SettingsStore store(*backend);
            made[{postgres, accounts}] = backend && fill(store, accounts);
        }
        return at;
    }
};

Filled& filled() {
    static Filled f;
    return f;
}

// An application state on a store with fakes for the other services.
struct Seat {
    Seat(std::unique_ptr<StoreBackend> b, const QString& name)
        : backend(std::move(b))
        , store(*backend) {
        app.services.store = &store;
        app.services.clock = &clock;
        app.services.messages = &messages;
        app.services.log = &log;
        app.services.admin = &admin;
        app.seat = name;
    }
    std::unique_ptr<StoreBackend> backend;
    SettingsStore store;
    FakeClock clock{QDateTime::currentDateTime()};
    FakeMessages messages;
    FileActivityLog log{clock};
    AppState app;
    AccountEngine admin{app};
};

std::unique_ptr<Seat> seat(bool postgres, const QString& name = u"bench/seat0"_s) {
    if (postgres && !server().ok)
        return nullptr;
    const QString where = filled().where(postgres);
    auto backend = open(postgres, where, filled().dir.path());
    return backend ? std::make_unique<Seat>(std::move(backend), name) : nullptr;
}

void BM_fill_user_list(benchmark::State& state) {
    auto s = seat(state.range(0) == 1);
    if (!s)
        return state.SkipWithError("no store");
    UserListPage page(s->app);
    for (auto _ : state) {
        page.refresh_users();
        benchmark::DoNotOptimize(page.lv_users->topLevelItemCount());
    }
    if (page.lv_users->topLevelItemCount() != kAccounts)
        state.SkipWithError("the list is not full");
}
BENCHMARK(BM_fill_user_list)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The logon's transaction (the password of one round, the values, the
// lease) and the release at closetime.
void BM_logon_store_work(benchmark::State& state) {
    auto s = seat(state.range(0) == 1);
    if (!s)
        return state.SkipWithError("no store");
    SeatSession session(s->app);
    for (auto _ : state) {
        s->app.session.session_user = u"1000"_s;
        if (session.log_on(1000, u"secret"_s).result != LogonResult::LoggedOn)
            return state.SkipWithError("the logon was refused");
        session.close();
    }
}
BENCHMARK(BM_logon_store_work)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_save_account(benchmark::State& state) {
    auto s = seat(state.range(0) == 1);
    if (!s)
        return state.SkipWithError("no store");
    s->app.editor_mode = 2;
    s->app.selected_user = kAccounts / 2;
    frmadduser editor(s->app);
    int round = 0;
    for (auto _ : state) {
        editor.txt_realname->setText(u"Renamed %1"_s.arg(++round));
        if (!editor.do_all_checks())
            state.SkipWithError("the save was refused");
    }
}
BENCHMARK(BM_save_account)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Account 1 of 2,000 or 20,000: every other account moves down by one.
void BM_delete_first(benchmark::State& state) {
    const bool postgres = state.range(0) == 1;
    const int accounts = int(state.range(1));
    if (postgres && !server().ok)
        return state.SkipWithError("no server");
    const QString source = filled().where(postgres, accounts);
    const QByteArray template_ = Filled::database(accounts).toUtf8();
    QTemporaryDir dir;
    const QString copy = dir.filePath(u"copy.db"_s);
    for (auto _ : state) {
        state.PauseTiming();
        if (postgres) {
            server().sql("DROP DATABASE IF EXISTS room_copy");
            server().sql("CREATE DATABASE room_copy TEMPLATE " + template_);
        } else {
            QFile::remove(copy);
            QFile::copy(source, copy);
        }
        auto s = std::make_unique<Seat>(
            open(postgres, postgres ? server().uri(u"room_copy"_s) : copy, dir.path()),
            u"bench/seat0"_s);
        s->messages.answers = {answer::Yes};
        state.ResumeTiming();
        if (!delete_user(s->app, 1))
            state.SkipWithError("the deletion failed");
        state.PauseTiming();
        s.reset();
        state.ResumeTiming();
    }
    if (postgres)
        server().sql("DROP DATABASE IF EXISTS room_copy");
}
BENCHMARK(BM_delete_first)
    ->ArgNames({"postgres", "accounts"})
    ->Args({0, 2000})
    ->Args({1, 2000})
    ->Args({0, 20000})
    ->Args({1, 20000})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// The fill of a new store, all of it in one transaction: one account after
// another, as the editor adds each.
void BM_fill_store(benchmark::State& state) {
    const bool postgres = state.range(0) == 1;
    const int accounts = int(state.range(1));
    if (postgres && !server().ok)
        return state.SkipWithError("no server");
    QTemporaryDir dir;
    for (auto _ : state) {
        state.PauseTiming();
        if (postgres) {
            server().sql("DROP DATABASE IF EXISTS room_fill");
            server().sql("CREATE DATABASE room_fill");
        }
        auto backend =
            open(postgres, postgres ? server().uri(u"room_fill"_s) : dir.filePath(u"fill.db"_s),
                 dir.path());
        if (!backend)
            return state.SkipWithError("no store");
        SettingsStore store(*backend);
        state.ResumeTiming();
        if (!fill(store, accounts))
            state.SkipWithError("the fill failed");
        state.PauseTiming();
        backend.reset();
        QFile::remove(dir.filePath(u"fill.db"_s));
        state.ResumeTiming();
    }
    if (postgres)
        server().sql("DROP DATABASE IF EXISTS room_fill");
}
BENCHMARK(BM_fill_store)
    ->ArgNames({"postgres", "accounts"})
    ->Args({0, 20000})
    ->Args({1, 20000})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

// The same accounts copied from a store file onto the server, as
// --copy-store copies them: one statement a key and a value.
void BM_copy_store(benchmark::State& state) {
    const int accounts = int(state.range(0));
    if (!server().ok)
        return state.SkipWithError("no server");
    const QString source = filled().where(false, accounts);
    // The seat's local folder, which opening a store on a server makes.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(filled().dir.path()));
    for (auto _ : state) {
        state.PauseTiming();
        server().sql("DROP DATABASE IF EXISTS room_fill");
        server().sql("CREATE DATABASE room_fill");
        state.ResumeTiming();
        const CopyOutcome copied = copy_store(source, server().uri(u"room_fill"_s), u"bench"_s);
        if (!copied.ok)
            state.SkipWithError(qPrintable(copied.summary));
    }
    server().sql("DROP DATABASE IF EXISTS room_fill");
}
BENCHMARK(BM_copy_store)
    ->ArgNames({"accounts"})
    ->Arg(20000)
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

// Seats in threads of their own, each with its own connection.
template <class Work> void in_threads(int threads, Work work) {
    std::vector<QThread*> running;
    for (int t = 0; t < threads; ++t) {
        running.push_back(QThread::create([t, &work] { work(t); }));
        running.back()->start();
    }
    for (QThread* thread : running) {
        thread->wait();
        delete thread;
    }
}

// 30 seats log on at once, each its own account: the time until the last
// is in (the store's part only: each seat checks its password itself).
void BM_logon_storm_30(benchmark::State& state) {
    constexpr int kSeats = 30;
    if (!server().ok)
        return state.SkipWithError("no server");
    filled().where(true);
    double slowest = 0;
    for (auto _ : state) {
        std::latch ready(kSeats + 1);
        std::latch go(1);
        std::atomic<int> refused = 0;
        std::vector<double> took(kSeats);
        Steady::time_point start;
        QThread* main = QThread::create([&] {
            ready.arrive_and_wait();
            start = Steady::now();
            go.count_down();
        });
        main->start();
        in_threads(kSeats, [&](int i) {
            auto s = seat(true, u"storm/%1"_s.arg(i));
            SeatSession session(s->app);
            s->app.session.session_user = QString::number(i + 1);
            ready.arrive_and_wait();
            go.wait();
            if (session.log_on(i + 1, u"secret"_s).result != LogonResult::LoggedOn)
                ++refused;
            took[i] = std::chrono::duration<double, std::milli>(Steady::now() - start).count();
            session.close();
        });
        main->wait();
        delete main;
        if (refused)
            state.SkipWithError("a logon was refused");
        slowest = std::max(slowest, *std::max_element(took.begin(), took.end()));
        state.SetIterationTime(slowest / 1000);
    }
    state.counters["last_logon_ms"] = slowest;
}
BENCHMARK(BM_logon_storm_30)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// 1,000 seats, each logged on and counting down: a renewal every 20 s and
// a tick every 65 s, run ten times faster for 12 s (two minutes of the
// room). The server's CPU time per minute of the room, and the slowest
// renewal.
void BM_room_of_1000(benchmark::State& state) {
    constexpr int kSeats = 1000;
    constexpr int kThreads = 50;
    constexpr int kSpeedup = 10;
    constexpr double kRoomMinutes = 2;
    if (!server().ok)
        return state.SkipWithError("no server");
    filled().where(true);
    for (auto _ : state) {
        std::latch ready(kThreads);
        std::latch done(kThreads);
        std::latch measuredAfter(1);
        double cpuAfter = 0;
        std::atomic<int> failed = 0;
        std::vector<double> slowest(kThreads);
        double cpuBefore = 0;
        std::atomic<bool> measured = false;
        in_threads(kThreads, [&](int t) {
            std::vector<std::unique_ptr<Seat>> seats;
            std::vector<std::unique_ptr<SeatSession>> sessions;
            for (int i = t; i < kSeats; i += kThreads) {
                seats.push_back(seat(true, u"room/%1"_s.arg(i)));
                if (!seats.back()) {
                    // No connection: this thread's seats sit the run out.
                    ++failed;
                    seats.pop_back();
                    break;
                }
                sessions.push_back(std::make_unique<SeatSession>(seats.back()->app));
                seats.back()->app.session.session_user = QString::number(i + 1);
                if (sessions.back()->log_on(i + 1, u"secret"_s).result != LogonResult::LoggedOn)
                    ++failed;
            }
            ready.arrive_and_wait();
            if (!measured.exchange(true))
                cpuBefore = server().cpu();
            const auto start = Steady::now();
            const auto end =
                start + std::chrono::milliseconds(qint64(kRoomMinutes * 60000 / kSpeedup));
            const auto renewEvery = std::chrono::milliseconds(SeatSession::kRenewMs / kSpeedup);
            const auto tickEvery = std::chrono::milliseconds(SeatSession::kTickMs / kSpeedup);
            const size_t n = seats.size();
            // Each seat starts at its own point of the periods.
            std::vector<Steady::time_point> renewAt(n), tickAt(n);
            for (size_t k = 0; k < n; ++k) {
                renewAt[k] = start + renewEvery * (k + 1) / (n + 1);
                tickAt[k] = start + tickEvery * (k + 1) / (n + 1);
            }
            while (true) {
                const auto r = std::min_element(renewAt.begin(), renewAt.end());
                const auto k = std::min_element(tickAt.begin(), tickAt.end());
                const bool renew = *r <= *k;
                const auto due = renew ? *r : *k;
                if (due >= end)
                    break;
                std::this_thread::sleep_until(due);
                const size_t i = renew ? size_t(r - renewAt.begin()) : size_t(k - tickAt.begin());
                const auto before = Steady::now();
                if (renew) {
                    if (sessions[i]->renewal_Timer() != SeatSession::Hold::Held)
                        ++failed;
                    slowest[t] = std::max(
                        slowest[t],
                        std::chrono::duration<double, std::milli>(Steady::now() - before).count());
                    *r += renewEvery;
                } else {
                    seats[i]->clock.advance(SeatSession::kTickMs / 1000);
                    sessions[i]->adopt_stored_timeleft();
                    if (sessions[i]->count_minute() != SeatSession::Hold::Held)
                        ++failed;
                    *k += tickEvery;
                }
            }
            // Measured while every seat's server process is still there.
            done.arrive_and_wait();
            if (t == 0) {
                cpuAfter = server().cpu();
                measuredAfter.count_down();
            }
            measuredAfter.wait();
            for (auto& session : sessions)
                session->close();
        });
        const double cpu = cpuAfter - cpuBefore;
        if (failed)
            state.SkipWithError("a seat lost its lease or its connection");
        state.counters["server_cpu_s_per_min"] = cpu / kRoomMinutes;
        state.counters["slowest_renewal_ms"] = *std::max_element(slowest.begin(), slowest.end());
    }
}
BENCHMARK(BM_room_of_1000)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// A grant of one more minute (and one less the next time) to the account
// of a counted session at seat A, from the administrator at seat A itself
// (argument 0: the same connection) or at seat B (1: a connection of its
// own, as another machine of the room has): the time from the call until
// the session has the new figure, which comes through the server's
// notification in both.
void BM_grant_round_trip(benchmark::State& state) {
    auto a = seat(true, u"bench/A"_s);
    auto b = seat(true, u"bench/B"_s);
    if (!a || !b)
        return state.SkipWithError("no store");
    Seat& admin = state.range(0) == 1 ? *b : *a;
    constexpr qint64 kAccount = kAccounts - 1;
    LocalSessionAuthority authority(a->app);
    const Reply<LogonAnswer> logon = authority.logOn(kAccount, u"secret"_s);
    if (!logon || logon->result != LogonResult::LoggedOn)
        return state.SkipWithError("the logon was refused");
    authority.startCounting();
    qint64 shown = 0;
    QEventLoop loop;
    QObject::connect(&authority, &SessionAuthority::tick, &loop, [&](qint64 minutes) {
        shown = minutes;
        loop.quit();
    });
    qint64 minutes = 1;
    for (auto _ : state) {
        const auto start = Steady::now();
        const Reply<qint64> left = admin.admin.grant({}, kAccount, minutes);
        if (!left) {
            state.SkipWithError("the grant was refused");
            break;
        }
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        while (shown != *left) {
            const auto waited = Steady::now() - start;
            if (waited > std::chrono::seconds(5))
                break;
            loop.exec();
        }
        if (shown != *left) {
            state.SkipWithError("the session did not show the grant within 5 s");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(Steady::now() - start).count());
        minutes = -minutes;
    }
    authority.endCount();
}
BENCHMARK(BM_grant_round_trip)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(50);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
