// A room of seats on one PostgreSQL store, beside the SQLite store on the
// same data: the user list of 2,000 accounts, a logon's store work, an
// account save, the deletion of account 1 of 2,000 and of 20,000, the fill
// of 20,000 accounts in one transaction beside the copy of such a store onto
// the server (argument 0 the store file, 1 the server; the second argument
// the accounts); a logon storm of 30 seats at once; 1,000 seats ticking and
// renewing their leases; a grant's round trip, from the administrator's call
// to the session's new figure, at the session's own seat and from another
// seat of the room; 200 seats ticking and renewing, calm, through a stall of
// every server process and through an outage of the server; one seat on a
// multi-host address through the promotion of a standby. The benchmark runs
// a private server of its own (tests/support/pg-server.sh), with room for
// 1,100 connections.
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

#include <signal.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace zc;
using Steady = std::chrono::steady_clock;

namespace {

// fill() numbers its accounts 1 to kAccounts. The value must not fall below 1,000, because
// BM_logon_store_work logs on account 1000 and BM_room_of_1000 uses accounts 1 to 1000.
constexpr int kAccounts = 2000;

// The private server and the databases on it.
struct Server {
    QTemporaryDir dir;
    QString link = dir.filePath(u"pg"_s);
    bool ok = run("start");
    ~Server() { run("stop"); }
    // pg-server.sh's start, stop, pause (the server stopped, its data kept)
    // or resume, always with room for the benchmarks' connections.
    bool run(const char* action) const {
        QProcess script;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"ZC_PG_MAX_CONNECTIONS"_s, u"1100"_s);
        script.setProcessEnvironment(env);
        script.setProcessChannelMode(QProcess::ForwardedChannels);
        script.start(u"" ZC_SOURCE_DIR "/tests/support/pg-server.sh"_s,
                     {QString::fromLatin1(action), link});
        return script.waitForFinished(120000) && script.exitCode() == 0;
    }
    QString uri(const QString& db) const {
        return u"postgresql:///%1?host=%2&user=zc"_s.arg(db, link);
    }
    void sql(const QByteArray& statement) const { number("postgres", statement); }
    // The first value of a statement's answer as a number, -1 without one.
    double number(const char* db, const QByteArray& statement) const {
        PGconn* c = PQconnectdb(uri(QString::fromLatin1(db)).toUtf8().constData());
        PGresult* r = PQexec(c, statement.constData());
        const bool answered = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0;
        const double value = answered ? QByteArray(PQgetvalue(r, 0, 0)).toDouble() : -1;
        PQclear(r);
        PQfinish(c);
        return value;
    }
    // The postmaster and the processes it started (first the postmaster),
    // each with the fields of its /proc/PID/stat after the name: state,
    // ppid, ... utime (the 14th field), stime.
    std::vector<std::pair<pid_t, QList<QByteArray>>> processes() const {
        std::vector<std::pair<pid_t, QList<QByteArray>>> found;
        QFile pidFile(QFile::symLinkTarget(link) + u"/data/postmaster.pid"_s);
        if (!pidFile.open(QIODevice::ReadOnly))
            return found;
        const QByteArray master = pidFile.readLine().trimmed();
        for (const QString& pid : QDir(u"/proc"_s).entryList(QDir::Dirs)) {
            QFile stat(u"/proc/"_s + pid + u"/stat"_s);
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            const QByteArray line = stat.readAll();
            QList<QByteArray> f = line.mid(line.lastIndexOf(')') + 2).split(' ');
            if (f.size() <= 12)
                continue;
            if (pid.toLatin1() == master)
                found.insert(found.begin(), {pid.toInt(), std::move(f)});
            else if (f[1] == master)
                found.emplace_back(pid.toInt(), std::move(f));
        }
        return found;
    }
    // The CPU seconds of the server's processes so far.
    double cpu() const {
        double ticks = 0;
        for (const auto& [pid, f] : processes())
            ticks += f[11].toDouble() + f[12].toDouble();
        return ticks / double(sysconf(_SC_CLK_TCK));
    }
    // Stops (SIGSTOP) or continues (SIGCONT) every process of the server, the
    // postmaster first on stopping and last on continuing, so that it starts
    // no process meanwhile. How many it reached.
    int signal_all(int sig) const {
        auto all = processes();
        if (sig == SIGCONT)
            std::reverse(all.begin(), all.end());
        int reached = 0;
        for (const auto& process : all)
            reached += ::kill(process.first, sig) == 0;
        return reached;
    }
    // Counts the statements of every database from here on
    // (pg_stat_statements, loaded at a restart); false where it cannot.
    bool count_statements() const {
        static const bool counting = [this] {
            sql("ALTER SYSTEM SET shared_preload_libraries = 'pg_stat_statements'");
            if (!run("pause") || !run("resume"))
                return false;
            sql("CREATE EXTENSION IF NOT EXISTS pg_stat_statements");
            return number("postgres", "SELECT count(*) FROM pg_stat_statements") >= 0;
        }();
        return counting;
    }
    // The statements that database db was sent since the last reset, which
    // this starts again.
    double statements(const QByteArray& db) const {
        const double n = number("postgres", "SELECT coalesce(sum(calls), 0) FROM "
                                            "pg_stat_statements s JOIN pg_database d "
                                            "ON d.oid = s.dbid WHERE d.datname = '" +
                                                db + "'");
        sql("SELECT pg_stat_statements_reset()");
        return n;
    }
};

