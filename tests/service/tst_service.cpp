// zorbel-controld on a private system bus with logind's mock: the logon,
// the countdown and its time-out actions, the watch of the client, the
// restart from the state folder, and the refusals.

#include "service_fixture.h"

#include "bus/bus_types.h"
#include "rules/password.h"
#include "rules/periods.h"
#include "store/store_values.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QFileInfo>
#include <QTest>

#include <csignal>

using namespace Qt::StringLiterals;
using namespace zc;
using namespace zc::test;

using Values = QList<QPair<QString, QString>>;

namespace {
const QString kPython = u"/usr/bin/python3"_s;

QMap<QString, QString> values_of(const QVariant& v) {
    QMap<QString, QString> values;
    // A string map inside a reply arrives as a QDBusArgument still to be read, so it is streamed
    // out here instead of being cast to a QMap.
    v.value<QDBusArgument>() >> values;
    return values;
}
} // namespace

class tst_service : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void the_object_introspects_its_interfaces();
    void an_empty_store_is_administered_only_from_a_local_session_data();
    void an_empty_store_is_administered_only_from_a_local_session();
    void logon_data();
    void logon();
    void the_countdown_stores_each_minute_and_tells_the_client();
    void timeout_data();
    void timeout();
    void a_machine_action_logind_refuses_ends_the_session_data();
    void a_machine_action_logind_refuses_ends_the_session();
    void a_killed_client_gains_nothing();
    void a_client_back_within_the_grace_resumes();
    void a_new_controlled_session_must_attach_data();
    void a_new_controlled_session_must_attach();
    void a_restarted_service_resumes_from_its_state_folder();
    void the_watchdog_hears_from_the_service();
    void a_controlled_session_unknown_at_the_start_must_attach();
    void refusals_data();
    void refusals();
    void callers_outside_a_local_session_are_refused_data();
    void callers_outside_a_local_session_are_refused();
    void administrator_rights_hold_in_the_session_of_the_logon();
    void wrong_passwords_are_slowed();
    void password_records_never_leave_the_service();

private:
    int timedAccount(int minutes, const QString& name);
    // The product key as the store's backend (and the bus) names it.
    static QString product() { return u"HKEY_LOCAL_MACHINE\\"_s + key::ProductKey; }

    ServiceFixture f_;
    // Numbers the sessions of the data-driven tests, so that no row finds an earlier row's lines
    // in the logs. In a full run the five time-out rows take o10 to o14 and the next test goes on
    // with n15.
    int next_ = 10;
};

void tst_service::initTestCase() {
    QString why;
    // A skip in initTestCase() skips the whole run. That covers a world that cannot be built; a
    // service that does not start in it is a failure, checked next.
    if (!f_.start(&why))
        QSKIP(qPrintable(why));
    QVERIFY2(f_.startService(), qPrintable(f_.journal()));
}

void tst_service::the_object_introspects_its_interfaces() {
    const QDBusMessage r = f_.call(u"org.freedesktop.DBus.Introspectable"_s, u"Introspect"_s);
    const QString xml = r.arguments().value(0).toString();
    for (const QString& part :
         {u"org.zorbel.Control1.Session"_s, u"org.zorbel.Control1.Accounts"_s, u"name=\"Logon\""_s,
          u"name=\"ListAccounts\""_s, u"name=\"TimedOut\""_s})
        QVERIFY2(xml.contains(part), qPrintable(part));
    // No generic reads or writes of the store.
    QVERIFY(!xml.contains(u"org.zorbel.Control1.Store"_s));
}

int tst_service::timedAccount(int minutes, const QString& name) {
    // The time left starts at the limit. With the default tick a minute lasts 300 ms, so 40
    // minutes run for about 12 seconds, longer than the waits in the tests that must not reach the
    // time-out.
    return f_.addAccount({{val::logid, name},
                          {val::timeleft, QString::number(minutes)},
                          {val::timelimit, QString::number(minutes)}});
}

void tst_service::an_empty_store_is_administered_only_from_a_local_session_data() {
    QTest::addColumn<QString>("session");
    QTest::addColumn<bool>("active");
    QTest::addColumn<bool>("allowed");
    // The session's id is also the text the row writes to Notes, so the two rows cannot be taken
    // for each other.
    QTest::newRow("the active local session makes the first accounts") << u"e1"_s << true << true;
    QTest::newRow("a session in the background does not") << u"e2"_s << false << false;
}

