// The client's calls as they travel on the bus, against a stand-in for a
// service from before an upgrade (fake_control_service) on a private bus:
// a logon with its targeted Tick still goes through; the administration's
// calls, which that service does not know, say that the program must be
// restarted, and the seat stays locked.

#include "remote/bus_calls.h"
#include "remote/remote_administration.h"
#include "session/frmlogon.h"
#include "session/session_control.h"
#include "shell/frmmain.h"
#include "support/private_bus.h"
#include "support/test_store.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;
using namespace zc;

class TestBusCalls : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void a_logon_and_its_tick();
    void calls_the_service_does_not_know_ask_for_a_restart();
    void the_seat_stays_locked_until_the_program_is_restarted();

private:
    test::PrivateBus daemon_;
    QProcess service_;
    QDBusConnection bus_{QString()};
};

void TestBusCalls::initTestCase() {
    QString why;
    QVERIFY2(daemon_.start(test::PrivateBus::Policy::Open, &why), qPrintable(why));
    const QString address = daemon_.address();
    service_.start(QCoreApplication::applicationDirPath() + u"/fake_control_service"_s, {address});
    QVERIFY(service_.waitForReadyRead(10000));
    QCOMPARE(service_.readLine().trimmed(), "ready");
    bus_ = QDBusConnection::connectToBus(address, u"client"_s);
    QVERIFY(bus_.isConnected());
}

void TestBusCalls::cleanupTestCase() {
    QDBusConnection::disconnectFromBus(u"client"_s);
    service_.kill();
    service_.waitForFinished();
}

void TestBusCalls::a_logon_and_its_tick() {
    const auto session = make_bus_session(bus_);
    QSignalSpy ticks(session.get(), &RemoteSession::tick);
    const Reply<RemoteSession::Logon> wrong = session->logon(1, u"guess"_s);
    QVERIFY(wrong);
    QCOMPARE(wrong.value->result, 1);
    const Reply<RemoteSession::Logon> right = session->logon(1, u"secret"_s);
    QVERIFY(right);
    QCOMPARE(right.value->result, 0);
    QCOMPARE(right.value->values.value(u"countdown"_s), u"30"_s);
    QTRY_COMPARE(ticks.size(), 2);
    QCOMPARE(ticks.last().first().toLongLong(), 29);
    // A method the stand-in refuses: the error's sentence.
    const Reply<bool> detached = session->detach();
    QVERIFY(!detached);
    QCOMPARE(detached.error, u"an administrator's rights are needed for this"_s);
}

void TestBusCalls::calls_the_service_does_not_know_ask_for_a_restart() {
    const auto calls = make_bus_calls(bus_);
    RemoteAdministration admin(*calls);
    const QString restart = u"Restart Zorbel Control"_s;
    const Reply<qint64> count = admin.count();
    QVERIFY(!count);
    QVERIFY2(count.error.contains(restart), qPrintable(count.error));
    const Reply<QList<StoredText>> ids = admin.logonIds();
    QVERIFY(!ids);
    QVERIFY2(ids.error.contains(restart), qPrintable(ids.error));
    // A change it does not know was not made: that is known, not guessed.
    const Reply<bool> applied = admin.applySettings(new_change_id(), {{val::muser, u"hello"_s}});
    QVERIFY(!applied);
    QVERIFY(!applied.unknown);
    QVERIFY2(applied.error.contains(restart), qPrintable(applied.error));
    const Reply<bool> checked = admin.verifyPassword(1, u"secret"_s);
    QVERIFY(!checked);
    QVERIFY2(checked.error.contains(restart), qPrintable(checked.error));
}

void TestBusCalls::the_seat_stays_locked_until_the_program_is_restarted() {
    test::FakeApp fake;
    fake.addAccount();
    const auto calls = make_bus_calls(bus_);
    RemoteAdministration admin(*calls);
    fake.app.services.admin = &admin;
    // The start does not take the accounts for none: nobody becomes an
    // administrator.
    frmmain window(fake.app);
    QVERIFY(window.check_first());
    QVERIFY(!fake.app.isAdministrator());
    // The logon screen lists nobody, says why, and holds the keyboard.
    bool shown = false;
    QTimer::singleShot(0, [&] {
        auto* form = qobject_cast<frmlogon*>(QApplication::activeModalWidget());
        QVERIFY2(form, "no logon screen came up");
        QCOMPARE(form->cbo_Username->count(), 0);
        QVERIFY2(form->lbl_status->isVisible() &&
                     form->lbl_status->text().contains(u"Restart Zorbel Control"_s),
                 qPrintable(form->lbl_status->text()));
        QVERIFY(fake.keyLock.locked);
        shown = true;
        form->close();
    });
    QVERIFY(!window.session().show_logon());
    QVERIFY(shown);
}

QTEST_MAIN(TestBusCalls)
#include "tst_bus_calls.moc"
