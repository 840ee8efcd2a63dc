// Deleting an account: the question, the renumbering of the accounts above
// it, what is left in the key above the new count, and that no error at any
// step loses or half-writes an account.

#include "accounts/dump_file.h"
#include "admin/account_commands.h"
#include "rules/periods.h"
#include "support/test_store.h"

#include <QFile>
#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace zc;

namespace {

using Values = QList<QPair<QString, QString>>;
using Record = QMap<QString, QString>; // value name -> cleaned value

// Accounts that differ in every value, "used" and "lastres" included.
Values distinct(int i) {
    const QString s = QString::number(i);
    return {
        {val::Real_name, u"Name "_s + s},
        {val::logid, u"user"_s + s},
        {val::winid, u"win"_s + s},
        {val::rights, QString::number(i % 2)},
        {val::password, u"1000$salt"_s + s},
        {val::timelimit, QString::number(60 + i)},
        {val::timeleft, QString::number(i)},
        {val::Notes, u"notes of "_s + s},
        {val::lonoff, QString::number(i % 2)},
        {val::lname, u"/logs/"_s + s},
        {val::apps, QString::number(i % 2)},
        {val::clogs, QString::number(i % 4)},
        {val::ckmessage, u"1"_s},
        {val::dmessage, u"hello "_s + s},
        {val::wavof, u"1"_s},
        {val::wavfilename, u"/sounds/"_s + s},
        {val::used, QString::number(i % 4)},
        {val::lastres, u"2026-01-%1"_s.arg(i, 2, 10, QChar(u'0'))},
    };
}

Record record(test::FakeApp& fake, int account) {
    Record out;
    for (const QString& name : user_values())
        out[name] = fake.value(account, name);
    return out;
}

// Every raw field of the count and of keys 1 .. upTo: what must stay the same
// byte for byte when a deletion does not happen.
QStringList snapshot(test::FakeApp& fake, int upTo) {
    QStringList out;
    SettingsStore& store = fake.store();
    out << store.reg_get_string(HKEY_LOCAL_MACHINE, key::ProductKey, val::Number);
    for (int i = 1; i <= upTo; ++i)
        for (const QString& name : user_values())
            out << store.reg_get_string(HKEY_LOCAL_MACHINE, key::user(i), name);
    return out;
}

QString dumpPath(test::FakeApp& fake) {
    return dump_file_path(fake.temp.dir.path());
}

const QString kQuestion = u"Are you Sure you want to delete this user?: "_s;
const QString kReportStart =
    u"An error has occurred. Please report it to "_s + kSupportAddress + u": "_s;

// A store that reports its place somewhere else, to move the scratch file.
class RelocatedBackend final : public StoreBackend {
public:
    RelocatedBackend(StoreBackend& inner, QString location)
        : inner_(inner)
        , location_(std::move(location)) {}
    std::optional<QByteArray> read(const QString& k, const QString& n) override {
        return inner_.read(k, n);
    }
    bool write(const QString& k, const QString& n, const QByteArray& d) override {
        return inner_.write(k, n, d);
    }
    QList<Stored> readKey(const QString& k) override { return inner_.readKey(k); }
    QList<Stored> readBelow(const QString& k, const QStringList& n) override {
        return inner_.readBelow(k, n);
    }
    bool makeKey(const QString& k) override { return inner_.makeKey(k); }
    bool keyExists(const QString& k) override { return inner_.keyExists(k); }
    qint64 highestSubkey(const QString& k) override { return inner_.highestSubkey(k); }
    bool begin() override { return inner_.begin(); }
    bool commit() override { return inner_.commit(); }
    void rollback() override { inner_.rollback(); }
    QString location() const override { return location_; }

private:
    StoreBackend& inner_;
    QString location_;
};

} // namespace

class TestDeletion : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void asks_before_deleting();
    void no_changes_nothing();
    void numbers_outside_the_accounts_delete_nothing_data();
    void numbers_outside_the_accounts_delete_nothing();

    void accounts_above_move_down_data();
    void accounts_above_move_down();
    void two_identical_accounts_leave_one();
    void values_pass_through_exactly_but_trimmed_of_spaces();
    void the_key_of_an_account_never_written_is_read_no_further();

    void a_planted_link_is_refused_and_nothing_changes();
    void a_fault_at_any_step_keeps_every_account_data();
    void a_fault_at_any_step_keeps_every_account();
};