void tst_service::an_empty_store_is_administered_only_from_a_local_session() {
    QFETCH(QString, session);
    QFETCH(bool, active);
    QFETCH(bool, allowed);
    f_.addSession(session, 1000, u"tester"_s, u"seat0"_s, u"x11"_s, false, active);
    const auto [code, text] =
        f_.gdbusAsNobody(u"org.zorbel.Control1.Accounts.ApplySettings"_s,
                         {u"'%1'"_s.arg(session), u"{'muser': '%1'}"_s.arg(session)}, session);
    if (allowed) {
        QVERIFY2(code == 0, qPrintable(text + f_.journal()));
        QCOMPARE(f_.data.global(val::muser), session);
    } else {
        QVERIFY(text.contains(u"org.zorbel.Control1.Error.NotAdministrator"_s));
        QVERIFY(f_.data.global(val::muser) != session);
    }
}

void tst_service::logon_data() {
    QTest::addColumn<Values>("account");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("countdown");

    // The columns hold Logon's result (0 logged on, 1 wrong password, 2 period run out, 3 used up)
    // and the state afterwards, which is 1 only while somebody is logged on. An empty countdown
    // means that no time is counted.
    const Values timed{{val::logid, u"ann"_s}, {val::timeleft, u"25"_s}};
    QTest::newRow("the right password logs on and counts the time left")
        << timed << u"secret"_s << 0 << 1 << u"25"_s;
    QTest::newRow("a wrong password") << timed << u"wrong"_s << 1 << 0 << QString();
    // The account has been used and its last reset lies in 2001, so its period is long over.
    QTest::newRow("a period that ran out without a reset")
        << Values{{val::used, u"1"_s}, {val::lastres, date_text(QDate(2001, 1, 1))}} << u"secret"_s
        << 2 << 0 << u""_s;
    // The mark for used-up time is -1. A plain 0 means unlimited, as the next row shows, so the
    // two must not be mixed up.
    QTest::newRow("used up") << Values{{val::timeleft, u"-1"_s}} << u"secret"_s << 3 << 0 << u""_s;
    QTest::newRow("unlimited time counts nothing")
        << Values{{val::timeleft, u"0"_s}} << u"secret"_s << 0 << 1 << u""_s;
}

void tst_service::logon() {
    QFETCH(Values, account);
    QFETCH(QString, password);
    QFETCH(int, result);
    QFETCH(int, state);
    QFETCH(QString, countdown);
    const int n = f_.addAccount(account);
    // Only the session's client logs on: this process, until it detaches.
    QCOMPARE(f_.callSession(u"Attach"_s).type(), QDBusMessage::ReplyMessage);
    const QDBusMessage r = f_.callSession(u"Logon"_s, {qlonglong(n), password});
    QCOMPARE(r.type(), QDBusMessage::ReplyMessage);
    QCOMPARE(r.arguments().value(0).toInt(), result);
    const QMap<QString, QString> values = values_of(r.arguments().value(2));
    if (result == 1) {
        QVERIFY(values.isEmpty());
    } else {
        QCOMPARE(values.value(u"session_user"_s), QString::number(n));
        QCOMPARE(values.value(u"logon_name"_s), f_.value(n, val::logid));
        if (result == 0)
            QCOMPARE(values.value(u"countdown_started"_s), countdown.isEmpty() ? u"0"_s : u"1"_s);
        if (!countdown.isEmpty())
            QCOMPARE(values.value(u"countdown"_s), countdown);
    }
    const QDBusMessage s = f_.callSession(u"State"_s);
    QCOMPARE(s.arguments().value(0).toInt(), state);
    QCOMPARE(values_of(s.arguments().value(1)).isEmpty(), state == 0);
    QCOMPARE(f_.callSession(u"LogonAsAnotherUser"_s).type(), QDBusMessage::ReplyMessage);
    QCOMPARE(f_.callSession(u"State"_s).arguments().value(0).toInt(), 0);
    QCOMPARE(f_.callSession(u"Detach"_s).type(), QDBusMessage::ReplyMessage);
}

