// zorbelctl against zorbel-controld on a private system bus with logind's
// and polkitd's mocks: the listings, more time, the end of a session and a
// message at once, who may, the lines of the logs, and the faults; a user's
// request for more time, its answer and its limits.

#include "service_fixture.h"

#include "store/store_values.h"

#include <QDBusConnectionInterface>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace zc;
using namespace zc::test;

namespace {
const QString kPython = u"/usr/bin/python3"_s;
const QString kPolkit = u"org.freedesktop.PolicyKit1"_s;
const QString kAction = u"org.zorbel.control.administer"_s;

struct Run {
    int code = -1;
    QString out;
    QString err;
};

// The client's Tick figures, in the order they came.
QList<qint64> ticks(QProcess& client) {
    QList<qint64> out;
    for (const QString& line : output(client).split(u'\n'))
        if (line.startsWith(u"Tick "_s))
            out << line.mid(5).toLongLong();
    return out;
}

QString contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}
} // namespace

class tst_zorbelctl : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void the_command_line_data();
    void the_command_line();
    void sessions_lists_a_counted_session_with_its_minutes_left();
    void accounts_lists_every_account();
    void a_grant_reaches_the_counting_session_at_once();
    void minutes_taken_past_the_warning_warn_at_once_and_once();
    void grants_data();
    void grants();
    void a_grant_racing_the_ticks_neither_loses_nor_doubles_a_minute();
    void grants_at_once_all_count();
    void end_brings_the_time_out_action_data();
    void end_brings_the_time_out_action();
    void who_may_data();
    void who_may();
    void a_message_is_shown_at_the_seat_data();
    void a_message_is_shown_at_the_seat();
    void every_end_of_a_logon_says_why_data();
    void every_end_of_a_logon_says_why();
    void a_request_is_answered_data();
    void a_request_is_answered();
    void what_may_be_asked_data();
    void what_may_be_asked();
    void a_flood_of_requests_is_refused();
    void a_request_ends_with_its_logon();
    void a_request_outlives_a_restart_of_the_service();

private:
    Run ctl(const QStringList& args, const QString& session = {}, bool asNobody = false);
    // A logged-on client of account n in a new session at a new seat.
    std::unique_ptr<QProcess> counting(int n, QString* seat, const QStringList& extra = {});
    int timed(int minutes, const QString& name, const QList<QPair<QString, QString>>& more = {});
    // A logged-on client of a new administrator account in a new session.
    std::unique_ptr<QProcess> administrator();
    // Asks for more time from a client (client.py's "ask"): its line.
    QString ask(QProcess& client, qint64 minutes, const QString& reason);
    void setPolkit(bool yes);
    QDBusMessage polkitMock(const QString& method, const QVariantList& args);

    ServiceFixture f_;
    QProcess polkit_;
    QString program_; // zorbelctl where the user nobody can run it
    int next_ = 1;
};

