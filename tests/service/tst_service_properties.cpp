// The Session interface's properties on a private system bus with the
// package's policy: Get and GetAll of the caller's own session, Set
// refused, PropertiesChanged to the session's client, and what the bus
// tools (busctl, gdbus) read of them.

#include "service_fixture.h"

#include "store/store_values.h"

#include <QDBusArgument>
#include <QDBusVariant>
#include <QStandardPaths>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace zc;
using namespace zc::test;

using Values = QList<QPair<QString, QString>>;

namespace {
const QString kProperties = u"org.freedesktop.DBus.Properties"_s;
const QString kSession = u"org.zorbel.Control1.Session"_s;

QVariantMap map_of(const QVariant& v) {
    QVariantMap map;
    v.value<QDBusArgument>() >> map;
    return map;
}

QVariantMap expected(int state, bool counted, qint64 minutes) {
    return {{u"LogonState"_s, state}, {u"Counted"_s, counted}, {u"MinutesLeft"_s, minutes}};
}
} // namespace

// Every PropertiesChanged the service sends to this process.
class Changes : public QObject {
    Q_OBJECT
public:
    QList<QVariantMap> seen;
public Q_SLOTS:
    void changed(const QString& iface, const QVariantMap& values, const QStringList& invalidated) {
        if (iface == kSession && invalidated.isEmpty())
            seen.append(values);
    }
};

class tst_service_properties : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void get_and_get_all_answer_the_callers_session_data();
    void get_and_get_all_answer_the_callers_session();
    void wrong_calls_are_refused_data();
    void wrong_calls_are_refused();
    void a_caller_without_a_session_is_refused();
    void busctl_and_gdbus_read_them();
    void the_client_is_told_of_each_change();

private:
    QDBusMessage get(const QString& name) {
        return f_.call(kProperties, u"Get"_s, {kSession, name});
    }
    QVariantMap getAll() {
        return map_of(f_.call(kProperties, u"GetAll"_s, {kSession}).arguments().value(0));
    }
    int timedAccount(int minutes) {
        return f_.addAccount({{val::timeleft, QString::number(minutes)},
                              {val::timelimit, QString::number(minutes)}});
    }

    ServiceFixture f_;
};

void tst_service_properties::initTestCase() {
    QString why;
    if (!f_.start(&why))
        QSKIP(qPrintable(why));
    // No tick comes while a case reads the minutes, but for the one that
    // waits for ticks (it starts the service again with short ones).
    f_.tickMs = 600000;
    QVERIFY2(f_.startService(), qPrintable(f_.journal()));
}

void tst_service_properties::get_and_get_all_answer_the_callers_session_data() {
    QTest::addColumn<QString>("timeLeft"); // "" for no logon
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("counted");
    QTest::addColumn<qint64>("minutes");
    QTest::newRow("locked") << QString() << 0 << false << qint64(0);
    QTest::newRow("a counted logon") << u"25"_s << 1 << true << qint64(25);
    QTest::newRow("unlimited time") << u"0"_s << 1 << false << qint64(0);
    QTest::newRow("a refused logon stays locked") << u"-1"_s << 0 << false << qint64(0);
}