void tst_service::the_countdown_stores_each_minute_and_tells_the_client() {
    const int n = timedAccount(30, u"counted"_s);
    f_.addSession(u"t1"_s);
    auto client = f_.client({u"--logon"_s, QString::number(n), u"secret"_s}, u"t1"_s);
    // The client prints the result and then the minutes, so this is a good logon with 30 left.
    QTRY_COMPARE(last_line(*client, u"logon"_s), u"logon 0 30"_s);
    // Waiting for the second tick lets the next line look for the first without a wait, since
    // output() keeps older text. The line break keeps a half-received number from matching.
    QTRY_VERIFY(output(*client).contains(u"Tick 28\n"_s));
    QVERIFY(output(*client).contains(u"Tick 29\n"_s));
    // Each minute is stored as it is counted.
    QTRY_VERIFY(f_.value(n, val::timeleft).toInt() <= 28);
    QTRY_VERIFY(f_.journal().contains(u"session t1: account %1 (counted) logged on"_s.arg(n)));
    kill_and_wait(*client);
    // Taken away at once, so that the service does not end the session for its missing client
    // during a later test.
    f_.removeSession(u"t1"_s);
}

void tst_service::timeout_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("clientArgs");
    QTest::addColumn<QString>("terminate"); // "" none, "T" TerminateSession, "K" and KillSession
    QTest::addColumn<bool>("client");

    QTest::newRow("ending the session when the client has shown the message")
        << u"2"_s << QStringList{u"--shown"_s} << u"T"_s << true;
    QTest::newRow("ending the session when the client never says it was shown")
        << u"2"_s << QStringList() << u"T"_s << true;
    QTest::newRow("a session that does not end is killed")
        << u"2"_s << QStringList{u"--shown"_s} << u"K"_s << true;
    QTest::newRow("the logon screen is the client's")
        << u"3"_s << QStringList{u"--shown"_s} << u""_s << true;
    QTest::newRow("the logon screen when the client never takes up its time-out")
        << u"3"_s << QStringList() << u"T"_s << true;
    QTest::newRow("the logon screen without a client ends the session")
        << u"3"_s << QStringList() << u"T"_s << false;
}

void tst_service::timeout() {
    QFETCH(QString, action);
    QFETCH(QStringList, clientArgs);
    QFETCH(QString, terminate);
    QFETCH(bool, client);

    f_.data.setGlobal(val::Timeout, action);
    f_.data.setGlobal(val::ltmessage, u"1"_s);
    // The warning is due at one minute and the account below gets two, so the client hears Warning
    // after the first tick and TimedOut after the second.
    f_.data.setGlobal(val::ttout, u"1"_s);
    f_.data.setGlobal(val::lttmessage, u"One minute left"_s);
    f_.data.setGlobal(val::cmuser, u"1"_s);
    f_.data.setGlobal(val::muser, u"Time is up"_s);
    // A mock that ignores TerminateSession leaves the session standing, which drives the service
    // on to KillSession.
    if (terminate == u"K")
        f_.setTerminateMode(u"ignore"_s);
    const QString session = u"o%1"_s.arg(next_++);
    f_.addSession(session);
    // The account is named after its session, so the journal line checked at the end holds the
    // same text twice.
    const int n = timedAccount(2, session);
    auto p =
        f_.client(QStringList{u"--logon"_s, QString::number(n), u"secret"_s} + clientArgs, session);
    QTRY_COMPARE(last_line(*p, u"logon"_s), u"logon 0 2"_s);
    if (!client) {
        // The client goes right after the logon. Two ticks take about 600 ms, less than the grace
        // of 1500 ms, so the time-out comes while the service still waits for a client to return.
        kill_and_wait(*p);
    } else {
        QTRY_COMPARE(last_line(*p, u"Warning"_s), u"Warning One minute left"_s);
        QTRY_COMPARE(last_line(*p, u"TimedOut"_s), u"TimedOut %1 Time is up"_s.arg(action));
    }
    // The time-out stored the used-up mark.
    QTRY_COMPARE(f_.value(n, val::timeleft), u"-1"_s);
    // The quotes around the id keep a short one from matching a longer one, as o1 would match o10.
    const QString terminated = u"TerminateSession \"%1\""_s.arg(session);
    const QString killed = u"KillSession \"%1\" \"all\" 9"_s.arg(session);
    if (terminate.isEmpty()) {
        // Longer than the action and the grace would wait.
        QTest::qWait(f_.actionWaitMs + f_.terminateWaitMs);
        QVERIFY(!f_.logindCalls().contains(terminated));
        // An answer of any state will do: it shows that the service is still running after the
        // time-out.
        QCOMPARE(f_.callSession(u"State"_s).type(), QDBusMessage::ReplyMessage);
    } else {
        // The service may first wait actionWaitMs for the client's word, so the limit is well
        // above that. The ends of both logs are printed on failure.
        QTRY_VERIFY2_WITH_TIMEOUT(
            f_.logindCalls().contains(terminated),
            qPrintable(f_.journal().right(1500) + f_.logindCalls().right(600)), 10000);
    }
    if (terminate == u"K") {
        QTRY_VERIFY2_WITH_TIMEOUT(f_.logindCalls().contains(killed),
                                  qPrintable(f_.journal().right(800) + f_.logindCalls().right(800)),
                                  10000);
        QTRY_VERIFY(f_.journal().contains(u"session %1 is still there"_s.arg(session)));
        // Back to the default, or sessions of later tests would survive TerminateSession too.
        f_.setTerminateMode(u"remove"_s);
    } else {
        // Here the session went away when asked. The wait of 1300 ms outlasts the service's own
        // wait of 1000 ms, after which a KillSession would have come.
        QTest::qWait(f_.terminateWaitMs + 300);
        QVERIFY(!f_.logindCalls().contains(killed));
    }
    QTRY_VERIFY(f_.journal().contains(
        u"session %1: account %2 (%1) timed out; time-out action %3"_s.arg(session).arg(n).arg(
            action)));
    kill_and_wait(*p);
    f_.removeSession(session);
    // Later tests reuse this store, and their clients should not be sent these messages.
    f_.data.setGlobal(val::ltmessage, u"0"_s);
    f_.data.setGlobal(val::cmuser, u"0"_s);
}

