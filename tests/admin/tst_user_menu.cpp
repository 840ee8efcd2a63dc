/*
 * Checks the captions of the account menu and what its log and wave file entries do. Each test
 * writes accounts into a FakeApp, sets selected_user by hand and calls buid_menu, so neither a
 * filled list nor a mouse event is needed. The menu reads the account from the store through that
 * number, which must therefore be set before the call. Triggered entries end up in the fixture's
 * editor and sound objects, which record the file names they were given.
 */
#include "admin/user_list_page.h"
#include "admin_fixture.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QTest>
#include <QTreeWidget>

using namespace Qt::StringLiterals;
using namespace zc;
using namespace zc::test;

class TestUserMenu : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void captions_describe_the_account_data();
    void captions_describe_the_account();
    void the_log_file_item_creates_a_missing_file_once();
    void the_file_items_act_on_the_stored_names_data();
    void the_file_items_act_on_the_stored_names();
};

// As in the list tests, a row names only the values that differ from the defaults of add_account,
// which are 30 minutes for both times and a Daily period.
void TestUserMenu::captions_describe_the_account_data() {
    QTest::addColumn<Values>("values");
    QTest::addColumn<QString>("account");
    QTest::addColumn<QStringList>("info");

    const QString today = date_text(FakeClock().today());
    const QString yesterday = date_text(FakeClock().today().addDays(-1));
    // Builds the nine captions in menu order. The runs of spaces after the labels are part of the
    // expected text. A null lastres stands for today, so a row can still pass a text made of
    // spaces and have it kept.
    auto info = [&](const QString& admin, const QString& limit, const QString& left,
                    const QString& period = u"Daily"_s, const QString& lastres = QString(),
                    const QString& log = u"None"_s, const QString& wav = u"None"_s) {
        return QStringList{u"Real Name:      Fred Bloggs"_s,
                           u"Logon Name:   fred"_s,
                           u"Administrator:   "_s + admin,
                           u"Time Limit:       "_s + limit,
                           u"Time left:         "_s + left,
                           u"Timed By:        "_s + period,
                           u"Last Reset:     "_s + (lastres.isNull() ? today : lastres),
                           u"LogFile:           "_s + log,
                           u"Wavfile:          "_s + wav};
    };

    QTest::newRow("a timed account within its period")
        << Values{{val::timelimit, u"90"_s}, {val::timeleft, u"45"_s}} << u"Account Enabled"_s
        << info(u"NO"_s, u"01:30:00"_s, u"00:45:00"_s);
    QTest::newRow("rights 1 is YES") << Values{{val::rights, u"1"_s}} << u"Account Enabled"_s
                                     << info(u"YES"_s, u"00:30:00"_s, u"00:30:00"_s);
    QTest::newRow("missing rights read as YES")
        << Values{{val::rights, kNeverWritten}} << u"Account Enabled"_s
        << info(u"YES"_s, u"00:30:00"_s, u"00:30:00"_s);
    // Missing and empty rights both read as YES in the menu, whereas the list row expects NO for
    // empty rights, so the two displays cannot share one reading of this field.
    QTest::newRow("empty rights read as YES")
        << Values{{val::rights, QString()}} << u"Account Enabled"_s
        << info(u"YES"_s, u"00:30:00"_s, u"00:30:00"_s);
    // The limit of 0 outweighs the stored count here, so the account is called enabled although
    // the count is below zero.
    QTest::newRow("an unlimited account with a stored -1 is enabled")
        << Values{{val::timelimit, u"0"_s}, {val::timeleft, u"-1"_s}} << u"Account Enabled"_s
        << info(u"NO"_s, u"Unlimited"_s, u"Unlimited"_s);
    QTest::newRow("time used up under a limit is disabled and shows None")
        << Values{{val::timelimit, u"30"_s}, {val::timeleft, u"-1"_s}} << u"Account Disabled"_s
        << info(u"NO"_s, u"00:30:00"_s, u"None"_s);
    QTest::newRow("any count below zero is used up: disabled and None")
        << Values{{val::timelimit, u"30"_s}, {val::timeleft, u"-2"_s}} << u"Account Disabled"_s
        << info(u"NO"_s, u"00:30:00"_s, u"None"_s);
    // 30 minutes are left and the caption still shows them; the period that ended yesterday is
    // enough to disable the account.
    QTest::newRow("a period that ran out is disabled whatever the time left")
        << Values{{val::lastres, yesterday}} << u"Account Disabled"_s
        << info(u"NO"_s, u"00:30:00"_s, u"00:30:00"_s, u"Daily"_s, yesterday);
    // The time left may be larger than the limit and is shown as stored: 59 gives 00:59:00 and 60
    // gives 01:00:00.
    QTest::newRow("a 59-minute limit, a weekly period")
        << Values{{val::timelimit, u"59"_s}, {val::timeleft, u"60"_s}, {val::used, u"1"_s}}
        << u"Account Enabled"_s << info(u"NO"_s, u"00:59:00"_s, u"01:00:00"_s, u"Weekly"_s);
    QTest::newRow("an unknown period code is shown as stored")
        << Values{{val::used, u"7"_s}} << u"Account Enabled"_s
        << info(u"NO"_s, u"00:30:00"_s, u"00:30:00"_s, u"7"_s);
    QTest::newRow("a missing last reset is within the period and shown as spaces")
        << Values{{val::lastres, kNeverWritten}} << u"Account Enabled"_s
        << info(u"NO"_s, u"00:30:00"_s, u"00:30:00"_s, u"Daily"_s, QString(100, u' '));
    QTest::newRow("log and wave files are named")
        << Values{{val::lname, u"/var/log/fred.log"_s}, {val::wavfilename, u"hi.wav"_s}}
        << u"Account Enabled"_s
        << info(u"NO"_s, u"00:30:00"_s, u"00:30:00"_s, u"Daily"_s, QString(),
                u"/var/log/fred.log"_s, u"hi.wav"_s);
}

