// The wrong passwords of each account: the waits they bring, the lock, what
// starts the count again, the figures of controld.conf, and the state file
// that keeps them over a restart. The clock is the test's.

#include "service/options.h"
#include "service/wrong_passwords.h"
#include "support/fakes.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using namespace zc;

namespace {
constexpr qint64 kMinute = 60;

// The guard over a state folder of its own, and the clock it reads.
struct Guard {
    explicit Guard(const PasswordLimits& limits = {})
        : limits(limits) {
        restart();
    }
    // A new object on the same state folder, as after a restart.
    void restart() { guard = std::make_unique<WrongPasswords>(dir.path(), clock, limits); }
    // n wrong passwords for account, one every `every` seconds.
    void wrong(qint64 account, int n, qint64 every = 1) {
        for (int i = 0; i < n; ++i) {
            if (i > 0)
                clock.advance(every);
            guard->wrong(account);
        }
    }
    WrongPasswords* operator->() { return guard.get(); }

    QTemporaryDir dir;
    FakeClock clock;
    PasswordLimits limits;
    std::unique_ptr<WrongPasswords> guard;
};
} // namespace

class tst_wrong_passwords : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void the_wait_grows_with_the_wrong_passwords_in_a_row_data();
    void the_wait_grows_with_the_wrong_passwords_in_a_row();
    void only_the_right_password_of_the_account_starts_again_data();
    void only_the_right_password_of_the_account_starts_again();
    void wrong_passwords_within_the_window_lock_the_account_data();
    void wrong_passwords_within_the_window_lock_the_account();
    void the_lock_holds_against_the_right_password_until_it_runs_out();
    void a_lift_ends_the_lock_and_keeps_the_count();
    void a_clock_set_back_holds_a_lock_no_longer_than_its_length();
    void sixty_guesses_take_an_hour_and_a_quarter_whatever_else_logs_on();
    void the_figures_come_from_the_configuration_data();
    void the_figures_come_from_the_configuration();
    void the_counts_and_the_lock_outlast_a_restart();
    void an_unreadable_state_file_is_kept_aside();
};

void tst_wrong_passwords::the_wait_grows_with_the_wrong_passwords_in_a_row_data() {
    QTest::addColumn<int>("freeTries");
    QTest::addColumn<int>("wrong");
    QTest::addColumn<int>("delayMs");
    QTest::newRow("none yet") << 5 << 0 << 0;
    QTest::newRow("the fifth is the last free one") << 5 << 4 << 0;
    QTest::newRow("after five: 1 s") << 5 << 5 << 1000;
    QTest::newRow("after six: 2 s") << 5 << 6 << 2000;
    QTest::newRow("after nine: 16 s") << 5 << 9 << 16000;
    QTest::newRow("after ten: at most 30 s") << 5 << 10 << 30000;
    QTest::newRow("after forty: still 30 s") << 5 << 40 << 30000;
    QTest::newRow("two free tries") << 2 << 2 << 1000;
}

void tst_wrong_passwords::the_wait_grows_with_the_wrong_passwords_in_a_row() {
    QFETCH(int, freeTries);
    QFETCH(int, wrong);
    QFETCH(int, delayMs);
    PasswordLimits limits;
    limits.freeTries = freeTries;
    Guard g(limits);
    // Two minutes apart: never ten within the window, never locked.
    g.wrong(1, wrong, 2 * kMinute);
    QCOMPARE(g->locked_minutes(1), 0);
    QCOMPARE(g->delay_ms(1), delayMs);
}

void tst_wrong_passwords::only_the_right_password_of_the_account_starts_again_data() {
    QTest::addColumn<QString>("between");
    QTest::addColumn<int>("delayMs");
    QTest::newRow("the right password of another account") << u"right 3"_s << 4000;
    QTest::newRow("wrong passwords for another account") << u"wrong 3"_s << 4000;
    QTest::newRow("another account's lock lifted") << u"lift 2"_s << 4000;
    QTest::newRow("a restart") << u"restart"_s << 4000;
    QTest::newRow("the right password of the account") << u"right 1"_s << 0;
}

void tst_wrong_passwords::only_the_right_password_of_the_account_starts_again() {
    QFETCH(QString, between);
    QFETCH(int, delayMs);
    Guard g;
    g.wrong(1, 7);
    g.wrong(2, 10);
    g.wrong(3, 2);
    QVERIFY(g->locked_minutes(2) > 0);
    const qint64 other = between.section(u' ', 1).toLongLong();
    if (between.startsWith(u"right"))
        g->right(other);
    else if (between.startsWith(u"wrong"))
        g.wrong(other, 3);
    else if (between.startsWith(u"lift"))
        QVERIFY(g->lift(other));
    else
        g.restart();
    QCOMPARE(g->delay_ms(1), delayMs);
    QCOMPARE(g->wrong(1).inARow, delayMs == 0 ? 1 : 8);
}