void tst_zorbelctl::initTestCase() {
    QString why;
    if (!f_.start(&why))
        QSKIP(qPrintable(why));
    QVERIFY2(f_.startService(), qPrintable(f_.journal()));
    polkit_.setProcessChannelMode(QProcess::ForwardedChannels);
    polkit_.start(kPython, {u"-m"_s, u"dbusmock"_s, u"--template"_s, u"polkitd"_s});
    QVERIFY(polkit_.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(
        QDBusConnection::systemBus().interface()->isServiceRegistered(kPolkit).value(), 20000);
    program_ = f_.nobody().copy(qEnvironmentVariable("ZC_BINARY_DIR") + u"/src/ctl/zorbelctl"_s);
    QVERIFY(!program_.isEmpty());
}

void tst_zorbelctl::init() {
    setPolkit(false);
    for (const auto& [name, text] :
         QList<QPair<QString, QString>>{{val::llog, u"1"_s},
                                        {val::lio, u"1"_s},
                                        {val::item, u""_s},
                                        {val::lfile, f_.logsDir() + u"/global.log"_s},
                                        {val::ltmessage, u"0"_s},
                                        {val::cmuser, u"0"_s},
                                        {val::Timeout, u"3"_s}})
        f_.data.setGlobal(name, text);
}

QDBusMessage tst_zorbelctl::polkitMock(const QString& method, const QVariantList& args) {
    QDBusMessage m =
        QDBusMessage::createMethodCall(kPolkit, u"/org/freedesktop/PolicyKit1/Authority"_s,
                                       u"org.freedesktop.DBus.Mock"_s, method);
    m.setArguments(args);
    return QDBusConnection::systemBus().call(m);
}

void tst_zorbelctl::setPolkit(bool yes) {
    const QDBusMessage r =
        polkitMock(u"SetAllowed"_s, {yes ? QStringList{kAction} : QStringList()});
    QVERIFY2(r.type() == QDBusMessage::ReplyMessage, qPrintable(r.errorMessage()));
}

Run tst_zorbelctl::ctl(const QStringList& args, const QString& session, bool asNobody) {
    auto p =
        asNobody ? f_.spawnAsNobody(program_, args, session) : f_.spawn(program_, args, session);
    p->closeWriteChannel();
    p->waitForFinished(60000);
    return {p->exitCode(), QString::fromUtf8(p->readAllStandardOutput()),
            QString::fromUtf8(p->readAllStandardError())};
}

int tst_zorbelctl::timed(int minutes, const QString& name,
                         const QList<QPair<QString, QString>>& more) {
    return f_.addAccount(QList<QPair<QString, QString>>{{val::logid, name},
                                                        {val::Real_name, name.toUpper()},
                                                        {val::timeleft, QString::number(minutes)},
                                                        {val::timelimit, u"60"_s}} +
                         more);
}

std::unique_ptr<QProcess> tst_zorbelctl::counting(int n, QString* seat, const QStringList& extra) {
    const QString session = u"z%1"_s.arg(next_);
    *seat = u"seat%1"_s.arg(next_ + 100);
    ++next_;
    f_.addSession(session, 1000, u"tester"_s, *seat);
    auto client =
        f_.client(QStringList{u"--logon"_s, QString::number(n), u"secret"_s} + extra, session);
    [&] { QTRY_VERIFY2(output(*client).contains(u"logon 0"_s), qPrintable(output(*client))); }();
    return client;
}

void tst_zorbelctl::the_command_line_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("said");
    QTest::newRow("--help") << QStringList{u"--help"_s} << 0 << u"grant ACCOUNT MINUTES"_s;
    QTest::newRow("no command") << QStringList() << 2 << u"no command given"_s;
    QTest::newRow("an unknown command") << QStringList{u"more"_s} << 2 << u"unknown command"_s;
    QTest::newRow("minutes that are no number")
        << QStringList{u"grant"_s, u"ann"_s, u"ten"_s} << 2 << u"whole number"_s;
    QTest::newRow("a grant without minutes")
        << QStringList{u"grant"_s, u"ann"_s} << 2 << u"ACCOUNT MINUTES"_s;
    QTest::newRow("a message without text")
        << QStringList{u"message"_s, u"seat0"_s} << 2 << u"TEXT"_s;
    QTest::newRow("an unknown option")
        << QStringList{u"--fast"_s, u"sessions"_s} << 2 << u"unknown option --fast"_s;
    QTest::newRow("an answer of 0 minutes")
        << QStringList{u"answer"_s, u"3"_s, u"0"_s} << 2 << u"1 or more, or no"_s;
    QTest::newRow("an answer to no number")
        << QStringList{u"answer"_s, u"third"_s, u"no"_s} << 2 << u"REQUEST must be"_s;
    QTest::newRow("an answer to a request that is not open")
        << QStringList{u"answer"_s, u"9999"_s, u"no"_s} << 1
        << u"there is no open request 9999: it was answered, or the logon that asked has "
           u"ended"_s;
    QTest::newRow("a negative number is minutes, not an option")
        << QStringList{u"grant"_s, u"nobody-here"_s, u"-10"_s} << 1
        << u"no account has the logon id \"nobody-here\""_s;
}

void tst_zorbelctl::the_command_line() {
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, said);
    const Run r = ctl(args);
    QCOMPARE(r.code, code);
    QVERIFY2((r.out + r.err).contains(said), qPrintable(r.out + r.err));
    if (code != 0)
        QCOMPARE(r.err.count(u'\n'), code == 2 ? 2 : 1);
}

void tst_zorbelctl::sessions_lists_a_counted_session_with_its_minutes_left() {
    const int n = timed(500, u"sara"_s);
    QString seat;
    auto client = counting(n, &seat);
    QTRY_VERIFY(!ticks(*client).isEmpty());
    const Run table = ctl({u"sessions"_s});
    QCOMPARE(table.code, 0);
    QVERIFY2(table.out.startsWith(u"SEAT"_s), qPrintable(table.out));
    const QString row = table.out.split(u'\n').filter(seat).value(0);
    QVERIFY2(row.contains(QRegularExpression(
                 u"^%1\\s+z\\d+\\s+%2\\s+sara\\s+SARA\\s+4\\d\\d\\s+\\d{4}-\\d\\d-\\d\\d "
                 u"\\d\\d:\\d\\d\\s+yes$"_s.arg(seat)
                     .arg(n))),
             qPrintable(table.out));

    const Run json = ctl({u"--json"_s, u"sessions"_s});
    QCOMPARE(json.code, 0);
    QJsonObject mine;
    for (const QString& line : json.out.split(u'\n', Qt::SkipEmptyParts)) {
        const QJsonObject o = QJsonDocument::fromJson(line.toUtf8()).object();
        QVERIFY2(!o.isEmpty(), qPrintable(line));
        if (o.value(u"seat"_s).toString() == seat)
            mine = o;
    }
    QCOMPARE(mine.value(u"account"_s).toInteger(), n);
    QCOMPARE(mine.value(u"logon_id"_s).toString(), u"sara"_s);
    QCOMPARE(mine.value(u"client"_s).toBool(), true);
    // What it counts now, as the store holds it.
    const qint64 left = mine.value(u"minutes_left"_s).toInteger();
    QVERIFY(left <= 500 && left >= 400);
    QVERIFY(qAbs(left - f_.value(n, val::timeleft).toLongLong()) <= 1);
    kill_and_wait(*client);
}

