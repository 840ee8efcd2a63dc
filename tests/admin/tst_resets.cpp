// The resets of an account's date and time, from the editor and from the
// popup menu: what each asks, writes and confirms.

#include "admin/account_commands.h"
#include "rules/periods.h"
#include "support/test_store.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace zc;

namespace {

enum Reset { EditorDate, EditorTime, MenuDate, MenuTime };

bool runReset(int which, AppState& app, int account, qint64 hours, qint64 minutes) {
    switch (which) {
    case EditorDate:
        return reset_date_in_editor(app, account, 0).written;
    case EditorTime:
        return reset_time_in_editor(app, account, 0, hours, minutes).written;
    case MenuDate:
        return reset_date_from_menu(app, account);
    default:
        return reset_time_from_menu(app, account);
    }
}

// A message as "text | flags | caption", so that a table can list them.
QString shown(const FakeMessages::Shown& m) {
    return u"%1 | %2 | %3"_s.arg(m.text, QString::number(m.flags), m.caption);
}

const QString kOldDate = u"2026-01-15"_s;
const QString kToday = u"2026-03-04"_s; // the fake clock's day
const QString kDateDone = u"User date has been reset to todays date | 64 | Zorbel Control"_s;
const QString kTimeDone = u"User time has been restored | 48 | Zorbel Control"_s;
const QString kUnlimited =
    u"This user has unlimited time. there is no need to reset | 48 | Zorbel Control"_s;

} // namespace

class TestResets : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void resets_data();
    void resets();
    void a_failed_write_is_reported_not_confirmed_data();
    void a_failed_write_is_reported_not_confirmed();
};

void TestResets::resets_data() {
    QTest::addColumn<int>("which");
    QTest::addColumn<QString>("timelimit"); // stored; "missing" for none
    QTest::addColumn<qint64>("hours");      // the editor's allowance boxes
    QTest::addColumn<qint64>("minutes");
    QTest::addColumn<int>("reply");
    QTest::addColumn<bool>("written");
    QTest::addColumn<QString>("lastres");  // afterwards
    QTest::addColumn<QString>("timeleft"); // afterwards
    QTest::addColumn<QStringList>("messages");

    const QString askEditorDate =
        u"Do you wish to Reset Start date for user | 52 | Zorbel Control"_s;
    const QString askEditorTime = u"Do you wish to reset users time? | 20 | Zorbel Control"_s;
    const QString askMenuDate =
        u"Do you wish to reset users Ann Lee Reset Date? | 20 | Zorbel Control"_s;
    const QString askMenuTime = u"Do you wish to reset users Ann Lee time? | 20 | Zorbel Control"_s;
    const int yes = answer::Yes;
    const int no = answer::No;

    QTest::newRow("editor date: Yes writes today and confirms")
        << int(EditorDate) << u"90"_s << qint64(1) << qint64(30) << yes << true << kToday << u"-1"_s
        << QStringList{askEditorDate, kDateDone};
    QTest::newRow("editor date: No writes nothing and shows nothing more")
        << int(EditorDate) << u"90"_s << qint64(1) << qint64(30) << no << false << kOldDate
        << u"-1"_s << QStringList{askEditorDate};
    QTest::newRow("menu date: the question names the account, Yes writes today")
        << int(MenuDate) << u"90"_s << qint64(0) << qint64(0) << yes << true << kToday << u"-1"_s
        << QStringList{askMenuDate, kDateDone};
    QTest::newRow("menu date: No writes nothing and shows nothing more")
        << int(MenuDate) << u"90"_s << qint64(0) << qint64(0) << no << false << kOldDate << u"-1"_s
        << QStringList{askMenuDate};
    QTest::newRow("menu date: an unlimited account is reset all the same")
        << int(MenuDate) << u"0"_s << qint64(0) << qint64(0) << yes << true << kToday << u"-1"_s
        << QStringList{askMenuDate, kDateDone};

    QTest::newRow("editor time: 0 h 30 min is not unlimited and resets to 30")
        << int(EditorTime) << u"90"_s << qint64(0) << qint64(30) << yes << true << kOldDate
        << u"30"_s << QStringList{askEditorTime, kTimeDone};
    QTest::newRow("editor time: the boxes count, not the stored allowance")
        << int(EditorTime) << u"90"_s << qint64(2) << qint64(15) << yes << true << kOldDate
        << u"135"_s << QStringList{askEditorTime, kTimeDone};
    QTest::newRow("editor time: 0 h 0 min gets the unlimited message and writes nothing")
        << int(EditorTime) << u"90"_s << qint64(0) << qint64(0) << yes << false << kOldDate
        << u"-1"_s << QStringList{kUnlimited};
    QTest::newRow("editor time: No writes nothing and shows nothing more")
        << int(EditorTime) << u"90"_s << qint64(1) << qint64(0) << no << false << kOldDate
        << u"-1"_s << QStringList{askEditorTime};

    QTest::newRow("menu time: 30 stored minutes reset to 30")
        << int(MenuTime) << u"30"_s << qint64(9) << qint64(9) << yes << true << kOldDate << u"30"_s
        << QStringList{askMenuTime, kTimeDone};
    QTest::newRow("menu time: a stored 0 gets the unlimited message and writes nothing")
        << int(MenuTime) << u"0"_s << qint64(1) << qint64(0) << yes << false << kOldDate << u"-1"_s
        << QStringList{kUnlimited};
    QTest::newRow("menu time: a missing allowance counts as unlimited")
        << int(MenuTime) << u"missing"_s << qint64(1) << qint64(0) << yes << false << kOldDate
        << u"-1"_s << QStringList{kUnlimited};
    QTest::newRow("menu time: an allowance that is not a number counts as unlimited")
        << int(MenuTime) << u"lots"_s << qint64(1) << qint64(0) << yes << false << kOldDate
        << u"-1"_s << QStringList{kUnlimited};
    QTest::newRow("menu time: No writes nothing and shows nothing more")
        << int(MenuTime) << u"30"_s << qint64(0) << qint64(0) << no << false << kOldDate << u"-1"_s
        << QStringList{askMenuTime};
}