void tst_wrong_passwords::wrong_passwords_within_the_window_lock_the_account_data() {
    QTest::addColumn<int>("lockAfter");
    QTest::addColumn<int>("windowMinutes");
    QTest::addColumn<int>("lockMinutes");
    QTest::addColumn<int>("tries");
    QTest::addColumn<qint64>("every"); // seconds
    QTest::addColumn<bool>("locked");
    QTest::newRow("ten in quick succession") << 10 << 15 << 10 << 10 << qint64(1) << true;
    QTest::newRow("nine") << 10 << 15 << 10 << 9 << qint64(1) << false;
    QTest::newRow("ten spread over the window exactly")
        << 10 << 15 << 10 << 10 << qint64(100) << true;
    QTest::newRow("ten spread a little wider") << 10 << 15 << 10 << 10 << qint64(101) << false;
    QTest::newRow("many, each out of the others' window")
        << 10 << 15 << 10 << 40 << qint64(2 * kMinute) << false;
    QTest::newRow("the configuration's figures") << 3 << 5 << 2 << 3 << qint64(2 * kMinute) << true;
}

void tst_wrong_passwords::wrong_passwords_within_the_window_lock_the_account() {
    QFETCH(int, lockAfter);
    QFETCH(int, windowMinutes);
    QFETCH(int, lockMinutes);
    QFETCH(int, tries);
    QFETCH(qint64, every);
    QFETCH(bool, locked);
    Guard g(PasswordLimits{5, lockAfter, windowMinutes, lockMinutes});
    g.wrong(1, tries - 1, every);
    g.clock.advance(every);
    const WrongPasswords::Counted last = g->wrong(1);
    QCOMPARE(last.locked, locked);
    QCOMPARE(last.inARow, tries);
    QCOMPARE(g->locked_minutes(1), locked ? lockMinutes : 0);
    if (!locked)
        return;
    // Refused at once while it holds.
    QCOMPARE(g->delay_ms(1), 0);
    g.clock.advance(lockMinutes * kMinute - 1);
    QCOMPARE(g->locked_minutes(1), 1);
    g.clock.advance(1);
    QCOMPARE(g->locked_minutes(1), 0);
    // The tries that locked it have had their effect: the next lock takes
    // as many again.
    g.wrong(1, lockAfter - 1);
    QCOMPARE(g->locked_minutes(1), 0);
    QVERIFY(g->wrong(1).locked);
}

void tst_wrong_passwords::the_lock_holds_against_the_right_password_until_it_runs_out() {
    Guard g;
    g.wrong(1, 10);
    QCOMPARE(g->locked_minutes(1), 10);
    // Neither a right nor a wrong password counts while it holds.
    g->right(1);
    QCOMPARE(g->wrong(1).inARow, 10);
    g.clock.advance(10 * kMinute);
    QCOMPARE(g->locked_minutes(1), 0);
    QCOMPARE(g->delay_ms(1), 30000);
    g->right(1);
    QCOMPARE(g->delay_ms(1), 0);
}

void tst_wrong_passwords::a_lift_ends_the_lock_and_keeps_the_count() {
    Guard g;
    g.wrong(1, 6);
    QVERIFY(!g->lift(1));
    QVERIFY(!g->lift(3));
    g.wrong(1, 4);
    QCOMPARE(g->locked_minutes(1), 10);
    QVERIFY(g->lift(1));
    QCOMPARE(g->locked_minutes(1), 0);
    QCOMPARE(g->delay_ms(1), 30000);
    QVERIFY(!g->lift(1));
    // The window starts again too.
    g.wrong(1, 9);
    QCOMPARE(g->locked_minutes(1), 0);
}

void tst_wrong_passwords::a_clock_set_back_holds_a_lock_no_longer_than_its_length() {
    Guard g;
    g.wrong(1, 10);
    g.clock.advance(4 * kMinute);
    QCOMPARE(g->locked_minutes(1), 6);
    g.clock.advance(-3 * 60 * kMinute);
    QCOMPARE(g->locked_minutes(1), 10);
    g.clock.advance(10 * kMinute);
    QCOMPARE(g->locked_minutes(1), 0);
    // Tries "from the future" count as made now.
    g.wrong(2, 5);
    g.clock.advance(-60 * kMinute);
    g.wrong(2, 4);
    QCOMPARE(g->locked_minutes(2), 0);
    QVERIFY(g->wrong(2).locked);
}

