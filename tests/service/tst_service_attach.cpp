// The session's client alone logs on, ends the count and stops the watch:
// another connection of the same user in the same logind session is
// refused. A client that stops answering is noticed, and a held-back logon
// is answered when its session ends or its caller leaves the bus. The client
// and the other connection both run as the user nobody.

#include "service_fixture.h"

#include "store/store_values.h"

#include <QTest>

#include <csignal>

using namespace Qt::StringLiterals;
using namespace zc;
using namespace zc::test;

namespace {
const QString kNotAttached = u"org.zorbel.Control1.Error.NotAttached"_s;

void send_signal(QProcess& p, int sig) {
    ::kill(pid_t(p.processId()), sig);
}

// The journal's line on why the session was ended, empty while there is none.
QString ended_line(const QString& journal, const QString& session) {
    const qsizetype at = journal.indexOf(u"session %1 is ended: its client "_s.arg(session));
    return at < 0 ? QString() : journal.mid(at, journal.indexOf(u'\n', at) - at);
}
} // namespace

class tst_service_attach : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void other_connections_of_the_session_are_refused_data();
    void other_connections_of_the_session_are_refused();
    void a_session_without_a_client_has_nobody_to_log_on_data();
    void a_session_without_a_client_has_nobody_to_log_on();
    void a_client_that_left_is_replaced();
    void only_the_client_stops_the_watch();
    void a_stopped_client_is_noticed_data();
    void a_stopped_client_is_noticed();
    void a_client_waiting_for_a_held_back_logon_is_not_ended();
    void a_held_back_logon_is_answered_when_its_caller_goes_data();
    void a_held_back_logon_is_answered_when_its_caller_goes();

private:
    QString newSession(const QString& user = u"tester"_s);
    int timedAccount(int minutes);

    ServiceFixture f_;
    int next_ = 1;
};

void tst_service_attach::initTestCase() {
    QString why;
    if (!f_.start(&why))
        QSKIP(qPrintable(why));
    // A grace well within a logon held back 2 s, and time enough for a new
    // controlled session's first client.
    f_.clientGraceMs = 1000;
    f_.sessionStartMs = 5000;
    QVERIFY2(f_.startService(), qPrintable(f_.journal()));
}

QString tst_service_attach::newSession(const QString& user) {
    const QString id = u"s%1"_s.arg(next_++);
    f_.addSession(id, 65534, user);
    return id;
}

int tst_service_attach::timedAccount(int minutes) {
    return f_.addAccount(
        {{val::timeleft, QString::number(minutes)}, {val::timelimit, QString::number(minutes)}});
}

void tst_service_attach::other_connections_of_the_session_are_refused_data() {
    QTest::addColumn<QString>("method");
    QTest::addColumn<QStringList>("args"); // %1: the logged-on account
    QTest::newRow("attaching while the client is on the bus")
        << u"Session.Attach"_s << QStringList();
    QTest::newRow("ending the count") << u"Session.LogonAsAnotherUser"_s << QStringList();
    QTest::newRow("a logon with a wrong password")
        << u"Session.Logon"_s << QStringList{u"%1"_s, u"wrong"_s};
    QTest::newRow("a logon with the right password")
        << u"Session.Logon"_s << QStringList{u"%1"_s, u"secret"_s};
    QTest::newRow("answering the time-out") << u"Session.TimeOutShown"_s << QStringList();
}

