// The service's store writer: the changes the store's format refuses, each
// refusal naming the key and the value; a refused write fails, so that the
// transaction it was part of stores nothing; and every write the
// administration's engine makes, as the service runs it, is let in.

#include "service/store_writer.h"

#include "accounts/account_engine.h"
#include "rules/password.h"
#include "rules/periods.h"
#include "store/unsaved_times.h"
#include "store/users_count.h"
#include "support/test_store.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace zc;
using namespace zc::test;

namespace {

const QString kProduct = u"HKEY_LOCAL_MACHINE\\Software\\Zorbel Inc\\Zorbel Control"_s;
const QString kAccount = kProduct + u"\\3"_s;

// The field the program's writer builds for a text.
QByteArray field(const QByteArray& text) {
    QByteArray f = text;
    f.resize(kFieldSize, '\0');
    return f;
}

// The administration's engine on a store through the writer's checks, as
// the service runs it.
struct AsTheServiceWrites {
    FakeApp served;
    CheckedBackend checked{*served.temp.backend};
    SettingsStore store{checked};
    AppState app;
    AccountEngine engine{app};

    AsTheServiceWrites() {
        app.services.store = &store;
        app.services.clock = &served.clock;
    }
};

enum class Writer {
    FirstCount,
    FirstGlobals,
    SettingsApply,
    NewAccount,
    SavedAccount,
    Deletion,
    Resets,
    PasswordChange,
    TimeLeft,
};

AccountRecord record(const QString& logid) {
    AccountRecord r;
    r.real_name = u"Alice Example"_s;
    r.logid = logid;
    r.winid = u"alice"_s;
    r.rights = u"0"_s;
    r.timelimit = u"90"_s;
    r.timeleft = u"90"_s;
    // Longer than a field: the writer cuts it to the field.
    r.notes = QString(150, u'n');
    r.lonoff = u"1"_s;
    r.lname = u"/var/log/alice.log"_s;
    r.apps = u"0"_s;
    r.clogs = u"2"_s;
    r.ckmessage = u"1"_s;
    r.dmessage = u"Welcome back,\r\nAlice \u00e9\u20ac"_s;
    r.wavof = u"0"_s;
    r.wavfilename = QString();
    r.used = u"1"_s;
    return r;
}

} // namespace

Q_DECLARE_METATYPE(Writer)

class tst_store_writer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void refusal_data();
    void refusal();
    void a_refused_write_stores_nothing_of_its_transaction();
    void the_engine_s_own_writes_are_let_in_data();
    void the_engine_s_own_writes_are_let_in();
};