void tst_wrong_passwords::sixty_guesses_take_an_hour_and_a_quarter_whatever_else_logs_on() {
    // The guesser as fast as the rules let it: each try the moment its wait
    // is over, or the lock has run out; before each, its own account logs
    // on and another account gives a wrong password, and now and then the
    // service restarts.
    Guard g;
    const QDateTime start = g.clock.now();
    for (int i = 1; i <= 60; ++i) {
        while (g->locked_minutes(1) > 0)
            g.clock.advance(1);
        g.clock.advance(g->delay_ms(1) / 1000);
        g->right(2);
        g->wrong(3);
        if (i % 7 == 0)
            g.restart();
        g->wrong(1);
    }
    // 1 + 2 + 4 + 8 + 16 s up to the tenth, which locks for 10 minutes;
    // then 30 s before each try, and a lock after every tenth: four more
    // before the sixtieth. 4531 s.
    QCOMPARE(start.secsTo(g.clock.now()),
             31 + 10 * kMinute + 4 * (10 * 30 + 10 * kMinute) + 10 * 30);
}

void tst_wrong_passwords::the_figures_come_from_the_configuration_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QList<int>>("figures");   // free, lock after, window, lock
    QTest::addColumn<QStringList>("problems"); // the keys named
    const QList<int> defaults{5, 10, 15, 10};
    QTest::newRow("none given") << QByteArray("[control]\naccounts=shared\n") << defaults
                                << QStringList();
    QTest::newRow("each given")
        << QByteArray("[control]\nwrong_tries_free=3\nlock_after=6\nlock_window_minutes=30\n"
                      "lock_minutes=60\n")
        << QList<int>{3, 6, 30, 60} << QStringList();
    QTest::newRow("spaces around a figure")
        << QByteArray("[control]\nlock_after = 4 \n") << QList<int>{5, 4, 15, 10} << QStringList();
    QTest::newRow("no number, out of range, a list")
        << QByteArray("[control]\nwrong_tries_free=five\nlock_after=0\nlock_window_minutes=1,2\n"
                      "lock_minutes=-3\n")
        << defaults
        << QStringList{u"wrong_tries_free=five"_s, u"lock_after=0"_s, u"lock_window_minutes=1,2"_s,
                       u"lock_minutes=-3"_s};
    QFile packaged(qEnvironmentVariable("ZC_SOURCE_DIR") + u"/packaging/controld.conf"_s);
    QVERIFY(packaged.open(QIODevice::ReadOnly));
    QTest::newRow("the packaged file") << packaged.readAll() << defaults << QStringList();
    QTest::newRow("a lock longer than a week") << QByteArray("[control]\nlock_minutes=10081\n")
                                               << defaults << QStringList{u"lock_minutes=10081"_s};
}

void tst_wrong_passwords::the_figures_come_from_the_configuration() {
    QFETCH(QByteArray, file);
    QFETCH(QList<int>, figures);
    QFETCH(QStringList, problems);
    QTemporaryDir dir;
    QFile f(dir.filePath(u"controld.conf"_s));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(file);
    f.close();
    QStringList said;
    const PasswordLimits l = password_limits(f.fileName(), &said);
    QCOMPARE((QList<int>{l.freeTries, l.lockAfter, l.lockWindowMinutes, l.lockMinutes}), figures);
    QCOMPARE(said.size(), problems.size());
    for (int i = 0; i < said.size(); ++i) {
        QVERIFY2(said[i].contains(problems[i]), qPrintable(said[i]));
        // Where, and what is used instead.
        QVERIFY2(said[i].startsWith(f.fileName()), qPrintable(said[i]));
        QVERIFY2(said[i].contains(u" is used"_s), qPrintable(said[i]));
    }
    said.clear();
    password_limits(dir.filePath(u"missing.conf"_s), &said);
    QVERIFY(said.isEmpty());
}

void tst_wrong_passwords::the_counts_and_the_lock_outlast_a_restart() {
    Guard g;
    g.wrong(1, 6);
    g.wrong(2, 10);
    g.wrong(3, 4);
    g->right(3);
    g.clock.advance(3 * kMinute);
    g.restart();
    QCOMPARE(g->delay_ms(1), 2000);
    QCOMPARE(g->locked_minutes(2), 7);
    QCOMPARE(g->wrong(3).inARow, 1);
    // The window's tries too: four more lock account 1 (ten within 15 minutes).
    g.restart();
    g.wrong(1, 3);
    QCOMPARE(g->locked_minutes(1), 0);
    QVERIFY(g->wrong(1).locked);
    QFileInfo file(g->path());
    QCOMPARE(file.permissions() &
                 (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
             QFile::Permissions());
}

void tst_wrong_passwords::an_unreadable_state_file_is_kept_aside() {
    Guard g;
    QFile f(g->path());
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("{\"accounts\": {\"1\": ");
    f.close();
    g.restart();
    QFile kept(g->path() + u".bad"_s);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("{\"accounts\": {\"1\": "));
    // Counting goes on in a file of its own.
    g.wrong(1, 6);
    g.restart();
    QCOMPARE(g->delay_ms(1), 2000);
}

QTEST_GUILESS_MAIN(tst_wrong_passwords)
#include "tst_wrong_passwords.moc"