void tst_service_attach::other_connections_of_the_session_are_refused() {
    QFETCH(QString, method);
    QFETCH(QStringList, args);
    f_.data.setGlobal(val::Timeout, u"2"_s);
    const QString session = newSession();
    const int n = timedAccount(8);
    auto client =
        f_.clientAsNobody({u"--logon"_s, QString::number(n), u"secret"_s, u"--shown"_s}, session);
    QTRY_COMPARE(last_line(*client, u"logon"_s), u"logon 0 8"_s);
    QTRY_VERIFY(output(*client).contains(u"Tick 7\n"_s));

    args.replaceInStrings(u"%1"_s, QString::number(n));
    const auto [code, text] = f_.gdbusAsNobody(u"org.zorbel.Control1."_s + method, args, session);
    QVERIFY2(code != 0 && text.contains(kNotAttached), qPrintable(text));
    // Refused while the session counted.
    QVERIFY(!output(*client).contains(u"TimedOut"_s));
    QTRY_VERIFY(f_.journal().contains(u"refused %1 from uid 65534"_s.arg(method)));

    // Every minute is counted, and the time-out comes to the client.
    QTRY_VERIFY2(last_line(*client, u"TimedOut"_s).startsWith(u"TimedOut 2"_s),
                 qPrintable(output(*client) + f_.journal().right(800)));
    QVERIFY(output(*client).contains(u"Tick 0\n"_s));
    QCOMPARE(f_.value(n, val::timeleft), u"-1"_s);
    QTRY_VERIFY(f_.logindCalls().contains(u"TerminateSession \"%1\""_s.arg(session)));
    kill_and_wait(*client);
    f_.removeSession(session);
}

void tst_service_attach::a_session_without_a_client_has_nobody_to_log_on_data() {
    QTest::addColumn<QString>("user");
    QTest::newRow("an account the configuration does not name") << u"tester"_s;
    QTest::newRow("a controlled session before its first client") << u"shared"_s;
}

void tst_service_attach::a_session_without_a_client_has_nobody_to_log_on() {
    QFETCH(QString, user);
    const QString session = newSession(user);
    const int n = timedAccount(30);
    const auto [code, text] = f_.gdbusAsNobody(u"org.zorbel.Control1.Session.Logon"_s,
                                               {QString::number(n), u"secret"_s}, session);
    QVERIFY2(code != 0 && text.contains(kNotAttached), qPrintable(text));
    QCOMPARE(f_.value(n, val::timeleft), u"30"_s);
    // The first Attach makes the client, which may log on.
    auto client = f_.clientAsNobody({u"--logon"_s, QString::number(n), u"secret"_s}, session);
    QTRY_COMPARE(last_line(*client, u"attached"_s), u"attached 0"_s);
    QTRY_COMPARE(last_line(*client, u"logon"_s), u"logon 0 30"_s);
    kill_and_wait(*client);
    f_.removeSession(session);
}

void tst_service_attach::a_client_that_left_is_replaced() {
    const QString session = newSession();
    const int n = timedAccount(40);
    auto first = f_.clientAsNobody({u"--logon"_s, QString::number(n), u"secret"_s}, session);
    QTRY_VERIFY(output(*first).contains(u"Tick 39\n"_s));
    kill_and_wait(*first);
    auto second = f_.clientAsNobody({}, session);
    QTRY_COMPARE(last_line(*second, u"attached"_s), u"attached 1"_s);
    QTRY_VERIFY2(f_.journal().contains(u"which left the bus"_s),
                 qPrintable(f_.journal().right(800)));
    // The new client is the one that ends the count.
    second->write("logoff\n");
    QTRY_COMPARE(last_line(*second, u"logoff"_s), u"logoff ok"_s);
    kill_and_wait(*second);
    f_.removeSession(session);
}

void tst_service_attach::only_the_client_stops_the_watch() {
    const QString session = newSession();
    const int admin = f_.addAccount({{val::rights, u"1"_s}});
    auto client = f_.clientAsNobody({u"--logon"_s, QString::number(admin), u"secret"_s}, session);
    QTRY_VERIFY(last_line(*client, u"logon"_s).startsWith(u"logon 0"_s));
    const auto [code, text] =
        f_.gdbusAsNobody(u"org.zorbel.Control1.Session.Detach"_s, {}, session);
    QVERIFY2(code != 0 && text.contains(kNotAttached), qPrintable(text));
    client->write("detach\n");
    QTRY_COMPARE(last_line(*client, u"detach"_s), u"detach ok"_s);
    QTRY_VERIFY(f_.journal().contains(u"session %1: its client detached"_s.arg(session)));
    kill_and_wait(*client);
    f_.removeSession(session);
}

void tst_service_attach::a_stopped_client_is_noticed_data() {
    QTest::addColumn<int>("minutes");
    QTest::addColumn<QString>("why"); // what the journal says, when it is sure
    QTest::newRow("during a counted session") << 40 << u"has not answered"_s;
    QTest::newRow("at its time-out, back to the logon screen") << 2 << QString();
}