void tst_zorbelctl::accounts_lists_every_account() {
    const int n = timed(-1, u"ulla"_s, {{val::used, u"1"_s}, {val::lastres, u"2025-01-06"_s}});
    const Run table = ctl({u"accounts"_s});
    QCOMPARE(table.code, 0);
    const QString row = table.out.split(u'\n').filter(u"ulla"_s).value(0);
    QVERIFY2(
        row.contains(QRegularExpression(
            u"^%1\\s+ulla\\s+ULLA\\s+no\\s+Weekly\\s+60\\s+used up\\s+2025-01-06\\s+-$"_s.arg(n))),
        qPrintable(table.out));
    const Run json = ctl({u"--json"_s, u"accounts"_s});
    QCOMPARE(json.code, 0);
    const QStringList lines = json.out.split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), f_.data.store().value(key::ProductKey, val::Number).toInt());
    const QJsonObject o = QJsonDocument::fromJson(lines[n - 1].toUtf8()).object();
    QCOMPARE(o.value(u"account"_s).toInteger(), n);
    QCOMPARE(o.value(u"time_left"_s).toInteger(), -1);
    QCOMPARE(o.value(u"period"_s).toString(), u"Weekly"_s);
    QVERIFY(o.value(u"seat"_s).isNull());
}

void tst_zorbelctl::a_grant_reaches_the_counting_session_at_once() {
    const int n = timed(500, u"gina"_s);
    QString seat;
    auto client = counting(n, &seat);
    const Run r = ctl({u"--json"_s, u"grant"_s, u"gina"_s, u"100"_s});
    QCOMPARE(r.code, 0);
    const QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8()).object();
    const qint64 left = o.value(u"time_left"_s).toInteger();
    QCOMPARE(o.value(u"seat"_s).toString(), seat);
    QVERIFY(left > 500 && left <= 600);
    // The grant's own figure: a tick that took it up would have counted a
    // minute off it first.
    QTRY_VERIFY2(ticks(*client).contains(left), qPrintable(output(*client)));
    QVERIFY(f_.value(n, val::timeleft).toLongLong() >= left - 1);
    kill_and_wait(*client);
}

void tst_zorbelctl::minutes_taken_past_the_warning_warn_at_once_and_once() {
    f_.data.setGlobal(val::ltmessage, u"1"_s);
    f_.data.setGlobal(val::ttout, u"5"_s);
    f_.data.setGlobal(val::lttmessage, u"Five minutes left"_s);
    const int n = timed(500, u"wendy"_s);
    QString seat;
    auto client = counting(n, &seat);
    QTRY_VERIFY(!ticks(*client).isEmpty());
    const qint64 now = ticks(*client).last();
    // Down to about three minutes, past the warning's five.
    const Run r = ctl({u"grant"_s, QString::number(n), QString::number(3 - now)});
    QCOMPARE(r.code, 0);
    QTRY_COMPARE(output(*client).count(u"Warning Five minutes left"_s), 1);
    const Run again = ctl({u"grant"_s, QString::number(n), u"-1"_s});
    QCOMPARE(again.code, 0);
    QTRY_VERIFY(output(*client).contains(u"TimedOut"_s));
    QCOMPARE(output(*client).count(u"Warning Five minutes left"_s), 1);
    kill_and_wait(*client);
}

void tst_zorbelctl::grants_data() {
    QTest::addColumn<QString>("timeleft");
    QTest::addColumn<QString>("minutes");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("said");
    QTest::newRow("an account not in use")
        << u"30"_s << u"15"_s << 0 << u"45"_s << u"45 minutes left; no session counts it"_s;
    QTest::newRow("taking more than it has leaves it used up")
        << u"30"_s << u"-45"_s << 0 << u"-1"_s << u"used up; no session counts it"_s;
    QTest::newRow("a used-up account gets what is given")
        << u"-1"_s << u"20"_s << 0 << u"20"_s << u"20 minutes left"_s;
    QTest::newRow("unlimited time is refused")
        << u"0"_s << u"20"_s << 1 << u"0"_s << u"zorbelctl: the account has unlimited time\n"_s;
}

