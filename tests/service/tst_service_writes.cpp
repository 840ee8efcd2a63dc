// zorbel-controld on a private system bus: an administrator's Store.Apply
// that holds a change the store's format does not allow is refused whole
// with InvalidArgument, naming the value, and the store keeps what it held;
// a good one is stored.

#include "service_fixture.h"

#include "store/store_values.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace zc;
using namespace zc::test;

namespace {

const QString kPython = u"/usr/bin/python3"_s;
const QStringList kNobody{u"--reuid=65534"_s, u"--regid=65534"_s, u"--clear-groups"_s};

// Store.Apply of the changes the Python expression argv[1] gives, as
// (kind, key, name, data) tuples; P is the product key and A an account's
// key (argv[2] and argv[3]). Prints "stored", or the error's name and text.
const QString kApply = uR"(import sys, dbus
P, A = sys.argv[2], sys.argv[3]
ops = eval(sys.argv[1])
store = dbus.Interface(dbus.SystemBus().get_object('org.zorbel.Control1', '/org/zorbel/Control1'),
                       'org.zorbel.Control1.Store')
try:
    store.Apply(dbus.Array([dbus.Struct((dbus.Int32(k), key, name, dbus.ByteArray(data)),
                                        signature='issay') for k, key, name, data in ops],
                           signature='(issay)'), timeout=60)
    print('stored')
except dbus.exceptions.DBusException as e:
    print(e.get_dbus_name(), e.get_dbus_message())
)"_s;

} // namespace

class tst_service_writes : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void a_change_the_store_cannot_hold_is_refused_whole_data();
    void a_change_the_store_cannot_hold_is_refused_whole();
    void a_good_apply_is_stored();

private:
    // The Apply of ops from a connection of its own, as the client's user in
    // the administrator's session.
    QString apply(const QString& ops);
    QString accountKey() const { return u"HKEY_LOCAL_MACHINE\\"_s + key::user(account_); }

    ServiceFixture f_;
    std::unique_ptr<QProcess> client_;
    int account_ = 0;
};

void tst_service_writes::initTestCase() {
    QString why;
    if (!f_.start(&why))
        QSKIP(qPrintable(why));
    QVERIFY2(f_.startService(), qPrintable(f_.journal()));
    const int admin =
        f_.addAccount({{val::logid, u"boss"_s}, {val::rights, u"1"_s}, {val::timeleft, u"0"_s}});
    account_ = f_.addAccount({{val::logid, u"ann"_s}, {val::Notes, u"before"_s}});
    // The desktop user's client, logged on as the administrator.
    f_.addSession(u"v1"_s);
    client_ = f_.spawn(u"setpriv"_s,
                       kNobody + QStringList{kPython, f_.clientScript(), u"--logon"_s,
                                             QString::number(admin), u"secret"_s},
                       u"v1"_s);
    QTRY_VERIFY_WITH_TIMEOUT(output(*client_).contains(u"logon 0"_s), 20000);
}

void tst_service_writes::cleanupTestCase() {
    if (client_) {
        client_->kill();
        client_->waitForFinished();
    }
}

QString tst_service_writes::apply(const QString& ops) {
    const QString product = u"HKEY_LOCAL_MACHINE\\"_s + key::ProductKey;
    auto p = f_.spawn(u"setpriv"_s,
                      kNobody + QStringList{kPython, u"-c"_s, kApply, ops, product, accountKey()},
                      u"v1"_s);
    p->waitForFinished(60000);
    return QString::fromUtf8(p->readAllStandardOutput() + p->readAllStandardError()).trimmed();
}