void tst_service::a_machine_action_logind_refuses_ends_the_session_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("what");
    QTest::newRow("a reboot refused") << u"0"_s << u"Reboot"_s << u"rebooted"_s;
    QTest::newRow("a power-off refused") << u"1"_s << u"PowerOff"_s << u"powered off"_s;
}

// The machine stays up: the session that timed out does not go on without a
// count.
void tst_service::a_machine_action_logind_refuses_ends_the_session() {
    QFETCH(QString, action);
    QFETCH(QString, method);
    QFETCH(QString, what);
    f_.data.setGlobal(val::Timeout, action);
    f_.setRefused({method});
    const QString session = u"p%1"_s.arg(next_++);
    f_.addSession(session);
    const int n = timedAccount(1, session);
    auto p = f_.client({u"--logon"_s, QString::number(n), u"secret"_s, u"--shown"_s}, session);
    QTRY_COMPARE(last_line(*p, u"TimedOut"_s), u"TimedOut %1 "_s.arg(action));
    QTRY_VERIFY2_WITH_TIMEOUT(f_.logindCalls().contains(u"TerminateSession \"%1\""_s.arg(session)),
                              qPrintable(f_.journal().right(800)), 10000);
    QVERIFY(f_.logindCalls().contains(method + u" False"_s));
    QVERIFY2(
        f_.journal().contains(u"session %1 is ended: its time ran out and the machine could "
                              u"not be %2 (logind did not take %3"_s.arg(session, what, method)),
        qPrintable(f_.journal().right(800)));
    f_.setRefused({});
    kill_and_wait(*p);
    f_.removeSession(session);
}

void tst_service::a_killed_client_gains_nothing() {
    f_.data.setGlobal(val::Timeout, u"3"_s);
    // Forty ticks take about 12 seconds, while the first tick and the grace need about two. The
    // session is thus ended for its missing client and not for a time-out.
    const int n = timedAccount(40, u"killed"_s);
    f_.addSession(u"k1"_s);
    auto p = f_.client({u"--logon"_s, QString::number(n), u"secret"_s}, u"k1"_s);
    QTRY_VERIFY(output(*p).contains(u"Tick 39\n"_s));
    ::kill(pid_t(p->processId()), SIGKILL);
    p->waitForFinished();
    // Read once the client is gone, so a smaller value later can only come from the service's own
    // counting.
    const int left = f_.value(n, val::timeleft).toInt();
    // The count goes on without the client, and the session ends after the grace.
    QTRY_VERIFY(f_.value(n, val::timeleft).toInt() < left);
    QTRY_VERIFY_WITH_TIMEOUT(f_.logindCalls().contains(u"TerminateSession \"k1\""_s), 10000);
    // The journal gives the reason, which the mock's log of calls cannot show.
    QTRY_VERIFY(f_.journal().contains(u"session k1 is ended: its client has been gone"_s));
}

