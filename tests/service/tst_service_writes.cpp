// zorbel-controld on a private system bus: an administrator's typed change
// that names what the store does not hold (a value an account has not, a
// global value the settings window does not apply, an account that does
// not exist, a password record to be read) is refused whole, saying what,
// and the store keeps what it held; a good one is stored, its texts cut to
// the store's fields.

#include "service_fixture.h"

#include "store/store_values.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace zc;
using namespace zc::test;

namespace {

// One Accounts call of the method argv[1] with the arguments the Python
// expression argv[2] gives. Prints "stored", or the error's name and text.
const QString kCall = uR"(import sys, dbus
accounts = dbus.Interface(dbus.SystemBus().get_object('org.zorbel.Control1',
                                                      '/org/zorbel/Control1'),
                          'org.zorbel.Control1.Accounts')
try:
    getattr(accounts, sys.argv[1])(*eval(sys.argv[2]), timeout=60)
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
    void a_good_change_is_stored();

private:
    // The call from a connection of its own, as the client's user in the
    // administrator's session.
    QString call(const QString& method, const QString& args);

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
    client_ = f_.clientAsNobody({u"--logon"_s, QString::number(admin), u"secret"_s}, u"v1"_s);
    QTRY_VERIFY_WITH_TIMEOUT(output(*client_).contains(u"logon 0"_s), 20000);
}

void tst_service_writes::cleanupTestCase() {
    if (client_) {
        client_->kill();
        client_->waitForFinished();
    }
}

QString tst_service_writes::call(const QString& method, const QString& args) {
    auto p = f_.spawnAsNobody(PrivateBus::python(), {u"-c"_s, kCall, method, args}, u"v1"_s);
    p->waitForFinished(60000);
    return QString::fromUtf8(p->readAllStandardOutput() + p->readAllStandardError()).trimmed();
}

void tst_service_writes::a_change_the_store_cannot_hold_is_refused_whole_data() {
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("args");  // %A the account's number
    QTest::addColumn<QString>("error"); // the error's name, after org.zorbel.Control1.Error.
    QTest::addColumn<QString>("says");

    QTest::newRow("a record with a value an account has not")
        << u"SaveAccount"_s
        << u"['s1', dbus.Int64(%A), dbus.Int64(0), {'Notes': 'changed', 'evil': 'x'}]"_s
        << u"InvalidArgument"_s << u"none of an account's"_s;
    QTest::newRow("a record that sets the password record")
        << u"SaveAccount"_s
        << u"['s2', dbus.Int64(%A), dbus.Int64(0), {'Notes': 'changed', 'password': '1$salt$digest'}]"_s
        << u"InvalidArgument"_s << u"none of an account's"_s;
    QTest::newRow("a new account that sets the count")
        << u"AddAccount"_s
        << u"['s3', {'logid': 'evil', 'Number': '99'}, 'x', dbus.Int64(0), dbus.Int64(0)]"_s
        << u"InvalidArgument"_s << u"none of an account's"_s;
    QTest::newRow("settings that set the count")
        << u"ApplySettings"_s << u"['s4', {'muser': 'changed', 'Number': '0'}]"_s << u"Refused"_s
        << u"\"Number\" is none of the global settings"_s;
    QTest::newRow("settings that name an account's value")
        << u"ApplySettings"_s << u"['s5', {'muser': 'changed', 'logid': 'x'}]"_s << u"Refused"_s
        << u"\"logid\" is none of the global settings"_s;
    QTest::newRow("an account that does not exist")
        << u"SaveAccount"_s << u"['s6', dbus.Int64(9), dbus.Int64(0), {'Notes': 'changed'}]"_s
        << u"Refused"_s << u"there is no account 9"_s;
    QTest::newRow("account 0") << u"DeleteAccount"_s << u"['s7', dbus.Int64(0), dbus.Int64(0)]"_s
                               << u"Refused"_s << u"there is no account 0"_s;
    QTest::newRow("a list of the password records")
        << u"ListAccounts"_s << u"[['logid', 'password']]"_s << u"Refused"_s
        << u"\"password\" is none of the values of an account that are listed"_s;
}

void tst_service_writes::a_change_the_store_cannot_hold_is_refused_whole() {
    QFETCH(QString, method);
    QFETCH(QString, args);
    QFETCH(QString, error);
    QFETCH(QString, says);
    StoreBackend& store = *f_.data.temp.backend;
    const QStringList before = store_lines(store);
    const QString answer = call(method, QString(args).replace(u"%A"_s, QString::number(account_)));
    QVERIFY2(answer.startsWith(u"org.zorbel.Control1.Error."_s + error + u' '), qPrintable(answer));
    QVERIFY2(answer.contains(says), qPrintable(answer));
    QCOMPARE(store_lines(store), before);
    QCOMPARE(f_.value(account_, val::Notes), u"before"_s);
    QTRY_VERIFY(f_.journal().contains(u"refused Accounts."_s + method));
}

void tst_service_writes::a_good_change_is_stored() {
    // The texts as the editor sends them, a note longer than the field.
    const QString record = u"{'Real_name': 'Ann', 'logid': 'ann', 'rights': '0', "
                           u"'timelimit': '30', 'timeleft': '30', 'Notes': 'x' * 150, "
                           u"'dmessage': 'two\\r\\nlines', 'used': '0'}"_s;
    QCOMPARE(call(u"SaveAccount"_s, u"['g1', dbus.Int64(%1), dbus.Int64(0), %2]"_s.arg(
                                        QString::number(account_), record)),
             u"stored"_s);
    QCOMPARE(f_.value(account_, val::Notes), QString(kFieldSize, u'x'));
    QCOMPARE(f_.value(account_, val::dmessage), u"two\r\nlines"_s);
    QCOMPARE(call(u"ApplySettings"_s, u"['g2', {'lttmessage': 'two\\r\\nlines'}]"_s), u"stored"_s);
    QCOMPARE(f_.data.global(val::lttmessage), u"two\r\nlines"_s);
    QTRY_VERIFY(f_.journal().contains(u"account %1 (ann) saved for uid 65534"_s.arg(account_)));
}

QTEST_GUILESS_MAIN(tst_service_writes)
#include "tst_service_writes.moc"
