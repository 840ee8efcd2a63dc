// One behaviour table, run against both session authorities: the program's
// own (the engine in this process, over a test store and a fake clock, its
// timer's handler driven by the test) and the service's client (the same
// engine in zorbel-controld, on a private bus, its timers shortened). Each
// row logs an account on and goes through some ticks, then ends the count,
// takes up the time-out or restarts the authority.

#include "service_fixture.h"

#include "control/local_authority.h"
#include "remote/bus_calls.h"
#include "remote/remote_session.h"
#include "remote/service_authority.h"
#include "rules/periods.h"
#include "store/store_values.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QEventLoop>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <memory>
#include <optional>

using namespace Qt::StringLiterals;
using namespace zc;
using namespace zc::test;

using Values = QList<QPair<QString, QString>>;

namespace {

enum class Kind { InProcess, Client };
// What a row does after its ticks.
enum class End { Nothing, EndCount, TimeOutShown, Restart };

// An authority with the world it decides in, and what it said so far, one
// line a signal ("tick 24", "warning ...", "timedOut 0 Time is up").
class Harness {
public:
    virtual ~Harness() = default;

    // The store the authority decides from, written by the test.
    virtual FakeApp& data() = 0;
    virtual SessionAuthority& authority() = 0;
    // The authority takes this program for its session's own (the
    // service's Attach); false, with why, when it refuses.
    virtual bool attach(QString* why) = 0;
    // The next n ticks of the countdown have come.
    virtual bool tick(int n) = 0;
    // The machine's actions asked for so far: "reboot", "powerOff",
    // "logOff".
    virtual QStringList actions() = 0;
    // Whether a logon's time accounting runs.
    virtual bool loggedOn() = 0;
    // The authority is killed and started again; the session's values it
    // goes on with, or nothing.
    virtual std::optional<SessionValues> restart(qint64 account) = 0;
    // Delivers what has come in.
    virtual void settle() {}

    QStringList events;

protected:
    void watch(SessionAuthority& a) {
        QObject::connect(&a, &SessionAuthority::tick, &a, [this](qint64 minutes) {
            events << u"tick %1"_s.arg(minutes);
            ++ticks_;
        });
        QObject::connect(&a, &SessionAuthority::warning, &a,
                         [this](const QString& text) { events << u"warning "_s + text; });
        QObject::connect(&a, &SessionAuthority::timedOut, &a,
                         [this](const QString& action, const QString& message) {
                             events << u"timedOut %1 %2"_s.arg(action, message);
                             ++ticks_;
                         });
    }
    // Ticks told so far: each tick ends in a tick or a time-out.
    int ticks_ = 0;
};

// The program on its own: a test store, a fake clock and fake machine
// actions; a tick is its timer's handler called.
class InProcess final : public Harness {
public:
    InProcess() { watch(fake_.authority); }

    FakeApp& data() override { return fake_; }
    SessionAuthority& authority() override {
        return again_ ? static_cast<SessionAuthority&>(*again_) : fake_.authority;
    }
    bool attach(QString*) override { return true; }
    bool tick(int n) override {
        for (int i = 0; i < n; ++i)
            engine().tick_Timer();
        return true;
    }
    QStringList actions() override { return fake_.power.calls; }
    bool loggedOn() override { return engine().loggedOn(); }
    // Nothing of the session goes on in a new process: its logon screen
    // comes up, and the account's next logon counts from the time left the
    // store holds.
    std::optional<SessionValues> restart(qint64 account) override {
        fake_.authority.engine().stop();
        restarted_ = std::make_unique<AppState>();
        restarted_->services = fake_.app.services;
        restarted_->seat = fake_.app.seat;
        again_ = std::make_unique<LocalSessionAuthority>(*restarted_);
        restarted_->services.authority = again_.get();
        watch(*again_);
        const Reply<std::optional<SessionValues>> resumed = again_->resume();
        if (!resumed || resumed.value->has_value())
            return std::nullopt;
        const Reply<LogonAnswer> logon = again_->logOn(account, u"secret"_s);
        if (!logon || logon.value->result != LogonResult::LoggedOn || !again_->startCounting())
            return std::nullopt;
        return logon.value->values;
    }

private:
    SessionEngine& engine() { return again_ ? again_->engine() : fake_.authority.engine(); }