void TestResets::resets() {
    QFETCH(int, which);
    QFETCH(QString, timelimit);
    QFETCH(qint64, hours);
    QFETCH(qint64, minutes);
    QFETCH(int, reply);
    QFETCH(bool, written);
    QFETCH(QString, lastres);
    QFETCH(QString, timeleft);
    QFETCH(QStringList, messages);

    test::FakeApp fake;
    fake.addAccount({{val::Real_name, u"Someone Else"_s}});
    const int account = fake.addAccount({{val::Real_name, u"Ann Lee"_s},
                                         {val::timelimit, timelimit},
                                         {val::timeleft, u"-1"_s},
                                         {val::lastres, kOldDate}});
    if (timelimit == u"missing"_s)
        fake.temp.backend->write(u"HKEY_LOCAL_MACHINE\\"_s + key::user(account), val::timelimit,
                                 QByteArray(kFieldSize, ' '));
    const QString stored = fake.value(account, val::timelimit);
    fake.messages.answers = {reply};

    QCOMPARE(runReset(which, fake.app, account, hours, minutes), written);

    QStringList seen;
    for (const auto& m : fake.messages.shown)
        seen << shown(m);
    QCOMPARE(seen, messages);
    QCOMPARE(fake.value(account, val::lastres), lastres);
    QCOMPARE(fake.value(account, val::timeleft), timeleft);
    QCOMPARE(fake.value(account, val::timelimit), stored);
    // The other account is never touched.
    QCOMPARE(fake.value(1, val::lastres), date_text(fake.clock.today()));
    QCOMPARE(fake.value(1, val::timeleft), u"30"_s);
}

void TestResets::a_failed_write_is_reported_not_confirmed_data() {
    QTest::addColumn<int>("which");
    QTest::newRow("editor date") << int(EditorDate);
    QTest::newRow("editor time") << int(EditorTime);
    QTest::newRow("menu date") << int(MenuDate);
    QTest::newRow("menu time") << int(MenuTime);
}

void TestResets::a_failed_write_is_reported_not_confirmed() {
    QFETCH(int, which);
    test::FakeApp fake;
    const int account = fake.addAccount({{val::timeleft, u"-1"_s}, {val::lastres, kOldDate}});
    FaultyStoreBackend faulty(*fake.temp.backend);
    faulty.failFromWrite = 1;
    SettingsStore store(faulty);
    fake.app.services.store = &store;
    fake.messages.answers = {answer::Yes};

    QVERIFY(!runReset(which, fake.app, account, 1, 0));

    QCOMPARE(fake.messages.shown.size(), 2);
    const auto& report = fake.messages.shown.last();
    QVERIFY2(report.text.startsWith(u"An error has occurred. Please report it to "_s +
                                    kSupportAddress + u": "_s),
             qPrintable(report.text));
    QVERIFY(report.text.endsWith(u' ' + QString::number(error_number::StoreWrite)));
    QCOMPARE(report.flags, 0);
    QCOMPARE(report.caption, u"Zorbel Control"_s);
    QCOMPARE(fake.value(account, val::lastres), kOldDate);
    QCOMPARE(fake.value(account, val::timeleft), u"-1"_s);
}

QTEST_GUILESS_MAIN(TestResets)
#include "tst_resets.moc"
