// Seats sharing one store on a PostgreSQL server, each a seat driver
// process (seat_driver.cpp): one live session per account, leases that
// expire by the server's clock, a server lost and found again, and a
// server that stalls. Then the seats as the program on its own runs them,
// told at once of what an administrator at another seat does: a grant, an
// end, a message; and catching up with what they were not told.
#include "accounts/account_engine.h"
#include "admin/account_commands.h"
#include "control/seat_session.h"
#include "rules/password.h"
#include "rules/periods.h"
#include "state/app_state.h"
#include "storage/pg_store.h"
#include "store/settings_store.h"
#include "store/store_values.h"
#include "support/fakes.h"
#include "support/test_pg.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <memory>

#include <signal.h>

using namespace Qt::StringLiterals;
using namespace zc;

namespace {

// One seat: a driver process answering a line for each command.
class Seat {
public:
    Seat(const QString& store, const QString& name, bool runner) {
        process_.setProgram(QStringLiteral(ZC_SEAT_DRIVER));
        process_.setArguments(runner ? QStringList{store, name, u"runner"_s}
                                     : QStringList{store, name});
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start();
        if (read() != u"Ready")
            qFatal("the seat driver did not start");
    }
    ~Seat() {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.closeWriteChannel();
        if (!process_.waitForFinished(10000))
            process_.kill();
        process_.waitForFinished();
    }
    QString send(const QString& command) {
        process_.write((command + u'\n').toUtf8());
        return read();
    }
    void kill() {
        ::kill(pid_t(process_.processId()), SIGKILL);
        process_.waitForFinished();
    }
    bool signal(int sig) { return ::kill(pid_t(process_.processId()), sig) == 0; }
    // The next thing the seat told of its own accord ("! ..."), as it comes.
    QString event() {
        while (events_.isEmpty()) {
            const QString line = line_();
            if (line.isEmpty())
                return u"(nothing told)"_s;
            if (!take_event(line))
                return u"(an answer instead: "_s + line + u')';
        }
        return events_.takeFirst();
    }

private:
    QString read() {
        for (;;) {
            const QString line = line_();
            if (line.isEmpty())
                return u"(no answer)"_s;
            if (!take_event(line))
                return line;
        }
    }
    bool take_event(const QString& line) {
        if (!line.startsWith(u"! "_s))
            return false;
        events_ << line.mid(2);
        return true;
    }
    QString line_() {
        while (!process_.canReadLine())
            if (!process_.waitForReadyRead(30000))
                return {};
        return QString::fromUtf8(process_.readLine()).trimmed();
    }
    QProcess process_;
    QStringList events_;
};

// The administrator at a seat of its own, in this process.
struct Office {
    explicit Office(const QString& uri) {
        auto opened = PgStoreBackend::open(uri, dir.path());
        if (!opened.store)
            qFatal("cannot open the store: %s", qPrintable(opened.error));
        backend = std::move(opened.store);
        store = std::make_unique<SettingsStore>(*backend);
        app.services.store = store.get();
        app.services.clock = &clock;
        app.services.messages = &messages;
        app.services.admin = &admin;
        app.seat = u"room/office"_s;
        session = std::make_unique<SeatSession>(app);
    }
    void addAccount(const QString& name) {
        static const QString kPassword = hash_password(u"secret"_s, 1000);
        store->reg_make_key(key::ProductKey, HKEY_LOCAL_MACHINE);
        const qint64 n = store->highest_subkey(key::ProductKey) + 1;
        store->put(key::ProductKey, val::Number, QString::number(n));
        store->reg_make_key(key::user(n), HKEY_LOCAL_MACHINE);
        const QList<QPair<QString, QString>> values{
            {val::Real_name, name},    {val::logid, name},
            {val::rights, u"0"_s},     {val::password, kPassword},
            {val::timelimit, u"30"_s}, {val::timeleft, u"30"_s},
            {val::used, u"0"_s},       {val::lastres, date_text(clock.today())},
        };
        for (const auto& [value, text] : values)
            store->put(key::user(n), value, text);
    }
    QTemporaryDir dir;
    std::unique_ptr<StoreBackend> backend;
    std::unique_ptr<SettingsStore> store;
    FakeClock clock;
    FakeMessages messages;
    AppState app;
    AccountEngine admin{app};
    // The administrator's own session at the office seat.
    std::unique_ptr<SeatSession> session;
};

// A server of the test's own, for the steps that stop it: the other tests
// keep theirs.
class OwnServer {
public:
    OwnServer()
        : link_(dir_.filePath(u"pg"_s)) {
        ok_ = run(u"start"_s);
    }
    ~OwnServer() { run(u"stop"_s); }
    bool ok() const { return ok_; }
    QString uri() const { return u"postgresql:///postgres?host=%1&user=zc"_s.arg(link_); }
    bool run(const QString& action) {
        return QProcess::execute(qEnvironmentVariable("ZC_SOURCE_DIR") +
                                     u"/tests/support/pg-server.sh"_s,
                                 {action, link_}) == 0;
    }
    // Stops (SIGSTOP) or continues (SIGCONT) the server's main process, so
    // that no connection can be made, and the process that serves the
    // connections of the program called application: a server that stalls.
    bool signal(int sig, const QString& application) {
        QFile pidFile(link_ + u"/data/postmaster.pid"_s);
        if (!pidFile.open(QIODevice::ReadOnly))
            return false;
        const pid_t postmaster = pid_t(pidFile.readLine().trimmed().toLong());
        if (sig == SIGSTOP) {
            const auto rows = test::PgConnection::at_uri(uri()).exec(
                "SELECT pid FROM pg_stat_activity WHERE application_name = $1",
                {application.toUtf8()});
            stalled_.clear();
            for (const auto& row : rows)
                stalled_ << pid_t(row.value(0).toLong());
            if (stalled_.isEmpty())
                return false;
        }
        bool ok = postmaster > 0 && ::kill(postmaster, sig) == 0;
        for (const pid_t backend : stalled_)
            ok = ::kill(backend, sig) == 0 && ok;
        return ok;
    }

private:
    QTemporaryDir dir_;
    QString link_;
    bool ok_ = false;
    QList<pid_t> stalled_;
};

} // namespace

