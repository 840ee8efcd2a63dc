// The machine actions reach logind through the module the program loads for
// them. logind here is a mock on a private bus that this test starts; the
// machine's own system bus is never touched.

#include "modules/module_services.h"
#include "support/private_bus.h"

#include <QDBusMessage>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace zc;

class tst_logind_power : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void actions_data();
    void actions();
    void a_missing_module_does_nothing();

private:
    QString calls() const { return bus_.logindCalls(); }

    test::PrivateBus bus_;
};

void tst_logind_power::initTestCase() {
    QString why;
    if (!test::PrivateBus::available(&why))
        QSKIP(qPrintable(why));
    QVERIFY2(bus_.start(test::PrivateBus::Policy::Open, &why), qPrintable(why));
    // Before the first use of the system bus in this process.
    bus_.useAsSystemBus();

    // With nobody serving logind yet, a request fails and says so.
    ModulePowerService power;
    const Reply<bool> unserved = power.reboot();
    QVERIFY(!unserved);
    QVERIFY2(unserved.error.startsWith(u"logind did not take Reboot"_s),
             qPrintable(unserved.error));

    QVERIFY2(bus_.startLogind(&why), qPrintable(why));
    QVERIFY(!calls().contains(u"Reboot"_s));

    // The session this process runs in, for a log off without XDG_SESSION_ID.
    QVERIFY2(bus_.addSession(u"c7"_s, 1000, u"tester"_s, u"seat0"_s, u"x11"_s, false, true, &why),
             qPrintable(why));
    bus_.setPidSession(QCoreApplication::applicationPid(), u"c7"_s);
}

void tst_logind_power::actions_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<QByteArray>("sessionId");
    QTest::addColumn<QString>("logged");

    QTest::newRow("reboot asks logind to reboot without asking the user")
        << u"reboot"_s << QByteArray() << u"Reboot False"_s;
    QTest::newRow("shut down asks logind to power off")
        << u"powerOff"_s << QByteArray() << u"PowerOff False"_s;
    QTest::newRow("log off ends the session named by XDG_SESSION_ID")
        << u"logOff"_s << QByteArray("c1") << u"TerminateSession \"c1\""_s;
    QTest::newRow("log off without XDG_SESSION_ID ends the session of this process")
        << u"logOff"_s << QByteArray() << u"TerminateSession \"c7\""_s;
}

void tst_logind_power::actions() {
    QFETCH(QString, action);
    QFETCH(QByteArray, sessionId);
    QFETCH(QString, logged);

    if (sessionId.isEmpty())
        qunsetenv("XDG_SESSION_ID");
    else
        qputenv("XDG_SESSION_ID", sessionId);
    ModulePowerService power;
    const qsizetype before = calls().count(logged);
    const Reply<bool> asked = action == u"reboot"     ? power.reboot()
                              : action == u"powerOff" ? power.powerOff()
                                                      : power.logOff();
    QVERIFY2(asked, qPrintable(asked.error));
    QTRY_COMPARE(calls().count(logged), before + 1);
}

void tst_logind_power::a_missing_module_does_nothing() {
    const qsizetype reboots = calls().count(u"Reboot False"_s);
    const qsizetype powerOffs = calls().count(u"PowerOff False"_s);
    ModulePowerService missing("zorbel-no-such-module.so");
    // Each request is refused, naming the module.
    for (const Reply<bool>& asked : {missing.reboot(), missing.logOff()}) {
        QVERIFY(!asked);
        QVERIFY2(asked.error.contains(u"zorbel-no-such-module.so"_s), qPrintable(asked.error));
    }
    // logind answers requests in order: once the next one is logged, the
    // missing module's request would have been too.
    ModulePowerService power;
    power.powerOff();
    QTRY_COMPARE(calls().count(u"PowerOff False"_s), powerOffs + 1);
    QCOMPARE(calls().count(u"Reboot False"_s), reboots);
}

QTEST_GUILESS_MAIN(tst_logind_power)
#include "tst_logind_power.moc"
