// The service's calls as they travel on the bus: every Store method and a
// logon with its targeted Tick, against a stand-in service
// (fake_control_service) on a private bus, so that the types of the
// arguments and answers are those of the interface.

#include "remote/bus_calls.h"
#include "remote/remote_store.h"
#include "store/settings_store.h"
#include "store/store_values.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using zc::HKEY_LOCAL_MACHINE;
namespace key = zc::key;
namespace val = zc::val;

class TestBusCalls : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void the_store_over_the_bus();
    void a_logon_and_its_tick();

private:
    QTemporaryDir dir_;
    QProcess daemon_;
    QProcess service_;
    QDBusConnection bus_{QString()};
};

void TestBusCalls::initTestCase() {
    daemon_.start(u"dbus-daemon"_s, {u"--session"_s, u"--nofork"_s, u"--print-address=1"_s});
    QVERIFY(daemon_.waitForReadyRead(10000));
    const QString address = QString::fromUtf8(daemon_.readLine()).trimmed();
    service_.start(QCoreApplication::applicationDirPath() + u"/fake_control_service"_s,
                   {address, dir_.filePath(u"store.db"_s)});
    QVERIFY(service_.waitForReadyRead(10000));
    QCOMPARE(service_.readLine().trimmed(), "ready");
    bus_ = QDBusConnection::connectToBus(address, u"client"_s);
    QVERIFY(bus_.isConnected());
}

void TestBusCalls::cleanupTestCase() {
    QDBusConnection::disconnectFromBus(u"client"_s);
    for (QProcess* p : {&service_, &daemon_}) {
        p->kill();
        p->waitForFinished();
    }
}

void TestBusCalls::the_store_over_the_bus() {
    const auto calls = zc::make_bus_store_calls(bus_);
    zc::RemoteStoreBackend backend(*calls);
    zc::SettingsStore store(backend);
    // A key and a value alone, then an account in one transaction.
    store.reg_make_key(key::ProductKey, HKEY_LOCAL_MACHINE);
    QVERIFY(store.put(key::ProductKey, val::Number, u"1"_s));
    {
        zc::StoreTransaction t(store);
        store.reg_make_key(key::user(1), HKEY_LOCAL_MACHINE);
        QVERIFY(store.put(key::user(1), val::logid, u"fred"_s));
        QVERIFY(t.commit());
    }
    QVERIFY(backend.lastError().isEmpty());
    QCOMPARE(store.value(key::ProductKey, val::Number), u"1"_s);
    QCOMPARE(store.key_values(key::user(1)).value(val::logid), u"fred"_s);
    QCOMPARE(store.values_below(key::ProductKey, {val::logid}).value(u"1"_s, val::logid),
             u"fred"_s);
    const QString product = u"HKEY_LOCAL_MACHINE\\"_s + key::ProductKey;
    QVERIFY(backend.keyExists(product));
    QCOMPARE(backend.highestSubkey(product), 1);
    QCOMPARE(backend.location(), u"/var/lib/zorbel-control/store.db"_s);
    // A refused Apply stores nothing and keeps the service's sentence.
    QVERIFY(!backend.write(product + u"\\missing"_s, val::logid, "x"));
    QCOMPARE(backend.lastError(), u"the store refused a change"_s);
    // A refusal of the service reads as no match, with its sentence.
    QCOMPARE(backend.verifyPassword(1, u"secret"_s), std::optional<bool>(false));
    QCOMPARE(backend.lastError(), u"an administrator's rights are needed for this"_s);
}

void TestBusCalls::a_logon_and_its_tick() {
    const auto session = zc::make_bus_session(bus_);
    QSignalSpy ticks(session.get(), &zc::RemoteSession::tick);
    const zc::Reply<zc::RemoteSession::Logon> wrong = session->logon(1, u"guess"_s);
    QVERIFY(wrong);
    QCOMPARE(wrong.value->result, 1);
    const zc::Reply<zc::RemoteSession::Logon> right = session->logon(1, u"secret"_s);
    QVERIFY(right);
    QCOMPARE(right.value->result, 0);
    QCOMPARE(right.value->values.value(u"countdown"_s), u"30"_s);
    QTRY_COMPARE(ticks.size(), 2);
    QCOMPARE(ticks.last().first().toLongLong(), 29);
    // A method the stand-in refuses: the error's sentence.
    const zc::Reply<bool> detached = session->detach();
    QVERIFY(!detached);
    QCOMPARE(detached.error, u"an administrator's rights are needed for this"_s);
}

QTEST_GUILESS_MAIN(TestBusCalls)
#include "tst_bus_calls.moc"