// The first account has another name and its time used up. A menu built for the wrong account
// would differ in its name, and for the enabled rows in the account caption too.
void TestUserMenu::captions_describe_the_account() {
    QFETCH(Values, values);
    QFETCH(QString, account);
    QFETCH(QStringList, info);
    FakeApp fx;
    add_account(fx, {{val::Real_name, u"Someone Else"_s}, {val::timeleft, u"-1"_s}});
    add_account(fx, values);
    UserListPage page(fx.app);
    fx.app.selected_user = 2;
    page.buid_menu();

    QCOMPARE(page.mnu_account->text(), account);
    // The actions are read in menu order, so a missing, extra or misplaced entry fails along with
    // a wrong text.
    QStringList shown;
    for (QAction* item : page.mnu_User->actions())
        shown << item->text();
    QCOMPARE(shown, info);
}

// The file does not exist at first. The first trigger has to create it with one line, and the
// second must neither add to it nor start it anew.
void TestUserMenu::the_log_file_item_creates_a_missing_file_once() {
    FakeApp fx;
    const QString log = fx.temp.dir.filePath(u"fred.log"_s);
    add_account(fx, {{val::lname, log}});
    UserListPage page(fx.app);
    fx.app.selected_user = 1;
    page.buid_menu();

    // The array counts from 0 while the object names count from 1, so index 7 is the entry named
    // with 8, the log file.
    page.mnu_user_info[7]->trigger();
    page.mnu_user_info[7]->trigger();

    QFile file(log);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    QCOMPARE(lines.size(), 2); // one line and what follows its end
    QVERIFY(lines[0].startsWith("New Log Created on "));
    QVERIFY(lines[1].isEmpty());
    // Creating the file happens once, but the editor is asked to open it on both triggers.
    QCOMPARE(fx.editor.opened, (QStringList{log, log}));
}

// Entry 8 is the log file and entry 9 the wave file. An empty stored name must lead to no action
// at all.
void TestUserMenu::the_file_items_act_on_the_stored_names_data() {
    QTest::addColumn<int>("item");
    QTest::addColumn<QString>("lname");
    QTest::addColumn<QString>("wavfilename");
    QTest::addColumn<QStringList>("opened");
    QTest::addColumn<QStringList>("played");
    QTest::newRow("the wave file item plays the stored file")
        << 9 << QString() << u"/sounds/hello.wav"_s << QStringList()
        << QStringList{u"/sounds/hello.wav"_s};
    QTest::newRow("an empty wave file plays nothing")
        << 9 << QString() << QString() << QStringList() << QStringList();
    QTest::newRow("an empty log file opens nothing")
        << 8 << QString() << u"/sounds/hello.wav"_s << QStringList() << QStringList();
    // Both file names are filled in for the first seven entries, so one that wrongly opened or
    // played something would leave a trace.
    for (int item = 1; item <= 7; ++item)
        QTest::addRow("item %d does nothing", item)
            << item << u"/tmp/never-made.log"_s << u"/sounds/hello.wav"_s << QStringList()
            << QStringList();
}

void TestUserMenu::the_file_items_act_on_the_stored_names() {
    QFETCH(int, item);
    QFETCH(QString, lname);
    QFETCH(QString, wavfilename);
    QFETCH(QStringList, opened);
    QFETCH(QStringList, played);
    FakeApp fx;
    add_account(fx, {{val::lname, lname}, {val::wavfilename, wavfilename}});
    UserListPage page(fx.app);
    fx.app.selected_user = 1;
    page.buid_menu();
    // The number is part of the object name, brackets included, so entry 9 is found as
    // mnu_user_info(9).
    page.findChild<QAction*>(u"mnu_user_info(%1)"_s.arg(item))->trigger();
    // Both records are compared for every entry, so the log entry must not play a sound and the
    // wave entry must not open the editor.
    QCOMPARE(fx.editor.opened, opened);
    QCOMPARE(fx.sound.played, played);
}

QTEST_MAIN(TestUserMenu)
#include "tst_user_menu.moc"