void tst_service::a_client_back_within_the_grace_resumes() {
    // The same value the running service was started with. Another one would need a restart to
    // reach it; here it also sets the length of the wait below.
    f_.clientGraceMs = 1500;
    const int n = timedAccount(40, u"back"_s);
    f_.addSession(u"b1"_s);
    auto p = f_.client({u"--logon"_s, QString::number(n), u"secret"_s}, u"b1"_s);
    QTRY_VERIFY(output(*p).contains(u"Tick 39\n"_s));
    ::kill(pid_t(p->processId()), SIGKILL);
    p->waitForFinished();
    // Started without --logon, so it only attaches to what the service already holds for the
    // session.
    auto again = f_.client({}, u"b1"_s);
    // Counting, without a new logon; the ticks go to the new client.
    QTRY_COMPARE(last_line(*again, u"attached"_s), u"attached 1"_s);
    QTRY_VERIFY(!last_line(*again, u"Tick"_s).isEmpty());
    // Two seconds pass the 1500 ms counted from the kill. If the return had not stopped the grace,
    // the session would be ended by now.
    QTest::qWait(f_.clientGraceMs + 500);
    QVERIFY(!f_.logindCalls().contains(u"TerminateSession \"b1\""_s));
    kill_and_wait(*again);
    f_.removeSession(u"b1"_s);
}

void tst_service::a_new_controlled_session_must_attach_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("attach");
    QTest::addColumn<bool>("ended");
    // The configuration names only "shared". A session must have a client when both hold, its user
    // is on that list and its type is graphical; each of the last two rows fails one of these
    // conditions.
    QTest::newRow("a graphical session of a controlled account without a client")
        << u"shared"_s << u"x11"_s << false << true;
    QTest::newRow("with a client in time") << u"shared"_s << u"wayland"_s << true << false;
    QTest::newRow("a text console of that account") << u"shared"_s << u"tty"_s << false << false;
    QTest::newRow("an account the configuration does not name")
        << u"guest"_s << u"x11"_s << false << false;
}

void tst_service::a_new_controlled_session_must_attach() {
    QFETCH(QString, user);
    QFETCH(QString, type);
    QFETCH(bool, attach);
    QFETCH(bool, ended);
    const QString session = u"n%1"_s.arg(next_++);
    f_.addSession(session, 1001, user, u"seat0"_s, type);
    std::unique_ptr<QProcess> p;
    if (attach) {
        p = f_.client({}, session);
        // Attaching is enough: nobody has logged on, hence the 0, and the session may still stay.
        QTRY_COMPARE(last_line(*p, u"attached"_s), u"attached 0"_s);
    }
    const QString terminated = u"TerminateSession \"%1\""_s.arg(session);
    if (ended) {
        QTRY_VERIFY2_WITH_TIMEOUT(f_.logindCalls().contains(terminated),
                                  qPrintable(f_.journal().right(800)), 10000);
    } else {
        // 500 ms past the time a new session is given, so a wrong ending would already be in the
        // log.
        QTest::qWait(f_.sessionStartMs + 500);
        QVERIFY(!f_.logindCalls().contains(terminated));
    }
    if (p) {
        kill_and_wait(*p);
    }
    f_.removeSession(session);
}

void tst_service::a_restarted_service_resumes_from_its_state_folder() {
    // Slower ticks make it easier to compare the stored minute with the first tick after the
    // restart. The service reads the time at its start, hence the stop and start.
    f_.tickMs = 600;
    f_.stopService();
    QVERIFY(f_.startService());
    const int n = timedAccount(50, u"restart"_s);
    f_.addSession(u"r1"_s);
    auto p = f_.client({u"--logon"_s, QString::number(n), u"secret"_s}, u"r1"_s);
    QTRY_VERIFY(output(*p).contains(u"Tick 48\n"_s));
    f_.killService();
    // Read after the kill, when nothing counts any more, so the value is final.
    const int stored = f_.value(n, val::timeleft).toInt();
    // SIGKILL leaves no chance to save on the way out, so the file must have been written while
    // the service ran.
    QVERIFY(QFileInfo(f_.stateDir() + u"/sessions.json"_s).size() > 0);
    QVERIFY(f_.startService());
    // The client comes back; whatever it says, the service counts on from
    // what it stored.
    auto again = f_.client({}, u"r1"_s);
    QTRY_COMPARE(last_line(*again, u"attached"_s), u"attached 1"_s);
    QTRY_VERIFY(!last_line(*again, u"Tick"_s).isEmpty());
    const int next = last_line(*again, u"Tick"_s).section(u' ', 1).toInt();
    // With 48 stored the next tick says 47, or 46 if one more came before the output was read. A
    // fresh count from 50 would show 49 and fail.
    QVERIFY2(next == stored - 1 || next == stored - 2,
             qPrintable(u"stored %1, next tick %2"_s.arg(stored).arg(next)));
    QTRY_VERIFY(f_.journal().contains(u"session r1 taken up again"_s));
    kill_and_wait(*again);
    kill_and_wait(*p);
    f_.removeSession(u"r1"_s);
    // Back to the usual pace for the tests that follow, which again takes a restart.
    f_.tickMs = 300;
    f_.stopService();
    QVERIFY(f_.startService());
}