    FakeApp fake_;
    std::unique_ptr<AppState> restarted_;
    std::unique_ptr<LocalSessionAuthority> again_;
};

// The service's client: zorbel-controld on the fixture's private bus, this
// process in a logind session of its own for the row, on a connection of
// its own; the ticks come from the service's shortened timer.
class Client final : public Harness {
public:
    Client(ServiceFixture& f, const QString& session)
        : f_(f)
        , session_(session) {
        f.addSession(session);
        f.setPidSession(QCoreApplication::applicationPid(), session);
        bus_ = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(f.busAddress(), session));
        remote_ = make_bus_session(*bus_);
        authority_ = std::make_unique<ServiceSessionAuthority>(*remote_);
        watch(*authority_);
        callsBefore_ = f.logindCalls().size();
    }
    ~Client() override {
        f_.removeSession(session_);
        authority_.reset();
        remote_.reset();
        bus_.reset();
        QDBusConnection::disconnectFromBus(session_);
    }

    FakeApp& data() override { return f_.data; }
    SessionAuthority& authority() override { return *authority_; }
    bool attach(QString* why) override {
        const Reply<int> attached = remote_->attach();
        *why = attached.error;
        return bool(attached);
    }
    bool tick(int n) override {
        const int wanted = consumed_ + n;
        if (ticks_ < wanted) {
            QEventLoop loop;
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
                if (ticks_ >= wanted)
                    loop.quit();
            });
            poll.start(0);
            QTimer::singleShot(15000, &loop, &QEventLoop::quit);
            loop.exec();
        }
        consumed_ = wanted;
        return ticks_ >= wanted;
    }
    QStringList actions() override {
        QStringList asked;
        const QString calls = f_.logindCalls().mid(callsBefore_);
        for (const QString& line : calls.split(u'\n')) {
            if (line.contains(u"Reboot False"_s))
                asked << u"reboot"_s;
            else if (line.contains(u"PowerOff False"_s))
                asked << u"powerOff"_s;
            else if (line.contains(u"TerminateSession \"%1\""_s.arg(session_)))
                asked << u"logOff"_s;
        }
        return asked;
    }
    bool loggedOn() override {
        const Reply<std::optional<SessionValues>> state = authority_->resume();
        return state && state.value->has_value();
    }
    // The service is killed and started again: it takes the session up from
    // its state folder, and this program attaches again when it is back.
    std::optional<SessionValues> restart(qint64) override {
        QSignalSpy back(authority_.get(), &SessionAuthority::serviceBack);
        f_.killService();
        if (!f_.startService())
            return std::nullopt;
        if (back.isEmpty() && !back.wait(10000))
            return std::nullopt;
        if (!back.first().first().toBool())
            return std::nullopt;
        const Reply<std::optional<SessionValues>> resumed = authority_->resume();
        if (!resumed || !resumed.value->has_value())
            return std::nullopt;
        return **resumed.value;
    }
    // The service's signals sent before its last answer are delivered.
    void settle() override {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

private:
    ServiceFixture& f_;
    QString session_;
    std::unique_ptr<QDBusConnection> bus_;
    std::unique_ptr<RemoteSession> remote_;
    std::unique_ptr<ServiceSessionAuthority> authority_;
    qsizetype callsBefore_ = 0;
    int consumed_ = 0;
};

// Every row's global values: the time-out message on, the warning off.
const Values kGlobals{{val::ltmessage, u"0"_s},
                      {val::lttmessage, u"Two minutes left"_s},
                      {val::ttout, u"2"_s},
                      {val::cmuser, u"1"_s},
                      {val::muser, u"Time is up"_s},
                      {val::Timeout, u"7"_s},
                      {val::llog, u"0"_s}};

} // namespace

class tst_session_authority : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void behaviour_data();
    void behaviour();

private:
    ServiceFixture f_;
    QString serviceMissing_; // why the client's rows cannot run, empty when they can
    int next_ = 1;
};

void tst_session_authority::initTestCase() {
    if (!f_.start(&serviceMissing_))
        return;
    if (!f_.startService())
        serviceMissing_ = u"the service did not start: "_s + f_.journal();
}