void tst_zorbelctl::grants() {
    QFETCH(QString, timeleft);
    QFETCH(QString, minutes);
    QFETCH(int, code);
    QFETCH(QString, stored);
    QFETCH(QString, said);
    const QString name = u"g%1"_s.arg(next_++);
    const int n = f_.addAccount({{val::logid, name}, {val::timeleft, timeleft}});
    const Run r = ctl({u"grant"_s, name, minutes});
    QCOMPARE(r.code, code);
    QVERIFY2((r.out + r.err).contains(said), qPrintable(r.out + r.err));
    QCOMPARE(f_.value(n, val::timeleft), stored);
    // An account that is not there: nothing is stored.
    const Run none = ctl({u"grant"_s, u"9999"_s, minutes});
    QCOMPARE(none.code, 1);
    QCOMPARE(none.err, u"zorbelctl: there is no account 9999\n"_s);
}

void tst_zorbelctl::a_grant_racing_the_ticks_neither_loses_nor_doubles_a_minute() {
    const int n = timed(500, u"rita"_s);
    QString seat;
    auto client = counting(n, &seat);
    // Grants of 7 while the session ticks every few hundred milliseconds:
    // each figure the client sees is one less than the one before (a tick)
    // or 7 more (a grant), and the grants are all there.
    const int grants = 12;
    for (int i = 0; i < grants; ++i)
        QCOMPARE(ctl({u"grant"_s, u"rita"_s, u"7"_s}).code, 0);
    QTRY_VERIFY(ticks(*client).count() > grants + 2);
    kill_and_wait(*client);
    const QList<qint64> seen = ticks(*client);
    int up = 0;
    int down = 0;
    qint64 before = 500;
    for (const qint64 t : seen) {
        QVERIFY2(t == before - 1 || t == before + 7,
                 qPrintable(u"%1 after %2"_s.arg(t).arg(before)));
        (t > before ? up : down)++;
        before = t;
    }
    QCOMPARE(up, grants);
    QVERIFY(down > 0);
    // What the store holds is what the client was told last.
    QCOMPARE(f_.value(n, val::timeleft).toLongLong(), seen.last());
    QCOMPARE(seen.last(), 500 + 7 * grants - down);
}

void tst_zorbelctl::grants_at_once_all_count() {
    const int n = f_.addAccount({{val::logid, u"twice"_s}, {val::timeleft, u"10"_s}});
    std::vector<std::unique_ptr<QProcess>> running;
    for (int i = 0; i < 16; ++i)
        running.push_back(f_.spawn(program_, {u"grant"_s, u"twice"_s, i % 2 ? u"3"_s : u"-1"_s}));
    for (auto& p : running) {
        QVERIFY(p->waitForFinished(60000));
        QCOMPARE(p->exitCode(), 0);
    }
    QCOMPARE(f_.value(n, val::timeleft), QString::number(10 + 8 * 3 - 8));
}

void tst_zorbelctl::end_brings_the_time_out_action_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("byAccount");
    QTest::newRow("the logon screen, by seat") << u"3"_s << false;
    QTest::newRow("the end of the desktop session, by account") << u"2"_s << true;
}

void tst_zorbelctl::end_brings_the_time_out_action() {
    QFETCH(QString, action);
    QFETCH(bool, byAccount);
    f_.data.setGlobal(val::Timeout, action);
    const QString name = u"e%1"_s.arg(next_);
    const int n = timed(500, name);
    QString seat;
    auto client = counting(n, &seat, {u"--shown"_s});
    const QString session = u"z%1"_s.arg(next_ - 1);
    const Run r = ctl({u"end"_s, byAccount ? name : seat});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QVERIFY2(r.out.startsWith(
                 u"the session of %1 (account %2) at %3 is ended: "_s.arg(name).arg(n).arg(seat)),
             qPrintable(r.out));
    QTRY_COMPARE(last_line(*client, u"TimedOut"_s), u"TimedOut %1 "_s.arg(action));
    // The account keeps what it had left.
    const qint64 left = f_.value(n, val::timeleft).toLongLong();
    QVERIFY2(left > 400 && left <= 500, qPrintable(f_.value(n, val::timeleft)));
    if (action == u"2")
        QTRY_VERIFY(f_.logindCalls().contains(u"TerminateSession \"%1\""_s.arg(session)));
    // Nothing is left to end: the seat is at the logon screen, or gone.
    const Run again = ctl({u"end"_s, byAccount ? name : seat});
    QCOMPARE(again.code, 1);
    QVERIFY2(again.err.contains(byAccount ? u"is logged on at no seat"_s
                                          : u"nobody is logged on at %1"_s.arg(seat)),
             qPrintable(again.err));
    QCOMPARE(f_.value(n, val::timeleft).toLongLong(), left);
    kill_and_wait(*client);
}