void tst_service::the_watchdog_hears_from_the_service() {
    QTemporaryDir dir;
    const QString socket = dir.filePath(u"notify"_s);
    const QString listen = u"import socket\n"
                           "s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)\n"
                           "s.bind('%1')\n"
                           "print('ready', flush=True)\n"
                           "while True:\n"
                           "    print(s.recv(4096).decode(), flush=True)\n"_s.arg(socket);
    auto systemd = f_.spawn(kPython, {u"-c"_s, listen});
    QTRY_VERIFY(output(*systemd).contains(u"ready"_s));
    f_.stopService();
    f_.serviceEnv.insert(u"NOTIFY_SOCKET"_s, socket);
    // The unit is microseconds: 400 ms, so a sign of life is due about every 200 ms.
    f_.serviceEnv.insert(u"WATCHDOG_USEC"_s, u"400000"_s);
    QVERIFY(f_.startService());
    // Every half of the watchdog's time: at least two within a second.
    QTRY_VERIFY(output(*systemd).count(u"WATCHDOG=1"_s) >= 2);
    // The socket's folder is deleted when this test ends, so the service must not go on with its
    // path.
    f_.serviceEnv.clear();
    f_.stopService();
    QVERIFY(f_.startService());
    kill_and_wait(*systemd);
}

void tst_service::a_controlled_session_unknown_at_the_start_must_attach() {
    f_.stopService();
    // Added while the service is down, so it misses the SessionNew signal and has to find the
    // session by itself at its start.
    f_.addSession(u"z1"_s, 1001, u"shared"_s);
    // Removed after the stop, so that nothing saved during the exit brings a record of the session
    // back.
    QFile::remove(f_.stateDir() + u"/sessions.json"_s);
    QVERIFY(f_.startService());
    QTRY_VERIFY_WITH_TIMEOUT(f_.logindCalls().contains(u"TerminateSession \"z1\""_s), 10000);
}

void tst_service::refusals_data() {
    QTest::addColumn<QString>("method");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("error"); // empty: answered

    QTest::newRow("a change of the time left")
        << u"Accounts.ResetTime"_s << QStringList{u"'r1'"_s, u"1"_s, u"0"_s}
        << u"NotAdministrator"_s;
    QTest::newRow("a new account")
        << u"Accounts.AddAccount"_s
        << QStringList{u"'r2'"_s, u"{'logid': 'evil', 'rights': '1'}"_s, u"'x'"_s, u"0"_s}
        << u"NotAdministrator"_s;
    QTest::newRow("an account's values")
        << u"Accounts.ReadAccount"_s << QStringList{u"1"_s} << u"NotAdministrator"_s;
    QTest::newRow("the list of accounts")
        << u"Accounts.ListAccounts"_s << QStringList{u"['logid', 'timeleft']"_s}
        << u"NotAdministrator"_s;
    QTest::newRow("the password check")
        << u"Accounts.VerifyPassword"_s << QStringList{u"1"_s, u"'secret'"_s}
        << u"NotAdministrator"_s;
    QTest::newRow("the global settings")
        << u"Accounts.Settings"_s << QStringList() << u"NotAdministrator"_s;
    QTest::newRow("a deletion") << u"Accounts.DeleteAccount"_s << QStringList{u"'r3'"_s, u"1"_s}
                                << u"NotAdministrator"_s;
    QTest::newRow("stopping the watch")
        << u"Session.Detach"_s << QStringList() << u"NotAdministrator"_s;
    QTest::newRow("the logon names are read")
        << u"Accounts.LogonIds"_s << QStringList() << QString();
    QTest::newRow("the count is read") << u"Accounts.Count"_s << QStringList() << QString();
}