// Started by the first call and stopped when the static is destroyed at exit. Callers test their
// postgres flag before calling, so a run of the SQLite cases alone starts no server.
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

// Gives null when the store cannot be opened. Only the PostgreSQL backend takes the scratch
// directory.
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

std::unique_ptr<Seat> seat_at(bool postgres, const QString& where, const QString& name) {
    auto backend = open(postgres, where, filled().dir.path());
    return backend ? std::make_unique<Seat>(std::move(backend), name) : nullptr;
}

std::unique_ptr<Seat> seat(bool postgres, const QString& name = u"bench/seat0"_s) {
    if (postgres && !server().ok)
        return nullptr;
    return seat_at(postgres, filled().where(postgres), name);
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
    // A figure for a partly filled list would look good and mean nothing, so it is reported as an
    // error.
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
        // The name differs each round, so each save has a change to write. It alters the shared
        // store but not its number of accounts, which the other benchmarks count on.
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

// The 99th percentile of a set of durations, 0 for none.
double p99(std::vector<double> ms) {
    if (ms.empty())
        return 0;
    const auto at = ms.begin() + std::ptrdiff_t(double(ms.size() - 1) * 0.99);
    std::nth_element(ms.begin(), at, ms.end());
    return *at;
}

// What befalls the server in the middle of a campus run.
enum class Fault {
    None,
    Stall,  // every process of the server stopped (SIGSTOP), then continued
    Outage, // the server stopped, then started again
};

// 200 seats, each a session on its own connection in a thread of its own,
// counting down and renewing its lease ten times as often as a seat does (a
// tick every 6.5 s, a renewal every 2 s). The seats' clocks go at the real
// pace, so that a fault lasts as long for a seat's grace as for the server's
// leases. The run: 60 s of a calm room, the figures of which are given per
// second and per minute of a room at the real pace (the statements the
// server was sent, its CPU time, the 99th percentile of a tick's and of a
// renewal's store work); then the fault, with the grace and the lease time
// set above it; then 60 s of the room again, the sessions closed, and the
// seats' renewals until each has written what it kept and released its
// lease. The account of each seat must then hold its starting time left less
// the minutes its seat counted; no session may have ended (no grace over, no
// lease lost) and every lease must live once the server is back.
void BM_campus_200(benchmark::State& state) {
    constexpr int kSeats = 200;
    constexpr int kSpeedup = 10;
    constexpr int kStartingMinutes = 10000;
    constexpr auto kCalm = std::chrono::seconds(60);
    constexpr auto kAfter = std::chrono::seconds(60);
    // How long the seats may take to write what they kept once the run is over.
    constexpr auto kSettling = std::chrono::seconds(90);
    const auto fault = Fault(state.range(0));
    const auto faultFor = std::chrono::seconds(state.range(1));
    if (!server().ok)
        return state.SkipWithError("no server");
    filled().where(true);
    const bool counting = server().count_statements();
    // A grace of whole ticks longer than the fault and a call that waits
    // for its time-out, and a lease time a renewal and a minute above it.
    const qint64 graceTicks = std::max<qint64>(2, (faultFor.count() + 15) / 65 + 2);
    const qint64 leaseSeconds = graceTicks * SeatSession::kTickMs / 1000 + 80;
    for (auto _ : state) {
        server().sql("DROP DATABASE IF EXISTS campus");
        server().sql("CREATE DATABASE campus TEMPLATE room");
        const QString where = server().uri(u"campus"_s);
        {
            auto setup = seat_at(true, where, u"campus/setup"_s);
            if (!setup)
                return state.SkipWithError("no store");
            StoreTransaction transaction(setup->store);
            setup->store.put(key::ProductKey, val::grace, QString::number(graceTicks));
            setup->store.put(key::ProductKey, val::leasetime, QString::number(leaseSeconds));
            for (int n = 1; n <= kSeats; ++n)
                setup->store.put(key::user(n), val::timeleft, QString::number(kStartingMinutes));
            if (!transaction.commit())
                return state.SkipWithError("the accounts were not set");
        }

        struct Tally {
            int ticks = 0;         // minutes counted
            int ended = 0;         // grace over or lease lost
            bool loggedOn = false; //
            bool settled = false;  // all written and released at the end
            std::vector<double> tickMs, renewalMs;
        };
        std::vector<Tally> tally(kSeats);
        std::latch ready(kSeats + 1);
        std::latch go(1);
        Steady::time_point start;
        double cpu = 0, statements = 0, leasesBefore = 0, leasesAfter = 0;
        double faultTook = 0;
        int stopped = 0;
        bool faultMade = true;
        QThread* control = QThread::create([&] {
            ready.arrive_and_wait();
            start = Steady::now();
            go.count_down();
            const double cpuBefore = server().cpu();
            server().statements("campus");
            std::this_thread::sleep_until(start + kCalm);
            cpu = server().cpu() - cpuBefore;
            statements = counting ? server().statements("campus") : -1;
            leasesBefore = server().number(
                "campus",
                "SELECT count(*) FROM leases WHERE expires > now() AND seat LIKE 'campus/%'");
            const auto from = Steady::now();
            if (fault == Fault::Stall) {
                stopped = server().signal_all(SIGSTOP);
                std::this_thread::sleep_for(faultFor);
                server().signal_all(SIGCONT);
            } else if (fault == Fault::Outage) {
                faultMade = server().run("pause");
                std::this_thread::sleep_until(from + faultFor);
                faultMade = server().run("resume") && faultMade;
            }
            faultTook = std::chrono::duration<double>(Steady::now() - from).count();
            // The leases, once every seat had a renewal with the server back.
            std::this_thread::sleep_for(std::chrono::seconds(20));
            leasesAfter = server().number(
                "campus",
                "SELECT count(*) FROM leases WHERE expires > now() AND seat LIKE 'campus/%'");
        });
        control->start();
        in_threads(kSeats, [&](int i) {
            Tally& mine = tally[size_t(i)];
            auto s = seat_at(true, where, u"campus/%1"_s.arg(i));
            std::unique_ptr<SeatSession> session;
            if (s) {
                session = std::make_unique<SeatSession>(s->app);
                s->app.session.session_user = QString::number(i + 1);
                mine.loggedOn = session->log_on(i + 1, u"secret"_s).result == LogonResult::LoggedOn;
            }
            ready.arrive_and_wait();
            go.wait();
            if (!mine.loggedOn)
                return;
            // The seat's clock follows the real one, in whole seconds.
            qint64 followed = 0;
            auto follow = [&] {
                const qint64 now =
                    std::chrono::duration_cast<std::chrono::seconds>(Steady::now() - start).count();
                s->clock.advance(now - followed);
                followed = now;
            };
            const auto renewEvery = std::chrono::milliseconds(SeatSession::kRenewMs / kSpeedup);
            const auto tickEvery = std::chrono::milliseconds(SeatSession::kTickMs / kSpeedup);
            // Each seat starts at its own point of the periods.
            auto renewAt = start + renewEvery * (i + 1) / (kSeats + 1);
            auto tickAt = start + tickEvery * (i + 1) / (kSeats + 1);
            const auto end = start + kCalm + faultFor + kAfter;
            while (true) {
                const bool renewing = renewAt <= tickAt;
                const auto due = renewing ? renewAt : tickAt;
                if (due >= end)
                    break;
                std::this_thread::sleep_until(due);
                follow();
                const auto before = Steady::now();
                SeatSession::Hold hold;
                if (renewing) {
                    hold = session->renewal_Timer();
                    renewAt += renewEvery;
                } else {
                    session->adopt_stored_timeleft();
                    hold = session->count_minute();
                    ++mine.ticks;
                    tickAt += tickEvery;
                }
                const double took =
                    std::chrono::duration<double, std::milli>(Steady::now() - before).count();
                // The figures of the calm room only.
                if (before < start + kCalm)
                    (renewing ? mine.renewalMs : mine.tickMs).push_back(took);
                // What the grace timer would see now.
                if (hold != SeatSession::Hold::Lost && hold != SeatSession::Hold::GraceOver)
                    hold = session->grace_Timer();
                if (hold == SeatSession::Hold::Lost || hold == SeatSession::Hold::GraceOver) {
                    ++mine.ended;
                    break;
                }
            }
            follow();
            session->close();
            const auto until = Steady::now() + kSettling;
            while (!session->settled() && Steady::now() < until) {
                std::this_thread::sleep_for(renewEvery);
                follow();
                session->renewal_Timer();
            }
            mine.settled = session->settled();
        });
        control->wait();
        delete control;

        // Every account against the minutes its seat counted.
        int loggedOn = 0, ended = 0, unsettled = 0, wrong = 0;
        qint64 givenBack = 0;
        std::vector<double> tickMs, renewalMs;
        auto check = seat_at(true, where, u"campus/check"_s);
        for (int i = 0; i < kSeats; ++i) {
            const Tally& t = tally[size_t(i)];
            loggedOn += t.loggedOn;
            ended += t.ended;
            unsettled += t.loggedOn && !t.settled;
            tickMs.insert(tickMs.end(), t.tickMs.begin(), t.tickMs.end());
            renewalMs.insert(renewalMs.end(), t.renewalMs.begin(), t.renewalMs.end());
            const qint64 stored =
                check ? read_number(check->store.value(key::user(i + 1), val::timeleft)) : 0;
            const qint64 expected = kStartingMinutes - t.ticks;
            if (stored != expected) {
                ++wrong;
                givenBack += stored - expected;
            }
        }
        const double calmRoomMinutes = double(kCalm.count()) * kSpeedup / 60;
        state.counters["seats"] = loggedOn;
        state.counters["statements_per_s"] = statements / double(kCalm.count()) / kSpeedup;
        state.counters["server_cpu_s_per_min"] = cpu / calmRoomMinutes;
        state.counters["p99_tick_ms"] = p99(tickMs);
        state.counters["p99_renewal_ms"] = p99(renewalMs);
        state.counters["fault_s"] = faultTook;
        state.counters["leases_live"] = leasesAfter;
        state.counters["ended_early"] = ended;
        state.counters["accounts_wrong"] = wrong;
        state.counters["minutes_given_back"] = double(givenBack);
        std::fprintf(
            stderr,
            "campus_200 fault=%d (%.1f s, %d processes stopped): %d seats logged on, "
            "%.1f statements/s, %.3f CPU s/min, p99 tick %.2f ms, p99 renewal %.2f ms, "
            "leases live %.0f before and %.0f after, %d ended early, %d unsettled, "
            "%d accounts wrong (%lld minutes given back), grace %lld ticks, lease %lld s\n",
            int(fault), faultTook, stopped, loggedOn, statements / double(kCalm.count()) / kSpeedup,
            cpu / calmRoomMinutes, p99(tickMs), p99(renewalMs), leasesBefore, leasesAfter, ended,
            unsettled, wrong, static_cast<long long>(givenBack), graceTicks, leaseSeconds);
        if (loggedOn != kSeats || !faultMade)
            state.SkipWithError("a seat did not log on, or the fault was not made");
        else if (ended || unsettled || wrong || leasesAfter != kSeats)
            state.SkipWithError("a session ended, a lease was lost or a minute went astray");
    }
    server().sql("DROP DATABASE IF EXISTS campus");
}
BENCHMARK(BM_campus_200)
    ->ArgNames({"fault", "seconds"})
    ->Args({int(Fault::None), 0})
    ->Args({int(Fault::Stall), 30})
    ->Args({int(Fault::Outage), 300})
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

// Runs a shell command line as the user that runs the private server (root
// may not), with bin set to the server's programs.
bool as_server_user(const QString& line) {
    const QString withBin = u"bin=$(ls -d /usr/lib/postgresql/*/bin | tail -n 1); "_s + line;
    const QStringList command =
        getuid() == 0
            ? QStringList{u"runuser"_s, u"-u"_s, u"nobody"_s, u"--"_s, u"sh"_s, u"-c"_s, withBin}
            : QStringList{u"sh"_s, u"-c"_s, withBin};
    QProcess run;
    run.setProcessChannelMode(QProcess::ForwardedChannels);
    run.start(command.first(), command.mid(1));
    return run.waitForFinished(120000) && run.exitStatus() == QProcess::NormalExit &&
           run.exitCode() == 0;
}

// A streaming standby of the private server, with a folder (and socket) of
// its own inside the server's.
struct Standby {
    QString primary = QFile::symLinkTarget(server().link);
    QString dir = primary + u"/standby"_s;
    bool ok =
        as_server_user(
            u"\"$bin/pg_basebackup\" -D %1/data -R -X stream -c fast -h %2 -U zc >/dev/null"_s.arg(
                dir, primary)) &&
        as_server_user(
            u"\"$bin/pg_ctl\" -D %1/data -l %1/server.log -w -t 60 -o \"-k %1 "
            "-c listen_addresses='' -c max_connections=1100\" start >/dev/null"_s.arg(dir));
    ~Standby() {
        as_server_user(u"\"$bin/pg_ctl\" -D %1/data -m fast -w stop >/dev/null"_s.arg(dir));
    }
    bool promote() const {
        return as_server_user(u"\"$bin/pg_ctl\" -D %1/data -w promote >/dev/null"_s.arg(dir));
    }
};

// One seat on a multi-host address (target_session_attrs=read-write) of the
// private server and a streaming standby of it: the server stopped in the
// middle of the session and the standby promoted. The time from the stop
// to the seat's first renewal on the new primary, and the account's time
// left there against the minutes counted. It runs last: the private server
// stays stopped until its end.
void BM_failover(benchmark::State& state) {
    constexpr auto kStep = std::chrono::seconds(1);
    constexpr int kStepsBefore = 6, kStepsAfter = 30;
    if (!server().ok)
        return state.SkipWithError("no server");
    filled().where(true);
    server().sql("DROP DATABASE IF EXISTS failover");
    server().sql("CREATE DATABASE failover TEMPLATE room");
    Standby standby;
    if (!standby.ok)
        return state.SkipWithError("no standby");
    const QString where =
        u"postgresql:///failover?host=%1,%2&user=zc&target_session_attrs=read-write"_s.arg(
            standby.primary, standby.dir);
    for (auto _ : state) {
        auto s = seat_at(true, where, u"failover/seat"_s);
        if (!s)
            return state.SkipWithError("no store");
        SeatSession session(s->app);
        s->app.session.session_user = u"1"_s;
        if (session.log_on(1, u"secret"_s).result != LogonResult::LoggedOn)
            return state.SkipWithError("the logon was refused");
        const qint64 starting = read_number(s->app.session.timeleft);
        int ticks = 0, ended = 0;
        double switched = -1;
        Steady::time_point stoppedAt;
        // Every step a renewal, every other a tick; the seat's clock at the
        // real pace.
        for (int step = 0; step < kStepsBefore + kStepsAfter && !ended; ++step) {
            if (step == kStepsBefore) {
                stoppedAt = Steady::now();
                if (!server().run("pause") || !standby.promote())
                    return state.SkipWithError("the failover was not made");
            }
            std::this_thread::sleep_for(kStep);
            s->clock.advance(std::chrono::duration_cast<std::chrono::seconds>(kStep).count());
            SeatSession::Hold hold = session.renewal_Timer();
            if (step >= kStepsBefore && switched < 0 && hold == SeatSession::Hold::Held)
                switched = std::chrono::duration<double>(Steady::now() - stoppedAt).count();
            if (step % 2 == 0 && hold != SeatSession::Hold::Lost) {
                session.adopt_stored_timeleft();
                hold = session.count_minute();
                ++ticks;
            }
            ended += hold == SeatSession::Hold::Lost || hold == SeatSession::Hold::GraceOver;
        }
        session.close();
        for (int tries = 0; !session.settled() && tries < 30; ++tries) {
            std::this_thread::sleep_for(kStep);
            s->clock.advance(1);
            session.renewal_Timer();
        }
        auto check = seat_at(true, where, u"failover/check"_s);
        const qint64 stored =
            check ? read_number(check->store.value(key::user(1), val::timeleft)) : 0;
        state.counters["switch_s"] = switched;
        state.counters["minutes_given_back"] = double(stored - (starting - ticks));
        std::fprintf(stderr,
                     "failover: the seat renewed on the new primary %.1f s after the stop; "
                     "%d ticks, time left %lld of %lld (expected %lld), %s, %d ended\n",
                     switched, ticks, static_cast<long long>(stored),
                     static_cast<long long>(starting), static_cast<long long>(starting - ticks),
                     session.settled() ? "settled" : "not settled", ended);
        if (ended || switched < 0 || !session.settled() || stored != starting - ticks)
            state.SkipWithError("the session did not ride the failover out");
    }
    server().run("resume");
}
BENCHMARK(BM_failover)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    // Set before the QApplication is built, which is when Qt picks its platform. The list page and
    // the editor are widgets and need the application, but no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