void tst_zorbelctl::who_may_data() {
    QTest::addColumn<QString>("seat"); // "": a remote session without a seat (ssh)
    QTest::addColumn<bool>("remote");
    QTest::addColumn<bool>("administrator"); // an administrator logged on in that session
    QTest::addColumn<bool>("polkit");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("a user at a seat") << u"seat9"_s << false << false << false << false;
    QTest::newRow("a user at a seat whom polkit lets")
        << u"seat9"_s << false << false << true << true;
    QTest::newRow("a session with an administrator's logon")
        << u"seat9"_s << false << true << false << true;
    QTest::newRow("ssh") << u""_s << true << false << false << false;
    QTest::newRow("ssh with polkit's yes") << u""_s << true << false << true << true;
}

void tst_zorbelctl::who_may() {
    QFETCH(QString, seat);
    QFETCH(bool, remote);
    QFETCH(bool, administrator);
    QFETCH(bool, polkit);
    QFETCH(bool, allowed);
    const QString session = u"w%1"_s.arg(next_++);
    f_.addSession(session, 65534, u"nobody"_s, seat, remote ? u"tty"_s : u"x11"_s, remote);
    std::unique_ptr<QProcess> admin;
    if (administrator) {
        const int a = f_.addAccount({{val::logid, session}, {val::rights, u"1"_s}});
        admin = f_.client({u"--logon"_s, QString::number(a), u"secret"_s}, session);
        QTRY_VERIFY(output(*admin).contains(u"logon 0"_s));
    }
    setPolkit(polkit);
    const int n = f_.addAccount({{val::logid, session + u"x"_s}, {val::timeleft, u"10"_s}});
    const Run r = ctl({u"grant"_s, QString::number(n), u"5"_s}, session, true);
    if (allowed) {
        QVERIFY2(r.code == 0, qPrintable(r.err + f_.journal().right(500)));
        QCOMPARE(f_.value(n, val::timeleft), u"15"_s);
    } else {
        QCOMPARE(r.code, 1);
        QCOMPARE(r.err, u"zorbelctl: not allowed\n"_s);
        QCOMPARE(f_.value(n, val::timeleft), u"10"_s);
        QTRY_VERIFY(f_.journal().contains(QRegularExpression(
            u"refused Live.Grant from uid 65534 \\(pid \\d+, session %1\\): not allowed"_s.arg(
                session))));
    }
    // The Session interface still refuses a caller without a seat.
    if (remote) {
        const auto [code, text] =
            f_.gdbusAsNobody(u"org.zorbel.Control1.Session.State"_s, {}, session);
        QVERIFY(code != 0);
        QVERIFY2(text.contains(u"org.zorbel.Control1.Error.NoSession"_s), qPrintable(text));
    }
    if (admin)
        kill_and_wait(*admin);
    f_.removeSession(session);
}

void tst_zorbelctl::a_message_is_shown_at_the_seat_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QString>("said");
    QTest::newRow("a line") << u"The library closes in ten minutes."_s << true
                            << u"the message is shown at "_s;
    QTest::newRow("two lines") << u"Please come\nto the desk."_s << true
                               << u"the message is shown at "_s;
    QTest::newRow("control characters")
        << u"bell \a and \x1b[2J escape"_s << false << u"U+0007, which cannot be shown"_s;
    QTest::newRow("10,000 characters") << QString(10000, u'x') << false
                                       << u"the message has 10000 characters; it may have at "
                                          u"most 500"_s;
}

void tst_zorbelctl::a_message_is_shown_at_the_seat() {
    QFETCH(QString, text);
    QFETCH(bool, shown);
    QFETCH(QString, said);
    const int n = timed(500, u"m%1"_s.arg(next_));
    QString seat;
    auto client = counting(n, &seat);
    const Run r = ctl({u"message"_s, seat, text});
    QCOMPARE(r.code, shown ? 0 : 1);
    QVERIFY2((r.out + r.err).contains(said), qPrintable(r.out + r.err));
    if (shown) {
        QTRY_VERIFY(output(*client).contains(u"Message "_s));
        const QString got = last_line(*client, u"Message "_s).mid(8);
        QCOMPARE(QJsonDocument::fromJson(("[" + got + "]").toUtf8()).array().first().toString(),
                 text);
        // And its line in the global log.
        QTRY_VERIFY(contents(f_.logsDir() + u"/global.log"_s)
                        .contains(u" Message to %1 from root with zorbelctl: \""_s.arg(seat)));
    } else {
        // Nothing reaches the seat.
        QVERIFY(ctl({u"message"_s, seat, u"after"_s}).code == 0);
        QTRY_VERIFY(output(*client).contains(u"Message \"after\""_s));
        QCOMPARE(output(*client).count(u"Message "_s), 1);
    }
    kill_and_wait(*client);
}

void tst_zorbelctl::every_end_of_a_logon_says_why_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("minutes");
    QTest::addColumn<QString>("why");
    QTest::newRow("the time was used up") << u"time"_s << 1 << u"the time was used up"_s;
    QTest::newRow("the user logged off") << u"logoff"_s << 500 << u"the user logged off"_s;
    QTest::newRow("an administrator ended it")
        << u"end"_s << 500 << u"root ended it with zorbelctl"_s;
    QTest::newRow("the client went away") << u"kill"_s << 500 << u"the desktop client went away"_s;
}