void tst_service::refusals() {
    QFETCH(QString, method);
    QFETCH(QStringList, args);
    QFETCH(QString, error);
    if (f_.value(1, val::logid).isEmpty() || f_.value(1, val::logid).size() == kFieldSize)
        f_.addAccount();
    const QString before = f_.value(1, val::timeleft);
    const auto [code, text] = f_.gdbusAsNobody(u"org.zorbel.Control1."_s + method, args);
    if (error.isEmpty()) {
        QVERIFY2(code == 0, qPrintable(text));
    } else {
        QVERIFY2(code != 0 && text.contains(u"org.zorbel.Control1.Error."_s + error),
                 qPrintable(text));
        QTRY_VERIFY(f_.journal().contains(u"refused "_s + method));
    }
    QVERIFY(!text.contains(u"pbkdf2"_s, Qt::CaseInsensitive));
    QCOMPARE(f_.value(1, val::timeleft), before);
    // The store file itself is out of the desktop user's reach.
    auto cat = f_.spawnAsNobody(u"cat"_s, {f_.storePath()});
    cat->waitForFinished();
    QVERIFY(cat->exitCode() != 0);
    QCOMPARE(QFileInfo(f_.storePath()).permissions() & (QFile::ReadOther | QFile::ReadGroup),
             QFile::Permissions());
}

void tst_service::callers_outside_a_local_session_are_refused_data() {
    QTest::addColumn<QString>("session"); // "" no session at all
    QTest::addColumn<QString>("seat");
    QTest::addColumn<bool>("remote");
    QTest::addColumn<QString>("method");
    QTest::newRow("no session: logon") << u""_s << u""_s << false << u"Session.Logon"_s;
    QTest::newRow("no session: a read") << u""_s << u""_s << false << u"Accounts.Count"_s;
    QTest::newRow("a remote session") << u"x1"_s << u"seat0"_s << true << u"Session.Logon"_s;
    QTest::newRow("a session on no seat") << u"x2"_s << u""_s << false << u"Session.Logon"_s;
    QTest::newRow("a remote session's read")
        << u"x3"_s << u"seat0"_s << true << u"Accounts.Count"_s;
}

void tst_service::callers_outside_a_local_session_are_refused() {
    QFETCH(QString, session);
    QFETCH(QString, seat);
    QFETCH(bool, remote);
    QFETCH(QString, method);
    if (!session.isEmpty())
        f_.addSession(session, 1000, u"tester"_s, seat, u"x11"_s, remote);
    const QStringList args =
        method == u"Session.Logon" ? QStringList{u"1"_s, u"secret"_s} : QStringList();
    const auto [code, text] = f_.gdbusAsNobody(u"org.zorbel.Control1."_s + method, args,
                                               session.isEmpty() ? u""_s : session);
    QVERIFY2(code != 0 && text.contains(u"org.zorbel.Control1.Error.NoSession"_s),
             qPrintable(text));
}

void tst_service::administrator_rights_hold_in_the_session_of_the_logon() {
    const int admin = f_.addAccount({{val::logid, u"boss"_s}, {val::rights, u"1"_s}});
    f_.addSession(u"a1"_s);
    f_.addSession(u"a2"_s);
    auto p = f_.client({u"--logon"_s, QString::number(admin), u"secret"_s}, u"a1"_s);
    QTRY_VERIFY(last_line(*p, u"logon"_s).startsWith(u"logon 0"_s));
    const QStringList write{u"'a'"_s, u"{'muser': 'by boss'}"_s};
    const QString apply = u"org.zorbel.Control1.Accounts.ApplySettings"_s;
    auto [code, text] = f_.gdbusAsNobody(apply, write, u"a1"_s);
    QVERIFY2(code == 0, qPrintable(text));
    QCOMPARE(f_.data.global(val::muser), u"by boss"_s);
    // Another session of the same user has no rights.
    std::tie(code, text) = f_.gdbusAsNobody(apply, write, u"a2"_s);
    QVERIFY(text.contains(u"NotAdministrator"_s));
    // Nor the same session once the seat is back at the logon screen.
    p->write("logoff\n");
    QTRY_COMPARE(last_line(*p, u"logoff"_s), u"logoff ok"_s);
    std::tie(code, text) = f_.gdbusAsNobody(apply, write, u"a1"_s);
    QVERIFY(text.contains(u"NotAdministrator"_s));
    kill_and_wait(*p);
    f_.removeSession(u"a1"_s);
    f_.removeSession(u"a2"_s);
}