void tst_store_writer::refusal_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QStringList>("says"); // empty: let in

    constexpr int make = StoreChange::MakeKey;
    constexpr int write = StoreChange::Write;
    const QStringList in;
    QTest::newRow("the product key is made") << make << kProduct << QString() << QByteArray() << in;
    QTest::newRow("an account's key is made")
        << make << kAccount << QString() << QByteArray() << in;
    QTest::newRow("a level above the product key is made")
        << make << u"HKEY_LOCAL_MACHINE\\Software\\Zorbel Inc"_s << QString() << QByteArray() << in;
    QTest::newRow("the count of accounts") << write << kProduct << u"Number"_s << field("3") << in;
    QTest::newRow("a setting of seats that share a store")
        << write << kProduct << u"leasetime"_s << field("180") << in;
    QTest::newRow("a message with line breaks")
        << write << kProduct << u"lttmessage"_s << field("two\r\nlines") << in;
    QTest::newRow("a value of 100 bytes")
        << write << kAccount << u"Notes"_s << QByteArray(kFieldSize, '\xe9') << in;
    QTest::newRow("a value shorter than a field")
        << write << kAccount << u"Notes"_s << QByteArray("kept", 5) << in;
    QTest::newRow("key and name in other capitals")
        << write << u"hkey_local_machine\\SOFTWARE\\zorbel inc\\ZORBEL CONTROL\\3"_s << u"NOTES"_s
        << field("x") << in;
    QTest::newRow("the highest account a store counts")
        << write << kProduct + u"\\9223372036854775807"_s << u"logid"_s << field("x") << in;

    QTest::newRow("a value of 1 MB") << write << kAccount << u"Notes"_s << QByteArray(1 << 20, 'x')
                                     << QStringList{u"the value \"Notes\" of the key "_s + kAccount,
                                                    u"1048576 bytes"_s, u"at most 100"_s};
    QTest::newRow("a value of 101 bytes")
        << write << kAccount << u"logid"_s << QByteArray(kFieldSize + 1, 'x')
        << QStringList{u"the value \"logid\" of the key "_s + kAccount, u"101 bytes"_s};
    QTest::newRow("an empty name")
        << write << kAccount << QString() << field("x")
        << QStringList{u"a value without a name in the key "_s + kAccount};
    QTest::newRow("a name of control characters")
        << write << kAccount << u"\x01\x1b[2J\n"_s << field("x")
        << QStringList{u"the value \"\\u0001\\u001b[2J\\u000a\" of the key "_s + kAccount,
                       u"not one of the values of an account"_s};
    QTest::newRow("a name of 10,000 characters")
        << write << kAccount << QString(10000, u'n') << field("x")
        << QStringList{u"the value \"nnnnn"_s,
                       u"... (10000 characters)\" of the key "_s + kAccount};
    QTest::newRow("a name the store does not have")
        << write << kAccount << u"evil"_s << field("x")
        << QStringList{u"the value \"evil\" of the key "_s + kAccount,
                       u"not one of the values of an account"_s};
    QTest::newRow("a global value in an account's key")
        << write << kAccount << u"autorun"_s << field("1")
        << QStringList{u"\"autorun\""_s, u"not one of the values of an account"_s};
    QTest::newRow("an account's value in the product key")
        << write << kProduct << u"logid"_s << field("x")
        << QStringList{u"the value \"logid\" of the key "_s + kProduct,
                       u"not one of the global values"_s};
    QTest::newRow("a value in a level above the product key")
        << write << u"HKEY_LOCAL_MACHINE\\Software"_s << u"Notes"_s << field("x")
        << QStringList{u"the key HKEY_LOCAL_MACHINE\\Software holds no values"_s};
    QTest::newRow("a key outside HKEY_LOCAL_MACHINE")
        << make << u"HKEY_CURRENT_USER\\Software\\Zorbel Inc\\Zorbel Control"_s << QString()
        << QByteArray()
        << QStringList{u"the key HKEY_CURRENT_USER\\Software\\Zorbel Inc\\Zorbel Control: not "
                       u"under HKEY_LOCAL_MACHINE"_s};
    // Qt's comparison without case would take the Kelvin sign for a K; the
    // store does not.
    QTest::newRow("a root that only Unicode's case folding names HKEY_LOCAL_MACHINE")
        << make << u"H\u212aEY_LOCAL_MACHINE\\Software"_s << QString() << QByteArray()
        << QStringList{u"not under HKEY_LOCAL_MACHINE"_s};
    QTest::newRow("a key beside the product key")
        << write << u"HKEY_LOCAL_MACHINE\\Software\\Zorbel Inc\\Other"_s << u"Number"_s
        << field("1")
        << QStringList{u"the key HKEY_LOCAL_MACHINE\\Software\\Zorbel Inc\\Other: none of the "
                       u"store's keys"_s};
    QString deep = u"HKEY_LOCAL_MACHINE"_s;
    for (int i = 1; i < 5000; ++i)
        deep += u"\\a"_s;
    QTest::newRow("a key 5,000 levels deep")
        << make << deep << QString() << QByteArray()
        << QStringList{u"the key HKEY_LOCAL_MACHINE\\a\\a"_s, u"(%1 characters)"_s.arg(deep.size()),
                       u"5000 levels deep, and the store's keys have at most 5"_s};
    QTest::newRow("a key below an account's") << make << kAccount + u"\\x"_s << QString()
                                              << QByteArray() << QStringList{u"6 levels deep"_s};
    for (const QString& number : {u"03"_s, u"0"_s, u"-1"_s, u"x"_s, u"99999999999999999999"_s})
        QTest::addRow("an account's key named %s", qPrintable(number))
            << write << kProduct + u'\\' + number << u"logid"_s << field("x")
            << QStringList{u"the key %1\\%2: no account's key"_s.arg(kProduct, number)};
    QTest::newRow("a trailing backslash") << make << kProduct + u'\\' << QString() << QByteArray()
                                          << QStringList{u"one of its levels has no name"_s};
    QTest::newRow("no key") << make << QString() << QString() << QByteArray()
                            << QStringList{u"a change names no key"_s};
}

void tst_store_writer::refusal() {
    QFETCH(int, kind);
    QFETCH(QString, key);
    QFETCH(QString, name);
    QFETCH(QByteArray, data);
    QFETCH(QStringList, says);
    const std::optional<QString> why =
        StoreWriter::refusal({StoreChange::Kind(kind), key, name, data});
    if (says.isEmpty()) {
        QVERIFY2(!why, qPrintable(why.value_or(QString())));
        return;
    }
    QVERIFY(why);
    for (const QString& part : says)
        QVERIFY2(why->contains(part), qPrintable(*why));
    // One line, of a length to read: the journal keeps it.
    QVERIFY2(why->size() < 400, qPrintable(*why));
    for (const QChar c : *why)
        QVERIFY2(c.isPrint(), qPrintable(*why));
}