class TstSeats : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Every call to the server, of the seats and of this process, waits
    // 1.5 s at most.
    void initTestCase() { qputenv("ZORBEL_STORE_LIMIT_MS", "1000"); }
    void seats_data();
    void seats();
    void news_data();
    void news();

private:
    void run(int leaseSeconds, bool ownServer, const QStringList& steps, bool runners);
};

// Each step: "A logon 1 => LoggedOn 30" (a command to seat A or B and its
// answer), "kill A", "expire" (the lease time passes on the server's
// clock), "stored N => TEXT" (account N's time left in the store),
// "store N TEXT" (an administrator stores it), "delete N => deleted|refused
// SEAT" and "end N => ended" (the administrator's deletion and ending of a
// lease), "office logon N" and "office renew" (the administrator's own
// session at the seat room/office), "holder N => SEAT|none" (the live lease
// on account N), "pause" and "resume" (the server stopped and started
// again), "stall A" and "unstall A" (the server's main process and the one
// serving seat A stopped with SIGSTOP, and continued).
void TstSeats::seats_data() {
    QTest::addColumn<int>("leaseSeconds");
    QTest::addColumn<bool>("ownServer");
    QTest::addColumn<QStringList>("steps");
    const int shortLease = 2;
    const int longLease = 600;

    QTest::newRow("the same account at a second seat is refused, naming the first")
        << longLease << false
        << QStringList{"A logon 1 => LoggedOn 30", "B logon 1 => InUse room/A",
                       "B logon 2 => LoggedOn 30", "stored 1 => 30"};
    QTest::newRow("a second machine under the same seat name is refused while the lease lives")
        << longLease << false
        << QStringList{"A logon 1 => LoggedOn 30", "C logon 1 => InUse room/A", "A tick => Held 29",
                       "A close => Closed", "C logon 1 => LoggedOn 29"};
    QTest::newRow("closetime frees the account for the next seat")
        << longLease << false
        << QStringList{"A logon 1 => LoggedOn 30", "A tick => Held 29", "A close => Closed",
                       "B logon 1 => LoggedOn 29", "A logon 1 => InUse room/B"};
    QTest::newRow("a seat killed in mid-session frees its account at the expiry, nothing lost")
        << shortLease << false << QStringList{"A logon 1 => LoggedOn 30",  "A tick => Held 29",
                                              "A tick => Held 28",         "kill A",
                                              "B logon 1 => InUse room/A", "expire",
                                              "B logon 1 => LoggedOn 28",  "stored 1 => 28"};
    QTest::newRow("a seat whose lease was taken over after the expiry never writes again")
        << shortLease << false << QStringList{"A logon 1 => LoggedOn 30",
                                              "A tick => Held 29",
                                              "expire",
                                              "B logon 1 => LoggedOn 29",
                                              "A tick => Lost 28",
                                              "stored 1 => 29",
                                              "A renew => Idle",
                                              "A close => Closed",
                                              "B tick => Held 28",
                                              "stored 1 => 28"};
    QTest::newRow("a lease not renewed but not taken either stays the seat's own")
        << shortLease << false
        << QStringList{"A logon 1 => LoggedOn 30", "expire", "A tick => Held 29",
                       "B logon 1 => InUse room/A"};
    QTest::newRow("an administrator ends another seat's lease, which then cannot write")
        << longLease << false
        << QStringList{"A logon 1 => LoggedOn 30", "end 1 => ended", "A tick => Lost 29",
                       "stored 1 => 30", "B logon 1 => LoggedOn 30"};
    QTest::newRow("a time left stored elsewhere wins from the next tick")
        << longLease << false
        << QStringList{"A logon 1 => LoggedOn 30", "A tick => Held 29", "store 1 10",
                       "A tick => Held 9",         "stored 1 => 9",     "store 1 -1",
                       "A tick => TimedOut",       "stored 1 => -1"};
    QTest::newRow("a deletion is refused while the account or one above it is live elsewhere")
        << longLease << false
        << QStringList{"A logon 2 => LoggedOn 30",   "delete 1 => refused room/A",
                       "delete 2 => refused room/A", "stored 2 => 30",
                       "delete 3 => deleted",        "A close => Closed",
                       "delete 1 => deleted",        "B logon 1 => LoggedOn 30"};
    QTest::newRow("the deleting seat's own lease moves down with its account")
        << longLease << false
        << QStringList{"office logon 3 => LoggedOn", "delete 1 => deleted",
                       "holder 2 => room/office",    "holder 3 => none",
                       "office renew => Held",       "A logon 2 => InUse room/office",
                       "B logon 1 => LoggedOn 30"};
    QTest::newRow("a deletion is allowed once the lease of a killed seat expired")
        << shortLease << false
        << QStringList{"A logon 3 => LoggedOn 30", "delete 2 => refused room/A", "kill A", "expire",
                       "delete 2 => deleted",      "B logon 2 => LoggedOn 30"};
    QTest::newRow("a server lost for less than the grace: the kept count is written")
        << longLease << true
        << QStringList{"A logon 1 => LoggedOn 30",
                       "A tick => Held 29",
                       "pause",
                       "A tick => Away 28",
                       "A kept => 28",
                       "B logon 2 => Unreachable",
                       "resume",
                       "A tick => Held 27",
                       "A kept => none",
                       "stored 1 => 27",
                       "B logon 1 => InUse room/A"};
    QTest::newRow("a server lost for more than the grace: time-out, the count written later")
        << longLease << true
        << QStringList{"A logon 1 => LoggedOn 30",
                       "A tick => Held 29",
                       "pause",
                       "A tick => Away 28",
                       "A tick => Away 27",
                       "A tick => GraceOver 26",
                       "A close => Closed",
                       "resume",
                       "stored 1 => 29",
                       "A settle => none",
                       "stored 1 => 26",
                       "B logon 1 => LoggedOn 26"};
    // The seat's own clock decides, whatever the server does: one second
    // before the grace is over the session goes on, at the grace it ends.
    QTest::newRow("a stalled server: the session ends at the grace, every minute charged after")
        << longLease << true
        << QStringList{"A logon 1 => LoggedOn 30",
                       "A tick => Held 29",
                       "stall A",
                       "A tick => Away 28",
                       "A loop => Looped",
                       "A renew => Away",
                       "A advance 64 => Advanced",
                       "A grace => Away",
                       "A advance 2 => Advanced",
                       "A grace => GraceOver",
                       "A loop => Looped",
                       "A close => Closed",
                       "A kept => 28",
                       "unstall A",
                       "A settle => none",
                       "stored 1 => 28",
                       "B logon 1 => LoggedOn 28"};
    QTest::newRow("minutes kept over an outage are charged after another seat took the account")
        << shortLease << true
        << QStringList{"A logon 1 => LoggedOn 30",
                       "A tick => Held 29",
                       "pause",
                       "A tick => GraceOver 28",
                       "A close => Closed",
                       "resume",
                       "expire",
                       "B logon 1 => LoggedOn 29",
                       "B tick => Held 28",
                       "A settle => none",
                       "stored 1 => 27",
                       "B tick => Held 26",
                       "stored 1 => 26"};
}