void tst_service::wrong_passwords_are_slowed() {
    const int n = f_.addAccount();
    f_.addSession(u"w1"_s);
    // Eight wrong passwords, a right one, then a wrong one: each call's
    // time in ms.
    // The session's client asks, and answers the bus between its calls.
    const QString code =
        u"import dbus, dbus.mainloop.glib, time\n"
        "from gi.repository import GLib\n"
        "dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)\n"
        "s = dbus.Interface(dbus.SystemBus().get_object('org.zorbel.Control1', "
        "'/org/zorbel/Control1'), 'org.zorbel.Control1.Session')\n"
        "s.Attach()\n"
        "for pw in ['x'] * 7 + ['secret', 'x']:\n"
        "    while GLib.MainContext.default().iteration(False): pass\n"
        "    t = time.monotonic()\n"
        "    r = s.Logon(dbus.Int64(%1), pw, timeout=60)[0]\n"
        "    print(int(r), int((time.monotonic() - t) * 1000), flush=True)\n"_s.arg(n);
    auto p = f_.spawn(kPython, {u"-c"_s, code}, u"w1"_s);
    QVERIFY(p->waitForFinished(60000));
    const QStringList lines = output(*p).trimmed().split(u'\n');
    QCOMPARE(lines.size(), 9);
    QList<int> results, ms;
    for (const QString& l : lines) {
        results << l.section(u' ', 0, 0).toInt();
        ms << l.section(u' ', 1, 1).toInt();
    }
    QCOMPARE(results, (QList<int>{1, 1, 1, 1, 1, 1, 1, 0, 1}));
    for (int i = 0; i < 5; ++i)
        QVERIFY2(ms[i] < 900, qPrintable(lines[i]));
    // Then 1 s, 2 s, and 4 s for the right password too; a good logon
    // starts the count again.
    QVERIFY2(ms[5] >= 1000, qPrintable(lines[5]));
    QVERIFY2(ms[6] >= 2000, qPrintable(lines[6]));
    QVERIFY2(ms[7] >= 4000, qPrintable(lines[7]));
    QVERIFY2(ms[8] < 900, qPrintable(lines[8]));
    QVERIFY(!f_.journal().contains(u"secret"_s));
    f_.removeSession(u"w1"_s);
}

void tst_service::password_records_never_leave_the_service() {
    // This test runs as root, which administers.
    const int n = f_.addAccount();
    const QString record = f_.value(n, val::password);
    // An account is read without its record: only whether it has one.
    const QDBusMessage read = f_.callAccounts(u"ReadAccount"_s, {qlonglong(n)});
    QCOMPARE(read.type(), QDBusMessage::ReplyMessage);
    QMap<QString, QString> values;
    read.arguments().value(1).value<QDBusArgument>() >> values;
    QCOMPARE(values.value(val::logid), u"fred"_s);
    QVERIFY(!values.contains(val::password));
    QVERIFY(!read.arguments().value(2).toStringList().contains(val::password));
    QCOMPARE(read.arguments().value(3), QVariant(true));
    // Nor can a list of accounts carry them.
    const QDBusMessage list =
        f_.callAccounts(u"ListAccounts"_s, {QStringList{val::logid, val::password}});
    QVERIFY2(list.type() == QDBusMessage::ErrorMessage &&
                 list.errorName() == u"org.zorbel.Control1.Error.Refused",
             qPrintable(list.errorName()));
    // The service checks passwords against them, and makes the new record
    // from a password itself.
    QCOMPARE(f_.callAccounts(u"VerifyPassword"_s, {qlonglong(n), u"secret"_s}).arguments().value(0),
             QVariant(true));
    QCOMPARE(f_.callAccounts(u"VerifyPassword"_s, {qlonglong(n), u"other"_s}).arguments().value(0),
             QVariant(false));
    const QDBusMessage set =
        f_.callAccounts(u"SetPassword"_s, {u"p1"_s, qlonglong(n), u"n3w one"_s});
    QVERIFY2(set.type() == QDBusMessage::ReplyMessage, qPrintable(set.errorMessage()));
    QVERIFY(f_.value(n, val::password) != record);
    QVERIFY(verify_password(u"n3w one"_s, f_.value(n, val::password)));
}

// No GUI is needed: a QCoreApplication gives the event loop for QProcess and D-Bus, so the test
// runs without a display.
QTEST_GUILESS_MAIN(tst_service)
#include "tst_service.moc"