void TestDeletion::asks_before_deleting() {
    test::FakeApp fake;
    fake.addAccount({{val::Real_name, u"Fred Bloggs"_s}});
    fake.addAccount({{val::Real_name, u"Ann Other "_s}});
    fake.messages.answers = {answer::Yes};
    QVERIFY(delete_user(fake.app, 2));
    QCOMPARE(fake.messages.shown.size(), 1);
    const auto& asked = fake.messages.shown.first();
    // The name as stored, its trailing space included.
    QCOMPARE(asked.text, kQuestion + u"Ann Other "_s);
    QCOMPARE(asked.flags, 276);
    QCOMPARE(asked.caption, u"Zorbel Control"_s);
}

void TestDeletion::no_changes_nothing() {
    test::FakeApp fake;
    for (int i = 1; i <= 3; ++i)
        fake.addAccount(distinct(i));
    fake.app.selected_user = 2;
    const QStringList before = snapshot(fake, 4);
    fake.messages.answers = {answer::No};
    QVERIFY(!delete_user(fake.app, 2));
    QCOMPARE(snapshot(fake, 4), before);
    QCOMPARE(fake.messages.shown.size(), 1);
    QCOMPARE(fake.app.selected_user, 2);
    QVERIFY(!QFile::exists(dumpPath(fake)));
}

void TestDeletion::numbers_outside_the_accounts_delete_nothing_data() {
    QTest::addColumn<int>("n");
    QTest::newRow("no account picked") << 0;
    QTest::newRow("a negative number") << -1;
    QTest::newRow("the key above the count, left by an earlier deletion") << 3;
    QTest::newRow("far above the count") << 40;
}

void TestDeletion::numbers_outside_the_accounts_delete_nothing() {
    QFETCH(int, n);
    test::FakeApp fake;
    for (int i = 1; i <= 3; ++i)
        fake.addAccount(distinct(i));
    fake.setGlobal(val::Number, u"2"_s); // key 3 stays behind, as after a deletion
    const QStringList before = snapshot(fake, 3);
    QVERIFY(!delete_user(fake.app, n));
    QVERIFY(fake.messages.shown.isEmpty());
    QCOMPARE(snapshot(fake, 3), before);
}

void TestDeletion::accounts_above_move_down_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("n");
    QTest::newRow("2 of 4: 3 and 4 move down") << 4 << 2;
    QTest::newRow("the first of three: every account moves") << 3 << 1;
    QTest::newRow("the last account: none moves") << 3 << 3;
    QTest::newRow("the only account: none is left") << 1 << 1;
}

void TestDeletion::accounts_above_move_down() {
    QFETCH(int, count);
    QFETCH(int, n);
    test::FakeApp fake;
    QList<Record> before;
    for (int i = 1; i <= count; ++i) {
        fake.addAccount(distinct(i));
        before << record(fake, i);
    }
    fake.app.selected_user = n;
    fake.messages.answers = {answer::Yes};

    QVERIFY(delete_user(fake.app, n));

    QCOMPARE(fake.messages.shown.size(), 1); // the question, no error
    QCOMPARE(fake.global(val::Number), QString::number(count - 1));
    QCOMPARE(fake.app.users_count, QString::number(count - 1));
    QCOMPARE(fake.app.selected_user, n);
    QList<Record> expected = before;
    expected.removeAt(n - 1);
    for (int i = 1; i <= count - 1; ++i)
        QCOMPARE(record(fake, i), expected[i - 1]);
    // The key above the new count: kept, emptied but for "used" and "lastres".
    QVERIFY(fake.temp.backend->keyExists(u"HKEY_LOCAL_MACHINE\\"_s + key::user(count)));
    Record left = before[count - 1];
    for (auto it = left.begin(); it != left.end(); ++it)
        if (it.key() != val::used && it.key() != val::lastres)
            it.value().clear();
    QCOMPARE(record(fake, count), left);
    QVERIFY(!QFile::exists(dumpPath(fake)));
}