void tst_zorbelctl::every_end_of_a_logon_says_why() {
    QFETCH(QString, how);
    QFETCH(int, minutes);
    QFETCH(QString, why);
    const QString name = u"y%1"_s.arg(next_);
    const QString own = f_.logsDir() + u"/%1.log"_s.arg(name);
    const int n =
        timed(minutes, name, {{val::lonoff, u"1"_s}, {val::clogs, u"2"_s}, {val::lname, own}});
    QString seat;
    auto client = counting(n, &seat, {u"--shown"_s});
    if (how == u"logoff") {
        client->write("logoff\n");
        QTRY_VERIFY(output(*client).contains(u"logoff ok"_s));
    } else if (how == u"end") {
        QCOMPARE(ctl({u"end"_s, seat}).code, 0);
    } else if (how == u"kill") {
        // A client that attached once is watched: gone, its session ends.
        kill_and_wait(*client);
    }
    const QString line = u"%1 Session ended (%2): "_s.arg(name, why);
    QTRY_VERIFY2_WITH_TIMEOUT(contents(own).contains(line), qPrintable(contents(own)), 15000);
    const QStringList lines = contents(own).split(u"\r\n"_s, Qt::SkipEmptyParts);
    // The last line of the end; a logoff without a time-out writes none
    // before it.
    QCOMPARE(lines.last(), line);
    if (how == u"time" || how == u"end")
        QCOMPARE(lines.value(lines.size() - 2), u"%1 Logged off: "_s.arg(name));
    QVERIFY(contents(f_.logsDir() + u"/global.log"_s).contains(line));
    kill_and_wait(*client);
}

std::unique_ptr<QProcess> tst_zorbelctl::administrator() {
    const QString session = u"a%1"_s.arg(next_);
    const QString seat = u"seat%1"_s.arg(next_ + 100);
    ++next_;
    f_.addSession(session, 1000, u"tester"_s, seat);
    const int a = f_.addAccount({{val::logid, session}, {val::rights, u"1"_s}});
    auto client = f_.client({u"--logon"_s, QString::number(a), u"secret"_s}, session);
    [&] { QTRY_VERIFY2(output(*client).contains(u"logon 0"_s), qPrintable(output(*client))); }();
    return client;
}

QString tst_zorbelctl::ask(QProcess& client, qint64 minutes, const QString& reason) {
    auto answers = [&client] {
        const QStringList lines = output(client).split(u'\n');
        return std::count_if(lines.cbegin(), lines.cend(),
                             [](const QString& l) { return l.startsWith(u"ask "_s); });
    };
    const qsizetype before = answers();
    client.write(u"ask %1 %2\n"_s.arg(minutes).arg(reason).toUtf8());
    [&] { QTRY_VERIFY2(answers() == before + 1, qPrintable(output(client))); }();
    return last_line(client, u"ask "_s);
}

void tst_zorbelctl::a_request_is_answered_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("given");
    QTest::newRow("some of the minutes") << u"15"_s << 15;
    QTest::newRow("all of them") << u"20"_s << 20;
    QTest::newRow("refused") << u"no"_s << 0;
}

