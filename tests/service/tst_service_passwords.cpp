// Guessed passwords against zorbel-controld on a private system bus: the
// wrong passwords for one account slow its logons and lock it whichever
// session gives them and whatever else logs on in between, the count and
// the lock outlast a restart of the service, and only root or an
// administrator's session lifts the lock. The guesser is a desktop user
// (nobody) in the session, on a connection of its own that attaches as
// the session's client.
//
// The figures are shortened in the test's controld.conf (two free tries,
// a lock after five), and the first wait by ZORBEL_CONTROLD_WRONG_DELAY_MS.

#include "service_fixture.h"

#include "store/store_values.h"

#include <QFile>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace zc;
using namespace zc::test;

namespace {
const QString kPython = u"/usr/bin/python3"_s;
constexpr int kFirstDelayMs = 200;

// The guesser: attaches, then logs on with each ACCOUNT:PASSWORD given, in
// order, printing for each the result, the ms it took and the minutes a
// lock still holds.
const QString kGuesser =
    u"import sys, time, dbus\n"
    "s = dbus.Interface(dbus.SystemBus().get_object('org.zorbel.Control1', "
    "'/org/zorbel/Control1'), 'org.zorbel.Control1.Session')\n"
    "s.Attach()\n"
    "for a in sys.argv[1:]:\n"
    "    account, password = a.split(':', 1)\n"
    "    t = time.monotonic()\n"
    "    r, _seat, values = s.Logon(dbus.Int64(int(account)), password, timeout=60)\n"
    "    print(int(r), int((time.monotonic() - t) * 1000), values.get('locked_minutes', '-'),\n"
    "          flush=True)\n"_s;

struct Answer {
    int result = -1;
    int ms = 0;
    QString lockedMinutes;
};
} // namespace

class tst_service_passwords : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void guesses_at_one_account_slow_and_lock_it_whatever_else_logs_on();
    void the_count_and_the_lock_outlast_a_restart();
    void numbers_without_an_account_are_not_counted();
    void a_lock_is_lifted_by_root_or_an_administrator_only_data();
    void a_lock_is_lifted_by_root_or_an_administrator_only();

private:
    // The guesser's logons (account:password) from a new session.
    QList<Answer> guess(const QString& session, const QStringList& tries);
    // An account with the password "secret" locked by wrong passwords.
    int lockedAccount(const QString& name);
    // setpriv to nobody, from session: exit code and output.
    QPair<int, QString> asNobody(const QStringList& command, const QString& session);
    QString wrongLine(const QString& session, int account, const QString& name, int inARow) {
        return u"session %1: a wrong password for account %2 (%3), %4 in a row\n"_s.arg(session)
            .arg(account)
            .arg(name)
            .arg(inARow);
    }

    ServiceFixture f_;
    int next_ = 1;
};

void tst_service_passwords::initTestCase() {
    QString why;
    if (!f_.start(&why))
        QSKIP(qPrintable(why));
    QFile config(f_.configFile());
    QVERIFY(config.open(QIODevice::Append));
    config.write("wrong_tries_free=2\nlock_after=5\nlock_window_minutes=15\nlock_minutes=3\n");
    config.close();
    f_.serviceEnv.insert(u"ZORBEL_CONTROLD_WRONG_DELAY_MS"_s, QString::number(kFirstDelayMs));
    QVERIFY2(f_.startService(), qPrintable(f_.journal()));
}

QPair<int, QString> tst_service_passwords::asNobody(const QStringList& command,
                                                    const QString& session) {
    auto p = f_.spawnAsNobody(command.first(), command.mid(1), session);
    p->waitForFinished(90000);
    return {p->exitCode(),
            QString::fromUtf8(p->readAllStandardOutput() + p->readAllStandardError())};
}

QList<Answer> tst_service_passwords::guess(const QString& session, const QStringList& tries) {
    f_.addSession(session);
    const auto [code, text] = asNobody(QStringList{kPython, u"-c"_s, kGuesser} + tries, session);
    QList<Answer> answers;
    for (const QString& line : text.trimmed().split(u'\n')) {
        const QStringList words = line.split(u' ');
        if (words.size() == 3)
            answers.append({words[0].toInt(), words[1].toInt(), words[2]});
    }
    if (code != 0 || answers.size() != tries.size())
        qWarning("the guesser in %s: %s", qPrintable(session), qPrintable(text));
    return answers;
}