void TstSeats::seats() {
    QFETCH(int, leaseSeconds);
    QFETCH(bool, ownServer);
    QFETCH(QStringList, steps);
    run(leaseSeconds, ownServer, steps, false);
}

// The seats run as the program on its own, and the steps above grow:
// "A event => TEXT" (what seat A tells next of its own accord: "tick N",
// "timedout ACTION", "message TEXT"), "stop A" and "cont A" (the seat's
// process stopped with SIGSTOP and continued), "grant N M => LEFT" (the
// administrator at the office seat gives account N M minutes), "endat N =>
// SEAT" (ends account N's session at the seat that holds it, as zorbelctl
// does), "message SEAT N TEXT" (a message for the seat, for its session of
// account N or 0 for whoever is there). Each event is waited for as long as
// an answer is; how soon it comes, bench_room measures.
void TstSeats::news_data() {
    QTest::addColumn<bool>("ownServer");
    QTest::addColumn<QStringList>("steps");
    QTest::newRow("a grant at another seat reaches the session at once")
        << false
        << QStringList{"A logon 1 => LoggedOn 30", "A tick => Counted 29", "grant 1 10 => 39",
                       "A event => tick 29",       "A event => tick 39",   "A countdown => 39",
                       "A tick => Counted 38",     "stored 1 => 38",       "grant 1 -50 => -1",
                       "A event => tick 38",       "A event => tick 0",    "A tick => TimedOut"};
    QTest::newRow("a grant while the seat is stopped shows at the first tick after")
        << false
        << QStringList{"A logon 1 => LoggedOn 30", "stop A",         "grant 1 10 => 40", "cont A",
                       "A tick => Counted 39",     "stored 1 => 39", "A countdown => 39"};
    QTest::newRow("an end at another seat times the session out at once, by the administrator")
        << false
        << QStringList{"A logon 1 => LoggedOn 30", "A tick => Counted 29",
                       "endat 1 => room/A",        "A event => tick 29",
                       "A event => timedout 3",    "stored 1 => 29",
                       "B logon 1 => LoggedOn 29", "endat 3 => refused logged on at no seat"};
    QTest::newRow("End Session at SEAT in the user list reaches the seat at once")
        << false
        << QStringList{"A logon 2 => LoggedOn 30", "end 2 => ended", "A event => timedout 3",
                       "A tick => TimedOut", "B logon 2 => LoggedOn 30"};
    QTest::newRow("an end for a seat already at the logon screen is refused, nothing stored")
        << false
        << QStringList{"A logon 1 => LoggedOn 30", "A close => Closed",
                       "endat 1 => refused logged on at no seat", "A logon 1 => LoggedOn 30",
                       "A tick => Counted 29"};
    QTest::newRow("a message reaches its seat; one for an account not there is dropped")
        << false << QStringList{"A logon 1 => LoggedOn 30",   "message room/A 2 for jane",
                                "message room/B 0 for B",     "message room/A 1 for fred",
                                "message room/A 0 for all",   "A event => message for fred",
                                "A event => message for all", "B event => message for B"};
    QTest::newRow("a time left stored without a notice is caught up at the next renewal")
        << false
        << QStringList{"A logon 1 => LoggedOn 30", "store 1 12", "A renew => Held",
                       "A event => tick 12", "A tick => Counted 11"};
    QTest::newRow("a grant lost while the seat was away is caught up when it comes back")
        << true
        << QStringList{"A logon 1 => LoggedOn 30",
                       "A tick => Counted 29",
                       "pause",
                       "resume",
                       "grant 1 10 => 39",
                       "A renew => Held",
                       "A event => tick 29",
                       "A event => tick 39",
                       "A tick => Counted 38",
                       "stored 1 => 38"};
    QTest::newRow("an end given while the seat was stopped ends it when it goes on")
        << false << QStringList{"A logon 1 => LoggedOn 30", "stop A",
                                "endat 1 => room/A",        "cont A",
                                "A event => timedout 3",    "B logon 1 => LoggedOn 30"};
}