void tst_zorbelctl::a_request_is_answered() {
    QFETCH(QString, answer);
    QFETCH(int, given);
    auto admin = administrator();
    const QString name = u"q%1"_s.arg(next_);
    const QString own = f_.logsDir() + u"/%1.log"_s.arg(name);
    const int n = timed(500, name, {{val::lonoff, u"1"_s}, {val::lname, own}});
    QString seat;
    auto client = counting(n, &seat);
    const QString asked = ask(*client, 20, u"The homework is long"_s);
    QVERIFY2(asked.startsWith(u"ask ok "_s), qPrintable(asked));
    const qint64 request = asked.mid(7).toLongLong();

    // Every administrator hears of it.
    QTRY_COMPARE(last_line(*admin, u"TimeRequested"_s),
                 u"TimeRequested %1 %2 %3 %4 20 \"The homework is long\""_s.arg(request)
                     .arg(seat)
                     .arg(n)
                     .arg(name));
    const Run table = ctl({u"requests"_s});
    QCOMPARE(table.code, 0);
    QVERIFY2(table.out.startsWith(u"REQUEST"_s), qPrintable(table.out));
    QVERIFY2(table.out.contains(QRegularExpression(
                 u"\n%1\\s+%2\\s+%3\\s+%4\\s+20\\s+\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d\\s+The "
                 u"homework is long\n"_s.arg(request)
                     .arg(seat)
                     .arg(n)
                     .arg(name))),
             qPrintable(table.out));
    const Run json = ctl({u"--json"_s, u"requests"_s});
    QCOMPARE(json.code, 0);
    QJsonObject row;
    for (const QString& line : json.out.split(u'\n', Qt::SkipEmptyParts)) {
        const QJsonObject o = QJsonDocument::fromJson(line.toUtf8()).object();
        if (o.value(u"request"_s).toInteger() == request)
            row = o;
    }
    QCOMPARE(row.value(u"account"_s).toInteger(), n);
    QCOMPARE(row.value(u"minutes"_s).toInteger(), 20);
    QCOMPARE(row.value(u"reason"_s).toString(), u"The homework is long"_s);

    const qint64 before = f_.value(n, val::timeleft).toLongLong();
    const Run r = ctl({u"answer"_s, QString::number(request), answer});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QVERIFY2(r.out.startsWith(u"request %1 of %2 (account %3) at %4: %5"_s.arg(request)
                                  .arg(name)
                                  .arg(n)
                                  .arg(seat)
                                  .arg(given ? u"%1 minutes given; "_s.arg(given) : u"refused"_s)),
             qPrintable(r.out));
    // The asking seat hears the answer, and the count follows it at once.
    QTRY_COMPARE(last_line(*client, u"RequestAnswered"_s),
                 u"RequestAnswered %1 20 %2"_s.arg(request).arg(given));
    const qint64 after = f_.value(n, val::timeleft).toLongLong();
    if (given) {
        // Ticks may have counted a minute or two off meanwhile.
        QVERIFY2(after > before + given - 3 && after <= before + given,
                 qPrintable(u"%1 before, %2 after"_s.arg(before).arg(after)));
        QTRY_VERIFY(
            ticks(*client).contains(r.out.section(u"; "_s, 1).section(u' ', 0, 0).toLongLong()));
    } else {
        QVERIFY(after <= before);
    }
    // Answered, it is no longer open.
    QVERIFY(!ctl({u"requests"_s}).out.contains(name));
    QCOMPARE(ctl({u"answer"_s, QString::number(request), u"no"_s}).code, 1);

    // The request and its answer in the account's log, the grant's line
    // between them.
    const QStringList lines = contents(own).split(u"\r\n"_s, Qt::SkipEmptyParts);
    const QString requestLine =
        u"%1 Asked for 20 minutes more at %2 (request %3): \"The homework is long\": "_s.arg(name)
            .arg(seat)
            .arg(request);
    const qsizetype at = lines.indexOf(requestLine);
    QVERIFY2(at >= 0, qPrintable(lines.join(u'\n')));
    if (given) {
        QVERIFY2(lines.value(at + 1).startsWith(
                     u"%1 Given %2 minutes more by root with zorbelctl; "_s.arg(name).arg(given)),
                 qPrintable(lines.join(u'\n')));
        QCOMPARE(lines.value(at + 2),
                 u"%1 Request %2 for 20 minutes answered by root with zorbelctl: %3 minutes "
                 u"given: "_s.arg(name)
                     .arg(request)
                     .arg(given));
    } else {
        QCOMPARE(lines.value(at + 1),
                 u"%1 Request %2 for 20 minutes refused by root with zorbelctl: "_s.arg(name).arg(
                     request));
    }
    kill_and_wait(*client);
    kill_and_wait(*admin);
}

void tst_zorbelctl::what_may_be_asked_data() {
    QTest::addColumn<int>("minutes");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("said"); // empty: asked
    QTest::newRow("one minute, no reason") << 1 << QString() << QString();
    QTest::newRow("a day, a reason of 100 characters") << 1440 << QString(100, u'r') << QString();
    QTest::newRow("no minutes") << 0 << u"why"_s << u"InvalidArgument Ask for 1 to 1440 minutes."_s;
    QTest::newRow("more than a day") << 1441 << QString() << u"Ask for 1 to 1440 minutes."_s;
    QTest::newRow("a reason of 101 characters")
        << 5 << QString(101, u'r') << u"The reason has 101 characters; it may have at most 100."_s;
    QTest::newRow("a control character in the reason")
        << 5 << u"tab\there"_s << u"The reason must be one line of plain text."_s;
}

void tst_zorbelctl::what_may_be_asked() {
    QFETCH(int, minutes);
    QFETCH(QString, reason);
    QFETCH(QString, said);
    const int n = timed(500, u"k%1"_s.arg(next_));
    QString seat;
    auto client = counting(n, &seat);
    const QString line = ask(*client, minutes, reason);
    if (said.isEmpty()) {
        QVERIFY2(line.startsWith(u"ask ok "_s), qPrintable(line));
        const Run listed = ctl({u"--json"_s, u"requests"_s});
        QVERIFY2(listed.out.contains(u"\"reason\":%1"_s.arg(
                     reason.isEmpty() ? u"null"_s : u"\"%1\""_s.arg(reason))),
                 qPrintable(listed.out));
    } else {
        QVERIFY2(line.contains(said), qPrintable(line));
        QVERIFY(!ctl({u"requests"_s}).out.contains(seat));
    }
    kill_and_wait(*client);

    // A session whose time is not counted has nothing to ask for.
    const int unlimited = timed(0, u"u%1"_s.arg(next_));
    auto free = counting(unlimited, &seat);
    QCOMPARE(ask(*free, 10, QString()),
             u"ask error org.zorbel.Control1.Error.Refused Only a session whose time is counted "
             u"can ask for more time."_s);
    kill_and_wait(*free);
}