void TestDeletion::two_identical_accounts_leave_one() {
    test::FakeApp fake;
    fake.addAccount(distinct(7));
    fake.addAccount(distinct(7));
    const Record both = record(fake, 1);
    fake.messages.answers = {answer::Yes};
    QVERIFY(delete_user(fake.app, 1));
    QCOMPARE(fake.global(val::Number), u"1"_s);
    QCOMPARE(record(fake, 1), both);
}

void TestDeletion::values_pass_through_exactly_but_trimmed_of_spaces() {
    test::FakeApp fake;
    fake.addAccount(distinct(1));
    const Values tricky{
        {val::Real_name, u"  Bloggs, \"Fred\"  "_s},
        {val::Notes, u"line one\r\nline two\nline three\r"_s},
        {val::dmessage, u"\nHello,\tthere \\o/\n"_s},
        {val::lname, u"C:\\logs\\\"odd\",name.log"_s},
        {val::winid, u" \\x22 "_s},
        {val::wavfilename, u"\""_s},
        {val::logid, u"   "_s},
        {val::password, u"1000$ab+/cd$ef+/gh"_s},
        {val::lastres, u" 2026-02-01 "_s},
    };
    fake.addAccount(tricky);
    fake.messages.answers = {answer::Yes};
    QVERIFY(delete_user(fake.app, 1));

    QCOMPARE(fake.value(1, val::Real_name), u"Bloggs, \"Fred\""_s);
    QCOMPARE(fake.value(1, val::Notes), u"line one\r\nline two\nline three\r"_s);
    QCOMPARE(fake.value(1, val::dmessage), u"\nHello,\tthere \\o/\n"_s);
    QCOMPARE(fake.value(1, val::lname), u"C:\\logs\\\"odd\",name.log"_s);
    QCOMPARE(fake.value(1, val::winid), u"\\x22"_s);
    QCOMPARE(fake.value(1, val::wavfilename), u"\""_s);
    QCOMPARE(fake.value(1, val::logid), QString());
    QCOMPARE(fake.value(1, val::password), u"1000$ab+/cd$ef+/gh"_s);
    QCOMPARE(fake.value(1, val::lastres), u"2026-02-01"_s);
}

void TestDeletion::the_key_of_an_account_never_written_is_read_no_further() {
    // A key above the count keeps what an earlier deletion left; it is not an
    // account and must not come back as one.
    test::FakeApp fake;
    for (int i = 1; i <= 3; ++i)
        fake.addAccount(distinct(i));
    fake.setGlobal(val::Number, u"2"_s);
    const Record stale = record(fake, 3);
    fake.messages.answers = {answer::Yes};
    QVERIFY(delete_user(fake.app, 1));
    QCOMPARE(fake.global(val::Number), u"1"_s);
    QCOMPARE(fake.value(1, val::logid), u"user2"_s);
    QCOMPARE(record(fake, 3), stale);
}

void TestDeletion::a_planted_link_is_refused_and_nothing_changes() {
    test::FakeApp fake;
    for (int i = 1; i <= 3; ++i)
        fake.addAccount(distinct(i));
    const QString target = fake.temp.dir.filePath(u"precious.txt"_s);
    {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("keep me\n");
    }
    QCOMPARE(::symlink(QFile::encodeName(target).constData(),
                       QFile::encodeName(dumpPath(fake)).constData()),
             0);
    const QStringList before = snapshot(fake, 4);
    fake.messages.answers = {answer::Yes};

    QVERIFY(!delete_user(fake.app, 2));

    QCOMPARE(snapshot(fake, 4), before);
    QCOMPARE(fake.app.users_count, u"3"_s);
    QCOMPARE(fake.messages.shown.size(), 2);
    const auto& report = fake.messages.shown.last();
    QVERIFY2(report.text.startsWith(kReportStart), qPrintable(report.text));
    QVERIFY(report.text.contains(dumpPath(fake)));
    QVERIFY2(report.text.endsWith(u' ' + QString::number(ELOOP)), qPrintable(report.text));
    QCOMPARE(report.flags, 0);
    QCOMPARE(report.caption, u"Zorbel Control"_s);
    QVERIFY(QFileInfo(dumpPath(fake)).isSymLink());
    QFile file(target);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("keep me\n"));
}

