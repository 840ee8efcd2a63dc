// The machine actions reach logind through the module the program loads for
// them. logind here is a mock on a private bus that this test starts; the
// machine's own system bus is never touched.

#include "modules/module_services.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace zc;

namespace {
const QString kPython = u"/usr/bin/python3"_s;
}

class tst_logind_power : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void actions_data();
    void actions();
    void a_missing_module_does_nothing();

private:
    QString calls() const {
        QFile f(log_);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    QDBusMessage mock(const QString& method, const QVariantList& args) {
        QDBusMessage m = QDBusMessage::createMethodCall(u"org.freedesktop.login1"_s,
                                                        u"/org/freedesktop/login1"_s,
                                                        u"org.freedesktop.DBus.Mock"_s, method);
        m.setArguments(args);
        return QDBusConnection::systemBus().call(m);
    }

    QTemporaryDir dir_;
    QString log_;
    QProcess bus_;
    QProcess logind_;
};

void tst_logind_power::initTestCase() {
    if (QStandardPaths::findExecutable(u"dbus-daemon"_s).isEmpty() ||
        QProcess::execute(kPython, {u"-c"_s, u"import dbusmock"_s}) != 0)
        QSKIP("dbus-daemon or python3-dbusmock is not installed");

    bus_.start(u"dbus-daemon"_s, {u"--session"_s, u"--nofork"_s, u"--print-address=1"_s});
    QVERIFY(bus_.waitForStarted());
    QTRY_VERIFY(bus_.canReadLine());
    const QByteArray address = bus_.readLine().trimmed();
    QVERIFY(!address.isEmpty());
    // Before the first use of the system bus in this process.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", address);

    // With nobody serving logind yet, a request fails and says so.
    ModulePowerService power;
    const Reply<bool> unserved = power.reboot();
    QVERIFY(!unserved);
    QVERIFY2(unserved.error.startsWith(u"logind did not take Reboot"_s),
             qPrintable(unserved.error));

    log_ = dir_.filePath(u"calls.log"_s);
    logind_.setProcessChannelMode(QProcess::ForwardedChannels);
    logind_.start(kPython, {u"-m"_s, u"dbusmock"_s, u"--template"_s, u"logind"_s, u"-l"_s, log_});
    QVERIFY(logind_.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(
        QDBusConnection::systemBus().interface()->isServiceRegistered(u"org.freedesktop.login1"_s),
        20000);
    QVERIFY(!calls().contains(u"Reboot"_s));

    // The session this process runs in, for a log off without XDG_SESSION_ID.
    QCOMPARE(mock(u"AddSession"_s, {u"c7"_s, u"seat0"_s, 1000u, u"tester"_s, true}).type(),
             QDBusMessage::ReplyMessage);
    QCOMPARE(mock(u"AddMethod"_s, {u"org.freedesktop.login1.Manager"_s, u"GetSessionByPID"_s,
                                   u"u"_s, u"o"_s, u"ret = '/org/freedesktop/login1/session/c7'"_s})
                 .type(),
             QDBusMessage::ReplyMessage);
}

void tst_logind_power::cleanupTestCase() {
    for (QProcess* p : {&logind_, &bus_}) {
        if (p->state() != QProcess::NotRunning) {
            p->terminate();
            p->waitForFinished(5000);
        }
    }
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
