// The logon screen and the countdown on a store that seats share, on the
// tests' PostgreSQL server: another seat plays its part through the
// leases table of its own connection.
#include "session_fixture.h"
#include "storage/pg_store.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace zc;
using namespace zc::test;

namespace {

struct SeatFixture : SessionFixture {
    SeatFixture()
        : SessionFixture(Backend::Postgres) {
        fake.app.seat = u"room/B"_s;
        fake.writeFirstRunValues();
        fake.setGlobal(val::Timeout, u"2"_s);
        fake.addAccount();
        auto opened = PgStoreBackend::open(fake.temp.path, fake.temp.dir.path());
        other = std::move(opened.store);
    }
    // The server refuses new connections to the database and ends this
    // seat's: the store cannot be reached, as for a server that is down.
    void cutOff(bool off) {
        PgConnection admin(u"postgres"_s);
        const QByteArray name = fake.temp.database->name().toLatin1();
        admin.exec(
            QByteArray("ALTER DATABASE " + name + " ALLOW_CONNECTIONS " + (off ? "false" : "true"))
                .constData());
        if (off)
            admin.exec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity"
                       " WHERE datname = $1 AND pid <> pg_backend_pid()",
                       {name});
    }
    std::unique_ptr<PgStoreBackend> other; // another seat's connection
};

} // namespace

class tst_seat_logon : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void refusedLogon_data();
    void refusedLogon();
    void sessionEndsWithTheLease_data();
    void sessionEndsWithTheLease();
};

void tst_seat_logon::init() {
    if (test_pg_host().isEmpty())
        QSKIP("no PostgreSQL server for the tests");
}

void tst_seat_logon::refusedLogon_data() {
    QTest::addColumn<QString>("other"); // what the rest of the room does first
    QTest::addColumn<QString>("message");
    QTest::newRow("the account in use at another seat")
        << u"take"_s
        << u"The account fred is in use at the seat room/A. Log off there first, or ask an "
           u"administrator to end the session there."_s;
    QTest::newRow("the server out of reach")
        << u"cut"_s << u"Nobody can log on just now: the store database "_s;
}

void tst_seat_logon::refusedLogon() {
    QFETCH(QString, other);
    QFETCH(QString, message);
    SeatFixture f;
    // The logon screen lists the accounts before the rest happens.
    frmlogon form(f.session);
    QCOMPARE(form.cbo_Username->count(), 1);
    if (other == u"take")
        QVERIFY(f.other->take(1, u"room/A"_s, 600, 0).number > 0);
    else
        f.cutOff(true);
    form.cbo_Username->setCurrentIndex(0);
    form.txt_password->setText(u"secret"_s);
    form.cmd_ok_Click();
    QVERIFY(form.result() != QDialog::Accepted);
    QCOMPARE(f.fake.messages.shown.size(), 1);
    QVERIFY2(f.fake.messages.shown[0].text.startsWith(message),
             qPrintable(f.fake.messages.shown[0].text));
    QCOMPARE(f.fake.messages.shown[0].caption, u"Zorbel Control"_s);
    QVERIFY(!f.counting());
    QCOMPARE(f.fake.app.session.lease, 0);
    if (other == u"cut")
        f.cutOff(false);
}

void tst_seat_logon::sessionEndsWithTheLease_data() {
    QTest::addColumn<QString>("cause");
    QTest::addColumn<int>("ticks");      // ticks until the time-out action
    QTest::addColumn<QString>("stored"); // the time left once the server is back
    QTest::newRow("an administrator ended the lease: nothing more is written")
        << u"end"_s << 1 << u"29"_s;
    QTest::newRow("the server away longer than the grace: the kept count written later")
        << u"cut"_s << 3 << u"26"_s;
}

void tst_seat_logon::sessionEndsWithTheLease() {
    QFETCH(QString, cause);
    QFETCH(int, ticks);
    QFETCH(QString, stored);
    SeatFixture f;
    QVERIFY(f.logOn(1));
    QVERIFY(f.fake.app.session.lease > 0);
    QVERIFY(f.engine().seat().renewal().isActive());
    f.fake.clock.advance(65);
    f.tick();
    QCOMPARE(f.fake.value(1, val::timeleft), u"29"_s);
    if (cause == u"end")
        QVERIFY(f.other->end(1, f.fake.app.session.lease));
    else
        f.cutOff(true);
    for (int tick = 1; tick <= ticks; ++tick) {
        QVERIFY2(f.fake.power.calls.isEmpty(), qPrintable(u"tick %1"_s.arg(tick)));
        f.fake.clock.advance(65);
        f.tick();
    }
    // The time-out action of the store, read at the logon when the store
    // cannot be read now.
    QCOMPARE(f.fake.power.calls, QStringList{u"logOff"_s});
    QVERIFY(!f.counting());
    if (cause == u"cut") {
        f.cutOff(false);
        f.engine().seat().renewal_Timer();
    }
    QCOMPARE(f.fake.value(1, val::timeleft), stored);
    QVERIFY(!f.other->holder(1));
}

QTEST_MAIN(tst_seat_logon)
#include "tst_seat_logon.moc"