void tst_store_writer::a_refused_write_stores_nothing_of_its_transaction() {
    FakeApp fake;
    const int n = fake.addAccount();
    const QString account = u"HKEY_LOCAL_MACHINE\\"_s + key::user(n);
    StoreBackend& backend = *fake.temp.backend;
    const QStringList before = store_lines(backend);
    CheckedBackend checked(backend);
    QVERIFY(checked.begin());
    QVERIFY(checked.write(account, val::Notes, field("good")));
    QVERIFY(checked.makeKey(kProduct + u"\\7"_s));
    // A value too long for a field, among others written in one go.
    QVERIFY(!checked.writeKeys(
        {{account,
          {{val::logid, field("fine")}, {val::dmessage, QByteArray(kFieldSize + 1, 'x')}}}}));
    QVERIFY2(checked.lastError().contains(u"\"dmessage\""_s), qPrintable(checked.lastError()));
    checked.rollback();
    QCOMPARE(store_lines(backend), before);
    // A name the store does not have, alone.
    QVERIFY(checked.begin());
    QVERIFY(!checked.write(account, u"evil"_s, field("x")));
    QVERIFY2(checked.lastError().contains(u"\"evil\""_s), qPrintable(checked.lastError()));
    checked.rollback();
    QCOMPARE(store_lines(backend), before);
    // The same without the bad change goes in whole, and the refusal is
    // forgotten with the next transaction.
    QVERIFY(checked.begin());
    QVERIFY(checked.lastError().isEmpty());
    QVERIFY(checked.write(account, val::Notes, field("good")));
    QVERIFY(checked.makeKey(kProduct + u"\\7"_s));
    QVERIFY(checked.commit());
    QCOMPARE(fake.value(n, val::Notes), u"good"_s);
    QVERIFY(fake.store().key_exists(key::user(7)));
}

void tst_store_writer::the_engine_s_own_writes_are_let_in_data() {
    QTest::addColumn<Writer>("writer");
    QTest::newRow("a first run's count of accounts") << Writer::FirstCount;
    QTest::newRow("a first run's global values") << Writer::FirstGlobals;
    QTest::newRow("the settings window's Apply") << Writer::SettingsApply;
    QTest::newRow("a new account") << Writer::NewAccount;
    QTest::newRow("an account saved again") << Writer::SavedAccount;
    QTest::newRow("a deletion and its renumbering") << Writer::Deletion;
    QTest::newRow("the resets of time and date") << Writer::Resets;
    QTest::newRow("a password change") << Writer::PasswordChange;
    QTest::newRow("the time left kept at a session's end") << Writer::TimeLeft;
}

void tst_store_writer::the_engine_s_own_writes_are_let_in() {
    QFETCH(Writer, writer);
    AsTheServiceWrites t;
    if (writer != Writer::FirstCount && writer != Writer::FirstGlobals) {
        t.served.writeFirstRunValues();
        for (const QString& logid : {u"ann"_s, u"bob"_s, u"cy"_s})
            t.served.addAccount({{val::logid, logid}, {val::timelimit, u"60"_s}});
    }
    AccountEngine& engine = t.engine;
    const ChangeId id = new_change_id();
    switch (writer) {
    case Writer::FirstCount:
        QVERIFY(engine.logonIds());
        QCOMPARE(t.served.global(val::Number), u"0"_s);
        break;
    case Writer::FirstGlobals:
        QCOMPARE(engine.writeFirstRunSettings(id).value, std::optional<bool>(true));
        QCOMPARE(t.served.global(val::autorun), u"0"_s);
        break;
    case Writer::SettingsApply: {
        QList<NamedText> values;
        for (const NamedText& v : first_run_values())
            values.append({v.name, v.name == val::lttmessage ? QString(120, u'w') : v.value});
        QVERIFY(engine.applySettings(id, values));
        QCOMPARE(t.served.global(val::lttmessage), QString(kFieldSize, u'w'));
        break;
    }
    case Writer::NewAccount:
        QCOMPARE(engine.add(id, record(u"dee"_s), u"secret"_s).value->number, 4);
        QCOMPARE(t.served.value(4, val::logid), u"dee"_s);
        QCOMPARE(t.served.global(val::Number), u"4"_s);
        break;
    case Writer::SavedAccount:
        QVERIFY(engine.save(id, 2, 0, record(u"bobby"_s)));
        QCOMPARE(t.served.value(2, val::logid), u"bobby"_s);
        break;
    case Writer::Deletion:
        QVERIFY(engine.remove(id, 1, 0));
        QCOMPARE(t.served.value(1, val::logid), u"bob"_s);
        QCOMPARE(t.served.value(2, val::logid), u"cy"_s);
        QCOMPARE(t.served.value(3, val::logid), QString());
        QCOMPARE(t.served.global(val::Number), u"2"_s);
        break;
    case Writer::Resets:
        QCOMPARE(engine.resetTime(id, 2, 0, 60).value, std::optional<qint64>(1));
        QVERIFY(engine.resetDate(new_change_id(), 2, 1));
        QCOMPARE(t.served.value(2, val::timeleft), u"60"_s);
        break;
    case Writer::PasswordChange:
        QVERIFY(engine.setPassword(id, 3, u"n3w"_s));
        QVERIFY(verify_password(u"n3w"_s, t.served.value(3, val::password)));
        break;
    case Writer::TimeLeft: {
        UnsavedTimes times;
        QVERIFY(times.store(t.store, 1, u"-1"_s));
        QCOMPARE(t.served.value(1, val::timeleft), u"-1"_s);
        break;
    }
    }
    QCOMPARE(t.checked.lastError(), QString());
}

QTEST_GUILESS_MAIN(tst_store_writer)
#include "tst_store_writer.moc"