void tst_service_properties::get_and_get_all_answer_the_callers_session() {
    QFETCH(QString, timeLeft);
    QFETCH(int, state);
    QFETCH(bool, counted);
    QFETCH(qint64, minutes);
    QCOMPARE(f_.callSession(u"Attach"_s).type(), QDBusMessage::ReplyMessage);
    QCOMPARE(getAll(), expected(0, false, 0));
    if (!timeLeft.isNull()) {
        const int n = f_.addAccount({{val::timeleft, timeLeft}});
        QCOMPARE(f_.callSession(u"Logon"_s, {qlonglong(n), u"secret"_s}).type(),
                 QDBusMessage::ReplyMessage);
    }
    const QVariantMap want = expected(state, counted, minutes);
    QCOMPARE(getAll(), want);
    for (auto it = want.begin(); it != want.end(); ++it) {
        const QDBusMessage r = get(it.key());
        QCOMPARE(r.type(), QDBusMessage::ReplyMessage);
        // The numbers travel as numbers: i, b, x.
        const QVariant value = r.arguments().value(0).value<QDBusVariant>().variant();
        QCOMPARE(value.metaType(), it.value().metaType());
        QCOMPARE(value, it.value());
    }
    QCOMPARE(f_.callSession(u"LogonAsAnotherUser"_s).type(), QDBusMessage::ReplyMessage);
    QCOMPARE(getAll(), expected(0, false, 0));
    QCOMPARE(f_.callSession(u"Detach"_s).type(), QDBusMessage::ReplyMessage);
}

void tst_service_properties::wrong_calls_are_refused_data() {
    QTest::addColumn<QString>("method");
    QTest::addColumn<QVariantList>("args");
    QTest::addColumn<QString>("error");
    const QString readOnly = u"org.freedesktop.DBus.Error.PropertyReadOnly"_s;
    QTest::newRow("Set of the minutes")
        << u"Set"_s
        << QVariantList{kSession, u"MinutesLeft"_s, QVariant::fromValue(QDBusVariant(qint64(999)))}
        << readOnly;
    QTest::newRow("Set of the state")
        << u"Set"_s << QVariantList{kSession, u"LogonState"_s, QVariant::fromValue(QDBusVariant(1))}
        << readOnly;
    QTest::newRow("a property that is not there")
        << u"Get"_s << QVariantList{kSession, u"Countdown"_s}
        << u"org.freedesktop.DBus.Error.UnknownProperty"_s;
    QTest::newRow("an interface that is not there")
        << u"GetAll"_s << QVariantList{u"org.zorbel.Control1.Store"_s}
        << u"org.freedesktop.DBus.Error.UnknownInterface"_s;
    QTest::newRow("Get with the wrong arguments")
        << u"Get"_s << QVariantList{kSession} << u"org.freedesktop.DBus.Error.UnknownMethod"_s;
}

void tst_service_properties::wrong_calls_are_refused() {
    QFETCH(QString, method);
    QFETCH(QVariantList, args);
    QFETCH(QString, error);
    const QDBusMessage r = f_.call(kProperties, method, args);
    QCOMPARE(r.type(), QDBusMessage::ErrorMessage);
    QCOMPARE(r.errorName(), error);
    QCOMPARE(getAll(), expected(0, false, 0));
}

void tst_service_properties::a_caller_without_a_session_is_refused() {
    for (const QStringList& call :
         {QStringList{u"GetAll"_s, kSession}, QStringList{u"Get"_s, kSession, u"MinutesLeft"_s}}) {
        const auto [code, text] =
            f_.gdbusAsNobody(kProperties + u'.' + call[0], call.mid(1), u""_s);
        QVERIFY(code != 0);
        QVERIFY2(text.contains(u"org.zorbel.Control1.Error.NoSession"_s), qPrintable(text));
    }
    // The other interfaces have no properties.
    const QVariantMap none =
        map_of(f_.call(kProperties, u"GetAll"_s, {u"org.zorbel.Control1.Accounts"_s})
                   .arguments()
                   .value(0));
    QVERIFY(none.isEmpty());
}