void tst_zorbelctl::a_flood_of_requests_is_refused() {
    const int n = timed(500, u"f%1"_s.arg(next_));
    QString seat;
    auto client = counting(n, &seat);
    for (int i = 1; i <= 3; ++i) {
        const QString line = ask(*client, 10, u"number %1"_s.arg(i));
        QVERIFY2(line.startsWith(u"ask ok "_s), qPrintable(line));
        // One open at a time.
        QCOMPARE(ask(*client, 10, u"again"_s),
                 u"ask error org.zorbel.Control1.Error.Refused You have asked for more time "
                 u"already. Wait for the answer to that request."_s);
        QCOMPARE(ctl({u"answer"_s, line.mid(7), u"no"_s}).code, 0);
    }
    QCOMPARE(ask(*client, 10, u"a fourth"_s),
             u"ask error org.zorbel.Control1.Error.Refused You have asked for more time 3 times "
             u"since you logged on, and no more requests can be made until your next logon."_s);
    QVERIFY(!ctl({u"requests"_s}).out.contains(seat));
    kill_and_wait(*client);
}

void tst_zorbelctl::a_request_ends_with_its_logon() {
    const QString name = u"o%1"_s.arg(next_);
    const QString own = f_.logsDir() + u"/%1.log"_s.arg(name);
    const int n =
        timed(500, name, {{val::lonoff, u"1"_s}, {val::clogs, u"2"_s}, {val::lname, own}});
    QString seat;
    auto client = counting(n, &seat);
    const QString line = ask(*client, 30, QString());
    QVERIFY2(line.startsWith(u"ask ok "_s), qPrintable(line));
    const QString request = line.mid(7);
    client->write("logoff\n");
    QTRY_VERIFY(output(*client).contains(u"logoff ok"_s));
    QVERIFY(!ctl({u"requests"_s}).out.contains(seat));
    const Run late = ctl({u"answer"_s, request, u"30"_s});
    QCOMPARE(late.code, 1);
    QVERIFY2(late.err.contains(u"there is no open request %1"_s.arg(request)),
             qPrintable(late.err));
    // After the line that says why the logon ended.
    const QStringList lines = contents(own).split(u"\r\n"_s, Qt::SkipEmptyParts);
    QCOMPARE(lines.value(lines.size() - 2),
             u"%1 Session ended (the user logged off): "_s.arg(name));
    QCOMPARE(
        lines.last(),
        u"%1 Request %2 for 30 minutes ended unanswered with the session: "_s.arg(name, request));
    kill_and_wait(*client);
}

void tst_zorbelctl::a_request_outlives_a_restart_of_the_service() {
    const int n = timed(500, u"r%1"_s.arg(next_));
    QString seat;
    const QString session = u"z%1"_s.arg(next_);
    auto client = counting(n, &seat);
    const QString line = ask(*client, 25, u"before the restart"_s);
    QVERIFY2(line.startsWith(u"ask ok "_s), qPrintable(line));
    const QString request = line.mid(7);
    f_.killService();
    kill_and_wait(*client);
    QVERIFY2(f_.startService(), qPrintable(f_.journal()));
    // The program comes back as the session's client.
    auto again = f_.client({}, session);
    QTRY_COMPARE(last_line(*again, u"attached"_s), u"attached 1"_s);
    const Run listed = ctl({u"requests"_s});
    QVERIFY2(listed.out.contains(QRegularExpression(
                 u"\n%1\\s+%2\\s+%3\\s+\\S+\\s+25\\s.*before the restart\n"_s.arg(request, seat)
                     .arg(n))),
             qPrintable(listed.out));
    // Still one open at a time, and the count of the logon goes on.
    QVERIFY2(ask(*again, 5, QString()).contains(u"already"_s), qPrintable(output(*again)));
    const qint64 before = f_.value(n, val::timeleft).toLongLong();
    QCOMPARE(ctl({u"answer"_s, request, u"25"_s}).code, 0);
    QTRY_COMPARE(last_line(*again, u"RequestAnswered"_s),
                 u"RequestAnswered %1 25 25"_s.arg(request));
    QVERIFY(f_.value(n, val::timeleft).toLongLong() > before + 20);
    // A request number is never given twice.
    const QString next = ask(*again, 5, QString());
    QVERIFY2(next.startsWith(u"ask ok "_s), qPrintable(next));
    QVERIFY(next.mid(7).toLongLong() > request.toLongLong());
    kill_and_wait(*again);
}

QTEST_GUILESS_MAIN(tst_zorbelctl)
#include "tst_zorbelctl.moc"