int tst_service_passwords::lockedAccount(const QString& name) {
    const int n = f_.addAccount({{val::logid, name}});
    const QString wrong = u"%1:wrong"_s.arg(n);
    const QList<Answer> answers =
        guess(u"lock%1"_s.arg(next_++), {wrong, wrong, wrong, wrong, wrong, u"%1:secret"_s.arg(n)});
    if (answers.size() == 6 && answers.last().result != 6)
        qWarning("account %d is not locked: %d", n, answers.last().result);
    return answers.size() == 6 && answers.last().result == 6 ? n : 0;
}

void tst_service_passwords::guesses_at_one_account_slow_and_lock_it_whatever_else_logs_on() {
    const int boss = f_.addAccount({{val::logid, u"boss"_s}, {val::rights, u"1"_s}});
    // The guesser's own account, used up: its logon proves its password
    // right and costs nothing.
    const int kid = f_.addAccount({{val::logid, u"kid"_s}, {val::timeleft, u"-1"_s}});
    const QString wrong = u"%1:guess"_s.arg(boss);
    const QString own = u"%1:secret"_s.arg(kid);
    const QList<Answer> first = guess(u"g1"_s, {wrong, own, wrong, own, wrong});
    const QList<Answer> second =
        guess(u"g2"_s, {own, wrong, own, wrong, u"%1:secret"_s.arg(boss), own});
    QCOMPARE(first.size(), 5);
    QCOMPARE(second.size(), 6);
    QList<int> results;
    for (const Answer& a : first + second)
        results << a.result;
    QCOMPARE(results, (QList<int>{1, 3, 1, 3, 1, 3, 1, 3, 1, 6, 3}));

    // Counted on across the own account's logons and the two sessions...
    const QString refused =
        u"session g2: account %1 (boss) refused: still locked for 3 minutes\n"_s.arg(boss);
    QTRY_VERIFY(f_.journal().contains(refused));
    const QString journal = f_.journal();
    int inARow = 0;
    for (const QString& session : {u"g1"_s, u"g1"_s, u"g1"_s, u"g2"_s, u"g2"_s}) {
        const QString line = wrongLine(session, boss, u"boss"_s, ++inARow);
        QVERIFY2(journal.contains(line), qPrintable(line + journal.right(3000)));
    }
    // ... each try after the two free ones held back longer: 200, 400 and
    // 800 ms.
    const QList<int> waited{first[4].ms, second[1].ms, second[3].ms};
    for (int i = 0; i < waited.size(); ++i)
        QVERIFY2(waited[i] >= (kFirstDelayMs << i),
                 qPrintable(u"try %1 took %2 ms"_s.arg(i + 3).arg(waited[i])));
    // The fifth locks the account: the right password is refused, with the
    // minutes the lock holds; the own account still logs on.
    QVERIFY(journal.contains(
        u"session g2: account %1 (boss) is locked for 3 minutes: 5 wrong passwords within "
        "15 minutes\n"_s.arg(boss)));
    QCOMPARE(second[4].lockedMinutes, u"3"_s);
    QVERIFY(!journal.contains(u"guess"_s));
}

void tst_service_passwords::the_count_and_the_lock_outlast_a_restart() {
    const int n = f_.addAccount({{val::logid, u"carl"_s}});
    const QString wrong = u"%1:wrong"_s.arg(n);
    QCOMPARE(guess(u"r1"_s, {wrong, wrong, wrong}).size(), 3);
    f_.killService();
    QVERIFY(f_.startService());
    // The fourth waits as the fourth (400 ms), and the fifth locks.
    const QList<Answer> after = guess(u"r2"_s, {wrong, wrong});
    QCOMPARE(after.size(), 2);
    QVERIFY2(after[0].ms >= 2 * kFirstDelayMs, qPrintable(QString::number(after[0].ms)));
    QTRY_VERIFY(f_.journal().contains(u"session r2: account %1 (carl) is locked"_s.arg(n)));
    QVERIFY2(f_.journal().contains(wrongLine(u"r2"_s, n, u"carl"_s, 4)),
             qPrintable(f_.journal().right(2000)));
    f_.killService();
    QVERIFY(f_.startService());
    const QList<Answer> locked = guess(u"r3"_s, {u"%1:secret"_s.arg(n)});
    QCOMPARE(locked.size(), 1);
    QCOMPARE(locked[0].result, 6);
}