void tst_service_writes::a_change_the_store_cannot_hold_is_refused_whole_data() {
    QTest::addColumn<QString>("bad");      // the bad change, after a good one
    QTest::addColumn<QStringList>("says"); // what the refusal names

    QTest::newRow("a value of 1 MB")
        << u"(1, A, 'Notes', b'x' * 1048576)"_s
        << QStringList{u"the value \"Notes\" of the key %A"_s, u"1048576 bytes"_s};
    QTest::newRow("a value of 101 bytes")
        << u"(1, A, 'dmessage', b'x' * 101)"_s
        << QStringList{u"the value \"dmessage\" of the key %A"_s, u"101 bytes"_s};
    QTest::newRow("an empty name")
        << u"(1, A, '', b'x')"_s << QStringList{u"a value without a name in the key %A"_s};
    QTest::newRow("a name of control characters")
        << u"(1, A, '\\x01\\x1b[2J\\n', b'x')"_s
        << QStringList{u"the value \"\\u0001\\u001b[2J\\u000a\" of the key %A"_s};
    QTest::newRow("a name of 10,000 characters")
        << u"(1, A, 'n' * 10000, b'x')"_s << QStringList{u"(10000 characters)\" of the key %A"_s};
    QTest::newRow("a logon name of 10,000 characters") // what every seat reads
        << u"(1, A, 'logid', b'x' * 10000)"_s
        << QStringList{u"the value \"logid\" of the key %A"_s, u"10000 bytes"_s};
    QTest::newRow("a key outside HKEY_LOCAL_MACHINE")
        << u"(0, 'HKEY_CURRENT_USER\\\\Software\\\\Zorbel Inc\\\\Zorbel Control', '', b'')"_s
        << QStringList{u"the key HKEY_CURRENT_USER\\Software\\Zorbel Inc\\Zorbel Control: not "
                       u"under HKEY_LOCAL_MACHINE"_s};
    QTest::newRow("a key 5,000 levels deep")
        << u"(0, 'HKEY_LOCAL_MACHINE' + '\\\\a' * 4999, '', b'')"_s
        << QStringList{u"5000 levels deep"_s};
    QTest::newRow("a key beside the product's")
        << u"(0, 'HKEY_LOCAL_MACHINE\\\\Software\\\\Other', '', b'')"_s
        << QStringList{u"the key HKEY_LOCAL_MACHINE\\Software\\Other: none of the store's keys"_s};
}

void tst_service_writes::a_change_the_store_cannot_hold_is_refused_whole() {
    QFETCH(QString, bad);
    QFETCH(QStringList, says);
    StoreBackend& store = *f_.data.temp.backend;
    const QStringList before = store_lines(store);
    const QString answer = apply(u"[(1, A, 'Notes', b'changed\\0'), "_s + bad + u"]"_s);
    QVERIFY2(answer.startsWith(u"org.zorbel.Control1.Error.InvalidArgument "_s),
             qPrintable(answer));
    for (QString part : says) {
        part.replace(u"%A"_s, accountKey());
        QVERIFY2(answer.contains(part), qPrintable(answer));
    }
    QCOMPARE(store_lines(store), before);
    QCOMPARE(f_.value(account_, val::Notes), u"before"_s);
    QTRY_VERIFY(f_.journal().contains(u"refused Store.Apply"_s));
    // The journal's lines stay lines.
    QVERIFY(!f_.journal().contains(u'\x1b'));
}

void tst_service_writes::a_good_apply_is_stored() {
    const QString answer = apply(u"[(0, P + '\\\\9', '', b''), (1, P + '\\\\9', 'logid', b'nine' + "
                                 u"b'\\0' * 96), (1, A, 'NOTES', b'x' * 100), "
                                 u"(1, P, 'lttmessage', b'two\\r\\nlines\\0')]"_s);
    QCOMPARE(answer, u"stored"_s);
    QCOMPARE(f_.value(9, val::logid), u"nine"_s);
    QCOMPARE(f_.value(account_, val::Notes), QString(100, u'x'));
    QCOMPARE(f_.data.global(val::lttmessage), u"two\r\nlines"_s);
}

QTEST_GUILESS_MAIN(tst_service_writes)
#include "tst_service_writes.moc"