void TstSeats::news() {
    QFETCH(bool, ownServer);
    QFETCH(QStringList, steps);
    run(600, ownServer, steps, true);
}

void TstSeats::run(int leaseSeconds, bool ownServer, const QStringList& steps, bool runners) {
    if (test::test_pg_host().isEmpty())
        QSKIP("no PostgreSQL server for the tests");
    std::unique_ptr<OwnServer> server;
    std::unique_ptr<test::PgTestDatabase> database;
    QString uri;
    if (ownServer) {
        server = std::make_unique<OwnServer>();
        QVERIFY2(server->ok(), "the test's own server did not start");
        uri = server->uri();
    } else {
        database = std::make_unique<test::PgTestDatabase>();
        uri = database->uri();
    }
    auto office = std::make_unique<Office>(uri);
    for (const QString& name : {u"fred"_s, u"jane"_s, u"joe"_s})
        office->addAccount(name);
    office->store->put(key::ProductKey, val::leasetime, QString::number(leaseSeconds));
    office->store->put(key::ProductKey, val::grace, u"2"_s);
    office->store->put(key::ProductKey, val::Timeout, u"3"_s);
    // C is another machine that was given A's seat name; the rows of the
    // room's news have none, as it would take A's orders.
    std::map<QString, std::unique_ptr<Seat>> seats;
    const QStringList names =
        runners ? QStringList{u"A"_s, u"B"_s} : QStringList{u"A"_s, u"B"_s, u"C"_s};
    for (const QString& name : names)
        seats[name] = std::make_unique<Seat>(uri + u"&application_name=room_"_s + name,
                                             u"room/"_s + (name == u"C" ? u"A"_s : name), runners);

    for (const QString& step : steps) {
        const QStringList parts = step.split(u" => "_s);
        const QStringList words = parts[0].split(u' ');
        const QString expected = parts.value(1);
        QString got;
        if (words[0] == u"kill") {
            seats[words[1]]->kill();
        } else if (words[0] == u"expire") {
            QTest::qWait(leaseSeconds * 1000 + 500);
        } else if (words[0] == u"stored") {
            got = office->store->value(key::user(words[1].toInt()), val::timeleft);
        } else if (words[0] == u"store") {
            QVERIFY(office->store->put(key::user(words[1].toInt()), val::timeleft, words[2]));
        } else if (words[0] == u"delete") {
            office->messages.shown.clear();
            office->messages.answers = {answer::Yes};
            if (delete_user(office->app, words[1].toInt()))
                got = u"deleted"_s;
            else
                got = u"refused "_s + office->messages.texts().value(1);
        } else if (words[0] == u"end") {
            office->messages.answers = {answer::Yes};
            {
                const auto holder = office->backend->leases().holder(words[1].toInt());
                got = holder && end_session(office->app, words[1].toInt(), u"Fred"_s, holder->seat)
                          ? u"ended"_s
                          : u"kept"_s;
            }
        } else if (words[0] == u"office") {
            SeatSession& session = *office->session;
            if (words[1] == u"logon") {
                office->app.session.session_user = words[2];
                got = session.log_on(words[2].toInt(), u"secret"_s).result == LogonResult::LoggedOn
                          ? u"LoggedOn"_s
                          : u"refused"_s;
            } else {
                got = session.renew() == SeatSession::Hold::Held ? u"Held"_s : u"not held"_s;
            }
        } else if (words[0] == u"holder") {
            const auto holder = office->backend->leases().holder(words[1].toInt());
            got = holder ? holder->seat : u"none"_s;
        } else if (words[0] == u"pause" || words[0] == u"resume") {
            QVERIFY2(server && server->run(words[0]), qPrintable(step));
        } else if (words[0] == u"stop" || words[0] == u"cont") {
            QVERIFY2(seats[words[1]]->signal(words[0] == u"stop" ? SIGSTOP : SIGCONT),
                     qPrintable(step));
        } else if (words.value(1) == u"event") {
            got = seats[words[0]]->event();
        } else if (words[0] == u"grant") {
            const Reply<qint64> left =
                office->admin.grant({}, words[1].toInt(), words[2].toLongLong());
            got = left ? QString::number(*left) : u"refused "_s + left.error;
        } else if (words[0] == u"endat") {
            const Reply<QString> at = office->admin.endElsewhere(
                words[1].toInt(), u"root ended it with zorbelctl at room/office"_s);
            got = at ? *at : u"refused "_s + at.error;
        } else if (words[0] == u"message") {
            QVERIFY2(
                office->admin.messageElsewhere(words[1], words[2].toInt(), words.mid(3).join(u' ')),
                qPrintable(step));
        } else if (words[0] == u"stall" || words[0] == u"unstall") {
            QVERIFY2(server && server->signal(words[0] == u"stall" ? SIGSTOP : SIGCONT,
                                              u"room_"_s + words[1]),
                     qPrintable(step));
        } else {
            got = seats[words[0]]->send(words.mid(1).join(u' ') +
                                        (words[1] == u"logon" ? u" secret"_s : QString()));
        }
        if (expected.startsWith(u"refused "_s)) {
            // The refusal says where the account is in use.
            QVERIFY2(got.startsWith(u"refused "_s) && got.contains(expected.mid(8)),
                     qPrintable(step + u": "_s + got));
        } else if (!expected.isEmpty()) {
            QVERIFY2(got == expected, qPrintable(step + u": "_s + got));
        }
    }
    seats.clear();
    office.reset();
}

QTEST_GUILESS_MAIN(TstSeats)
#include "tst_seats.moc"