void tst_service_passwords::numbers_without_an_account_are_not_counted() {
    // Else every number tried would make a record of its own.
    const QList<Answer> answers = guess(u"none1"_s, QStringList(6, u"99999:x"_s));
    QCOMPARE(answers.size(), 6);
    for (const Answer& a : answers)
        QCOMPARE(a.result, 1);
    QTRY_VERIFY(f_.journal().contains(u"session none1: its client"_s));
    QVERIFY(!f_.journal().contains(u"for account 99999"_s));
    QFile state(f_.stateDir() + u"/wrong_passwords.json"_s);
    QVERIFY(state.open(QIODevice::ReadOnly));
    QVERIFY(!state.readAll().contains("99999"));
}

void tst_service_passwords::a_lock_is_lifted_by_root_or_an_administrator_only_data() {
    QTest::addColumn<QString>("who"); // root, admin (nobody in a session with one), nobody
    QTest::addColumn<bool>("lifted");
    QTest::newRow("root") << u"root"_s << true;
    QTest::newRow("a session with an administrator logged on") << u"admin"_s << true;
    QTest::newRow("a desktop user") << u"nobody"_s << false;
    QTest::newRow("a desktop user while an administrator is logged on elsewhere")
        << u"elsewhere"_s << false;
}

void tst_service_passwords::a_lock_is_lifted_by_root_or_an_administrator_only() {
    QFETCH(QString, who);
    QFETCH(bool, lifted);
    const int n = lockedAccount(u"locked%1"_s.arg(next_));
    QVERIFY(n > 0);
    QString answer;
    const QString session = u"lift%1"_s.arg(next_++);
    f_.addSession(session);
    std::unique_ptr<QProcess> admin;
    if (who == u"admin" || who == u"elsewhere") {
        const int a = f_.addAccount({{val::logid, u"admin%1"_s.arg(n)}, {val::rights, u"1"_s}});
        const QString adminSession = who == u"admin" ? session : u"other%1"_s.arg(n);
        if (adminSession != session)
            f_.addSession(adminSession);
        admin = f_.client({u"--logon"_s, QString::number(a), u"secret"_s}, adminSession);
        QByteArray said;
        QTRY_VERIFY((said += admin->readAllStandardOutput()).contains("logon 0"));
    }
    if (who == u"root") {
        const QDBusMessage r =
            f_.call(u"org.zorbel.Control1.Accounts"_s, u"LiftLock"_s, {qlonglong(n)});
        answer = r.type() == QDBusMessage::ReplyMessage ? r.arguments().value(0).toString()
                                                        : r.errorName();
    } else {
        answer =
            asNobody({u"gdbus"_s, u"call"_s, u"--system"_s, u"--dest"_s, u"org.zorbel.Control1"_s,
                      u"--object-path"_s, u"/org/zorbel/Control1"_s, u"--method"_s,
                      u"org.zorbel.Control1.Accounts.LiftLock"_s, QString::number(n)},
                     session)
                .second;
    }
    if (admin) {
        admin->kill();
        admin->waitForFinished();
    }
    if (lifted) {
        QVERIFY2(answer.contains(u"true"_s), qPrintable(answer));
        QTRY_VERIFY(f_.journal().contains(u"the lock of account %1 (locked"_s.arg(n)));
    } else {
        QVERIFY2(answer.contains(u"org.zorbel.Control1.Error.NotAdministrator"_s),
                 qPrintable(answer));
        QTRY_VERIFY(f_.journal().contains(u"refused Accounts.LiftLock from uid 65534"_s));
    }
    // The right password logs on once the lock is lifted (after the wait of
    // its wrong passwords in a row), and only then.
    const QList<Answer> after = guess(u"after%1"_s.arg(n), {u"%1:secret"_s.arg(n)});
    QCOMPARE(after.size(), 1);
    QCOMPARE(after[0].result, lifted ? 0 : 6);
}

QTEST_GUILESS_MAIN(tst_service_passwords)
#include "tst_service_passwords.moc"