void tst_service_properties::busctl_and_gdbus_read_them() {
    if (QStandardPaths::findExecutable(u"busctl"_s).isEmpty())
        QSKIP("busctl is not installed (Debian package systemd)");
    f_.addSession(u"b1"_s);
    const int n = timedAccount(40);
    auto client = f_.client({u"--logon"_s, QString::number(n), u"secret"_s}, u"b1"_s);
    QTRY_COMPARE(last_line(*client, u"logon"_s), u"logon 0 40"_s);
    auto read = [&](const QString& program, const QStringList& args) {
        auto p = f_.spawn(program, args, u"b1"_s);
        p->waitForFinished(30000);
        return QPair<int, QString>(p->exitCode(), output(*p).trimmed());
    };
    const QString address = u"--address="_s + f_.busAddress();
    const QStringList where{u"org.zorbel.Control1"_s, u"/org/zorbel/Control1"_s, kSession};
    QCOMPARE(read(u"busctl"_s, QStringList{address, u"get-property"_s} + where +
                                   QStringList{u"LogonState"_s, u"MinutesLeft"_s}),
             (QPair<int, QString>(0, u"i 1\nx 40"_s)));
    // Introspection lists them with their values.
    const auto [code, text] = read(u"busctl"_s, QStringList{address, u"introspect"_s} + where);
    QCOMPARE(code, 0);
    QVERIFY2(text.contains(QRegularExpression(u".MinutesLeft\\s+property\\s+x\\s+40\\s"_s)),
             qPrintable(text));
    QCOMPARE(read(u"gdbus"_s,
                  {u"call"_s, u"--system"_s, u"--dest"_s, where[0], u"--object-path"_s, where[1],
                   u"--method"_s, kProperties + u".Get"_s, kSession, u"Counted"_s}),
             (QPair<int, QString>(0, u"(<true>,)"_s)));
    kill_and_wait(*client);
    f_.removeSession(u"b1"_s);
}

void tst_service_properties::the_client_is_told_of_each_change() {
    f_.killService();
    f_.tickMs = 300;
    QVERIFY2(f_.startService(), qPrintable(f_.journal()));
    f_.data.setGlobal(val::Timeout, u"3"_s);
    Changes changes;
    QDBusConnection bus = QDBusConnection::systemBus();
    QVERIFY(bus.connect(u"org.zorbel.Control1"_s, u"/org/zorbel/Control1"_s, kProperties,
                        u"PropertiesChanged"_s, &changes,
                        SLOT(changed(QString, QVariantMap, QStringList))));
    QCOMPARE(f_.callSession(u"Attach"_s).type(), QDBusMessage::ReplyMessage);
    // A logon, then the ticks, one minute each, down to the time-out.
    const int n = timedAccount(3);
    QCOMPARE(f_.callSession(u"Logon"_s, {qlonglong(n), u"secret"_s}).type(),
             QDBusMessage::ReplyMessage);
    QTRY_VERIFY2_WITH_TIMEOUT(changes.seen.size() >= 5, qPrintable(f_.journal().right(1500)),
                              15000);
    // The last minute is counted down to 0 before the next tick times out.
    QCOMPARE(changes.seen.mid(0, 5),
             (QList<QVariantMap>{expected(1, true, 3),
                                 {{u"MinutesLeft"_s, qint64(2)}},
                                 {{u"MinutesLeft"_s, qint64(1)}},
                                 {{u"MinutesLeft"_s, qint64(0)}},
                                 {{u"LogonState"_s, 0}, {u"Counted"_s, false}}}));
    QCOMPARE(f_.callSession(u"TimeOutShown"_s).type(), QDBusMessage::ReplyMessage);
    // A logoff.
    const int m = timedAccount(30);
    changes.seen.clear();
    QCOMPARE(f_.callSession(u"Logon"_s, {qlonglong(m), u"secret"_s}).type(),
             QDBusMessage::ReplyMessage);
    QCOMPARE(f_.callSession(u"LogonAsAnotherUser"_s).type(), QDBusMessage::ReplyMessage);
    QTRY_VERIFY(!changes.seen.isEmpty() && changes.seen.last() == expected(0, false, 0));
    QCOMPARE(changes.seen.first(), expected(1, true, 30));
    QCOMPARE(f_.callSession(u"Detach"_s).type(), QDBusMessage::ReplyMessage);
}

QTEST_GUILESS_MAIN(tst_service_properties)
#include "tst_service_properties.moc"