void tst_session_authority::behaviour_data() {
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<Values>("account");
    QTest::addColumn<Values>("globals");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("countdown"); // for a logon that counts; empty: it does not
    QTest::addColumn<int>("ticks");
    QTest::addColumn<QStringList>("events"); // told over those ticks
    QTest::addColumn<End>("end");
    // TimeOutShown: the machine's actions asked for; Restart: the countdown
    // the session goes on with, and what the next tick tells.
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<QString>("stored"); // the time left stored at the end

    struct Row {
        const char* name;
        Values account;
        Values globals;
        QString password;
        LogonResult result;
        QString countdown;
        int ticks;
        QStringList events;
        End end;
        QStringList after;
        QString stored;
    };
    const QString up = u"Time is up"_s;
    const QList<Row> rows{
        {"a logon with time left counts it down and stores each minute",
         {{val::timeleft, u"25"_s}},
         {},
         u"secret"_s,
         LogonResult::LoggedOn,
         u"25"_s,
         1,
         {u"tick 24"_s},
         End::EndCount,
         {},
         u"24"_s},
        {"a wrong password",
         {{val::timeleft, u"25"_s}},
         {},
         u"wrong"_s,
         LogonResult::WrongPassword,
         {},
         0,
         {},
         End::Nothing,
         {},
         u"25"_s},
        {"used up",
         {{val::timeleft, u"-1"_s}},
         {},
         u"secret"_s,
         LogonResult::UsedUp,
         {},
         0,
         {},
         End::Nothing,
         {},
         u"-1"_s},
        {"a daily period that ran out without a reset",
         {{val::used, u"1"_s}, {val::lastres, date_text(QDate(2001, 1, 1))}},
         {},
         u"secret"_s,
         LogonResult::Expired,
         {},
         0,
         {},
         End::Nothing,
         {},
         u"30"_s},
        {"unlimited time logs on and counts nothing",
         {{val::timeleft, u"0"_s}},
         {},
         u"secret"_s,
         LogonResult::LoggedOn,
         {},
         0,
         {},
         End::EndCount,
         {},
         u"0"_s},
        {"the warning comes at its minute, then the time-out",
         {{val::timeleft, u"3"_s}},
         {{val::ltmessage, u"1"_s}},
         u"secret"_s,
         LogonResult::LoggedOn,
         u"3"_s,
         4,
         {u"tick 2"_s, u"tick 1"_s, u"warning Two minutes left"_s, u"tick 0"_s,
          u"timedOut 7 "_s + up},
         End::TimeOutShown,
         {},
         u"-1"_s},
        {"the time-out with action 0 reboots",
         {{val::timeleft, u"1"_s}},
         {{val::Timeout, u"0"_s}},
         u"secret"_s,
         LogonResult::LoggedOn,
         u"1"_s,
         2,
         {u"tick 0"_s, u"timedOut 0 "_s + up},
         End::TimeOutShown,
         {u"reboot"_s},
         u"-1"_s},
        {"the time-out with action 1 powers off",
         {{val::timeleft, u"1"_s}},
         {{val::Timeout, u"1"_s}},
         u"secret"_s,
         LogonResult::LoggedOn,
         u"1"_s,
         2,
         {u"tick 0"_s, u"timedOut 1 "_s + up},
         End::TimeOutShown,
         {u"powerOff"_s},
         u"-1"_s},
        {"the time-out with action 2 logs the desktop user off",
         {{val::timeleft, u"1"_s}},
         {{val::Timeout, u"2"_s}},
         u"secret"_s,
         LogonResult::LoggedOn,
         u"1"_s,
         2,
         {u"tick 0"_s, u"timedOut 2 "_s + up},
         End::TimeOutShown,
         {u"logOff"_s},
         u"-1"_s},
        {"the time-out with action 3 leaves the logon screen to the program",
         {{val::timeleft, u"1"_s}},
         {{val::Timeout, u"3"_s}},
         u"secret"_s,
         LogonResult::LoggedOn,
         u"1"_s,
         2,
         {u"tick 0"_s, u"timedOut 3 "_s + up},
         End::TimeOutShown,
         {},
         u"-1"_s},
        {"the time-out without a message and with no action stored",
         {{val::timeleft, u"1"_s}},
         {{val::cmuser, u"0"_s}, {val::Timeout, QString()}},
         u"secret"_s,
         LogonResult::LoggedOn,
         u"1"_s,
         2,
         {u"tick 0"_s, u"timedOut %1 "_s.arg(QString(kFieldSize, u' '))},
         End::TimeOutShown,
         {},
         u"-1"_s},
        {"\"Logon as another user\" ends the count and stores it",
         {{val::timeleft, u"30"_s}},
         {},
         u"secret"_s,
         LogonResult::LoggedOn,
         u"30"_s,
         2,
         {u"tick 29"_s, u"tick 28"_s},
         End::EndCount,
         {},
         u"28"_s},
        {"after a restart the count goes on from the last minute stored",
         {{val::timeleft, u"30"_s}},
         {},
         u"secret"_s,
         LogonResult::LoggedOn,
         u"30"_s,
         2,
         {u"tick 29"_s, u"tick 28"_s},
         End::Restart,
         {u"28"_s, u"tick 27"_s},
         u"27"_s},
    };
    for (const auto& [kind, where] :
         {std::pair{Kind::InProcess, "in the process"}, {Kind::Client, "the service's client"}}) {
        for (const Row& r : rows)
            QTest::addRow("%s: %s", where, r.name)
                << kind << r.account << r.globals << r.password << int(r.result) << r.countdown
                << r.ticks << r.events << r.end << r.after << r.stored;
    }
}