void tst_service_attach::a_stopped_client_is_noticed() {
    QFETCH(int, minutes);
    QFETCH(QString, why);
    f_.data.setGlobal(val::Timeout, u"3"_s);
    const QString session = newSession();
    const int n = timedAccount(minutes);
    auto client = f_.clientAsNobody({u"--logon"_s, QString::number(n), u"secret"_s}, session);
    QTRY_COMPARE(last_line(*client, u"logon"_s), u"logon 0 %1"_s.arg(minutes));
    send_signal(*client, SIGSTOP);
    QTRY_VERIFY2_WITH_TIMEOUT(f_.logindCalls().contains(u"TerminateSession \"%1\""_s.arg(session)),
                              qPrintable(f_.journal().right(800)), 10000);
    QTRY_VERIFY2(!ended_line(f_.journal(), session).isEmpty() &&
                     ended_line(f_.journal(), session).contains(why),
                 qPrintable(f_.journal().right(800)));
    send_signal(*client, SIGCONT);
    kill_and_wait(*client);
    f_.removeSession(session);
}

void tst_service_attach::a_client_waiting_for_a_held_back_logon_is_not_ended() {
    // The client waits in its calls: six wrong passwords, the last one held
    // back 1 s, then the right one held back 2 s, twice the grace.
    const QString session = newSession();
    const int n = f_.addAccount();
    auto client = f_.clientAsNobody(
        {u"--logon"_s, QString::number(n), u"secret"_s, u"--wrong"_s, u"6"_s}, session);
    QTRY_VERIFY_WITH_TIMEOUT(last_line(*client, u"logon"_s).startsWith(u"logon 0"_s), 15000);
    QCOMPARE(output(*client).count(u"wrong 1\n"_s), 6);
    QVERIFY(f_.journal().contains(
        u"session %1: the logon of account %2 is held back 2 s"_s.arg(session).arg(n)));
    QVERIFY2(!f_.logindCalls().contains(u"TerminateSession \"%1\""_s.arg(session)),
             qPrintable(f_.journal().right(800)));
    kill_and_wait(*client);
    f_.removeSession(session);
}

void tst_service_attach::a_held_back_logon_is_answered_when_its_caller_goes_data() {
    QTest::addColumn<bool>("removed"); // else the client leaves the bus
    QTest::newRow("the session ends") << true;
    QTest::newRow("the client that asked leaves the bus") << false;
}

void tst_service_attach::a_held_back_logon_is_answered_when_its_caller_goes() {
    QFETCH(bool, removed);
    const QString session = newSession();
    const int n = f_.addAccount();
    // The seventh wrong password is held back 2 s.
    auto client = f_.clientAsNobody(
        {u"--logon"_s, QString::number(n), u"secret"_s, u"--wrong"_s, u"7"_s}, session);
    QTRY_VERIFY_WITH_TIMEOUT(
        f_.journal().contains(
            u"session %1: the logon of account %2 is held back 2 s"_s.arg(session).arg(n)),
        10000);
    if (removed) {
        f_.removeSession(session);
        QTRY_COMPARE(last_line(*client, u"wrong"_s),
                     u"wrong error org.zorbel.Control1.Error.NoSession"_s);
        QVERIFY(f_.journal().contains(u"session %1: the held-back logon is refused: the session "
                                      u"ended"_s.arg(session)));
        kill_and_wait(*client);
        return;
    }
    kill_and_wait(*client);
    QTRY_VERIFY(f_.journal().contains(u"session %1: the held-back logon is refused: the client "
                                      u"that asked for it left the bus"_s.arg(session)));
    // The seat is free for the next client's logon, decided for it alone.
    auto again = f_.clientAsNobody({u"--logon"_s, QString::number(n), u"secret"_s}, session);
    QTRY_VERIFY_WITH_TIMEOUT(last_line(*again, u"logon"_s).startsWith(u"logon 0"_s), 10000);
    kill_and_wait(*again);
    f_.removeSession(session);
}

QTEST_GUILESS_MAIN(tst_service_attach)
#include "tst_service_attach.moc"