void TestDeletion::a_fault_at_any_step_keeps_every_account_data() {
    // Four accounts, the second deleted: emptying the fourth key makes writes
    // 1 to 16 and the count of zero write 17, the write-back writes 18 to 49
    // (the 16 values of accounts 2 and 3 that the accounts moving down
    // change; the first keeps its own), and the new count is write 50.
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("failFromWrite");
    QTest::addColumn<int>("number");
    QTest::newRow("the scratch file's folder does not exist") << u"folder"_s << 0 << ENOENT;
    QTest::newRow("the scratch file cannot grow") << u"size"_s << 0 << EFBIG;
    QTest::newRow("the first write of the purge fails")
        << u"write"_s << 1 << error_number::StoreWrite;
    QTest::newRow("a write in the middle of emptying the key left over fails")
        << u"write"_s << 8 << error_number::StoreWrite;
    QTest::newRow("the count of zero cannot be written")
        << u"write"_s << 17 << error_number::StoreWrite;
    QTest::newRow("the first write after the purge fails")
        << u"write"_s << 18 << error_number::StoreWrite;
    QTest::newRow("the last account's last value cannot be written")
        << u"write"_s << 49 << error_number::StoreWrite;
    QTest::newRow("the new count cannot be written")
        << u"write"_s << 50 << error_number::StoreWrite;
    QTest::newRow("the commit fails") << u"commit"_s << 0 << error_number::StoreCommit;
}

void TestDeletion::a_fault_at_any_step_keeps_every_account() {
    QFETCH(QString, fault);
    QFETCH(int, failFromWrite);
    QFETCH(int, number);
    test::FakeApp fake;
    for (int i = 1; i <= 4; ++i)
        fake.addAccount(distinct(i));
    const QStringList before = snapshot(fake, 5);

    FaultyStoreBackend faulty(*fake.temp.backend);
    faulty.failFromWrite = failFromWrite;
    faulty.failCommit = fault == u"commit"_s;
    RelocatedBackend elsewhere(faulty, fake.temp.dir.filePath(u"missing/store.db"_s));
    SettingsStore store(fault == u"folder"_s ? static_cast<StoreBackend&>(elsewhere) : faulty);
    fake.app.services.store = &store;
    fake.messages.answers = {answer::Yes};

    rlimit oldLimit{};
    if (fault == u"size"_s) {
        // Writes past 64 bytes fail with EFBIG instead of ending the process.
        std::signal(SIGXFSZ, SIG_IGN);
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &oldLimit), 0);
        rlimit small = oldLimit;
        small.rlim_cur = 64;
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
    }
    const bool deleted = delete_user(fake.app, 2);
    if (fault == u"size"_s)
        ::setrlimit(RLIMIT_FSIZE, &oldLimit);

    QVERIFY(!deleted);
    fake.app.services.store = fake.temp.store.get();
    QCOMPARE(snapshot(fake, 5), before);
    QCOMPARE(fake.app.users_count, u"4"_s);
    QCOMPARE(fake.messages.shown.size(), 2);
    const auto& report = fake.messages.shown.last();
    QVERIFY2(report.text.startsWith(kReportStart), qPrintable(report.text));
    QVERIFY2(report.text.endsWith(u' ' + QString::number(number)), qPrintable(report.text));
    QCOMPARE(report.flags, 0);
    QCOMPARE(report.caption, u"Zorbel Control"_s);
    // The store still holds every account, so no copy of them is left about.
    QVERIFY(!QFile::exists(dumpPath(fake)));

    // And the store is sound: the same deletion goes through once the fault
    // is gone.
    fake.messages.answers = {answer::Yes};
    QVERIFY(delete_user(fake.app, 2));
    QCOMPARE(fake.global(val::Number), u"3"_s);
    QCOMPARE(fake.value(2, val::logid), u"user3"_s);
}

QTEST_GUILESS_MAIN(TestDeletion)
#include "tst_deletion.moc"