void tst_session_authority::behaviour() {
    QFETCH(Kind, kind);
    QFETCH(Values, account);
    QFETCH(Values, globals);
    QFETCH(QString, password);
    QFETCH(int, result);
    QFETCH(QString, countdown);
    QFETCH(int, ticks);
    QFETCH(QStringList, events);
    QFETCH(End, end);
    QFETCH(QStringList, after);
    QFETCH(QString, stored);

    std::unique_ptr<Harness> h;
    if (kind == Kind::InProcess) {
        h = std::make_unique<InProcess>();
    } else {
        if (!serviceMissing_.isEmpty())
            QSKIP(qPrintable(serviceMissing_));
        h = std::make_unique<Client>(f_, u"t%1"_s.arg(next_++));
    }
    for (const Values& values : {kGlobals, globals}) {
        for (const auto& [name, text] : values) {
            if (text.isNull())
                h->data().setGlobal(name, QString(kFieldSize, u' '));
            else
                h->data().setGlobal(name, text);
        }
    }
    const int n = h->data().addAccount(account);
    QString why;
    QVERIFY2(h->attach(&why), qPrintable(why));

    const Reply<LogonAnswer> logon = h->authority().logOn(n, password);
    QVERIFY2(logon, qPrintable(logon.error));
    QCOMPARE(int(logon.value->result), result);
    const SessionValues& values = logon.value->values;
    if (logon.value->result == LogonResult::WrongPassword)
        QVERIFY(values.isEmpty());
    else
        QCOMPARE(values.value(u"session_user"_s), QString::number(n));
    if (logon.value->result == LogonResult::LoggedOn) {
        QCOMPARE(values.value(u"countdown_started"_s), countdown.isEmpty() ? u"0"_s : u"1"_s);
        if (!countdown.isEmpty())
            QCOMPARE(values.value(u"countdown"_s), countdown);
        QVERIFY(h->authority().startCounting());
    }
    QCOMPARE(h->loggedOn(), logon.value->result == LogonResult::LoggedOn);

    QVERIFY2(h->tick(ticks), qPrintable(h->events.join(u", "_s)));
    h->settle();
    QCOMPARE(h->events, events);
    switch (end) {
    case End::Nothing:
        break;
    case End::EndCount: {
        const Reply<bool> ended = h->authority().endCount();
        QVERIFY2(ended, qPrintable(ended.error));
        h->settle();
        QCOMPARE(h->events, events);
        QVERIFY(!h->loggedOn());
        break;
    }
    case End::TimeOutShown: {
        const Reply<bool> shown = h->authority().timeOutShown();
        QVERIFY2(shown, qPrintable(shown.error));
        QTRY_COMPARE(h->actions(), after);
        QVERIFY(!h->loggedOn());
        break;
    }
    case End::Restart: {
        const std::optional<SessionValues> goesOn = h->restart(n);
        QVERIFY(goesOn);
        QCOMPARE(goesOn->value(u"countdown"_s), after.value(0));
        h->events.clear();
        QVERIFY(h->tick(1));
        QCOMPARE(h->events, after.mid(1));
        break;
    }
    }
    QCOMPARE(h->data().value(n, val::timeleft), stored);
}

QTEST_GUILESS_MAIN(tst_session_authority)
#include "tst_session_authority.moc"
