#include "admin/settings_pages.h"
#include "session/frmlogon.h"
#include "session/session_control.h"
#include "shell/frmmain.h"
#include "shell/tray.h"
#include "support/test_store.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <sqlite3.h>

using namespace Qt::StringLiterals;
using namespace zc;

namespace {

const QString kRightsMessage =
    u"You don't have the rights to view/modify the settings you must \nbe an administrator"_s;
const QString kUnsavedQuestion =
    u"WARNING: You have not saved changes. Do you wish to save changes"_s;

// The settings window over a fake application, with the process's end
// recorded instead of carried out.
struct Program {
    test::FakeApp fake;
    frmmain window{fake.app};
    bool ended = false;
    // Whether the tray icon existed when the logon screen came up.
    bool trayBeforeLogon = false;
    bool logonShown = false;

    Program() {
        window.end_process = [this] { ended = true; };
    }

    // Logs the next logon screen on with account n as soon as it comes up.
    void answerNextLogon(int account, const QString& password = u"secret"_s) {
        QTimer::singleShot(0, &window, [this, account, password] {
            auto* form = qobject_cast<frmlogon*>(QApplication::activeModalWidget());
            if (!form)
                return;
            logonShown = true;
            trayBeforeLogon = window.tray().exists();
            form->cbo_Username->setCurrentIndex(account - 1);
            form->txt_password->setText(password);
            form->cmd_ok_Click();
        });
    }
    template <typename T> T* find(const QString& name) {
        T* w = window.findChild<T*>(name);
        if (!w)
            qFatal("no control %s", qPrintable(name));
        return w;
    }
    QAction* action(const QString& name) { return find<QAction>(name); }
    QPushButton* apply() { return find<QPushButton>(u"cmd_apply"_s); }
};

void removeValue(const QString& storePath, const QString& name) {
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(storePath).constData(), &db);
    const QByteArray sql = "DELETE FROM vals WHERE name = '" + name.toLatin1() + "'";
    sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

} // namespace

class TestFrmmain : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void start_up_data();
    void start_up();
    void removed_autorun_rewrites_every_global_value();
    void ok_with_unsaved_changes_answered_no_keeps_them();
    void ok_with_unsaved_changes_answered_yes_applies_them();
    void cancel_keeps_edits_and_apply_state();
    void close_question_data();
    void close_question();
    void program_closing_itself_asks_nothing();
    void administrator_commands_refused_to_a_user_data();
    void administrator_commands_refused_to_a_user();
    void administrator_reaches_settings_and_exit();
    void contents_says_there_is_no_help();
    void logon_as_another_user_stores_the_time_and_renews_the_tip();
    void logon_as_another_user_without_accounts_shows_nothing();
};

void TestFrmmain::start_up_data() {
    QTest::addColumn<QString>("number"); // "" none stored, "-" leave it to the accounts
    QTest::addColumn<int>("accounts");
    QTest::addColumn<bool>("logon");
    QTest::addColumn<QString>("tip");
    QTest::addColumn<QString>("rights");
    QTest::newRow("empty store") << QString() << 0 << false
                                 << u"Zorbel Control: Current user is: "_s << u"1"_s;
    QTest::newRow("a count of zero is no account")
        << u"0"_s << 0 << false << u"Zorbel Control: Current user is: "_s << u"1"_s;
    QTest::newRow("accounts present: the logon screen first")
        << u"-"_s << 2 << true << u"Zorbel Control: Current user is: fred"_s << u"0"_s;
}

void TestFrmmain::start_up() {
    QFETCH(QString, number);
    QFETCH(int, accounts);
    QFETCH(bool, logon);
    QFETCH(QString, tip);
    QFETCH(QString, rights);
    Program p;
    if (number == u"0")
        p.fake.setGlobal(val::Number, number);
    for (int i = 0; i < accounts; ++i)
        p.fake.addAccount();
    if (logon)
        p.answerNextLogon(1);

    p.window.Form_Load();

    QCOMPARE(p.logonShown, logon);
    QVERIFY(!p.trayBeforeLogon);
    QVERIFY(p.window.tray().exists());
    QCOMPARE(p.window.tray().tip(), tip);
    QCOMPARE(p.fake.app.session.rights, rights);
    QVERIFY(p.window.isHidden());
    QVERIFY(!p.apply()->isEnabled());
    QCOMPARE(p.fake.global(val::Number), QString::number(accounts));
    for (const NamedText& v : first_run_values())
        QCOMPARE(p.fake.global(v.name), v.value);
    // The first-run values are loaded as stored ones would be.
    QCOMPARE(p.action(u"mnu_mcreate"_s)->isVisible(), rights == u"1");
    QCOMPARE(p.window.settings().remembered_date_option(), 1);
}

void TestFrmmain::removed_autorun_rewrites_every_global_value() {
    Program p;
    p.fake.writeFirstRunValues();
    p.fake.setGlobal(val::ttout, u"10"_s);
    p.fake.setGlobal(val::llog, u"1"_s);
    p.fake.setGlobal(val::lfile, u"/var/log/zorbel.log"_s);
    removeValue(p.fake.temp.path, val::autorun);
    p.window.Form_Load();
    for (const NamedText& v : first_run_values())
        QCOMPARE(p.fake.global(v.name), v.value);
}

void TestFrmmain::ok_with_unsaved_changes_answered_no_keeps_them() {
    Program p;
    p.window.Form_Load();
    p.window.mnu_settings_Click();
    p.find<QCheckBox>(u"chk_autorun"_s)->setChecked(true);
    p.fake.messages.answers = {answer::No};
    p.window.cmd_ok_Click();
    QCOMPARE(p.fake.messages.texts(), QStringList{kUnsavedQuestion});
    QCOMPARE(p.fake.messages.shown[0].flags, 20);
    QCOMPARE(p.fake.messages.shown[0].caption, u"Zorbel Control"_s);
    QVERIFY(p.window.isHidden());
    QVERIFY(p.apply()->isEnabled());
    QVERIFY(p.find<QCheckBox>(u"chk_autorun"_s)->isChecked());
    QCOMPARE(p.fake.global(val::autorun), u"0"_s);
    // The next OK asks again.
    p.fake.messages.answers = {answer::No};
    p.window.cmd_ok_Click();
    QCOMPARE(p.fake.messages.shown.size(), 2);
}

void TestFrmmain::ok_with_unsaved_changes_answered_yes_applies_them() {
    Program p;
    p.window.Form_Load();
    p.find<QCheckBox>(u"chk_autorun"_s)->setChecked(true);
    p.fake.messages.answers = {answer::Yes};
    p.window.cmd_ok_Click();
    QCOMPARE(p.fake.global(val::autorun), u"1"_s);
    QVERIFY(!p.apply()->isEnabled());
    // Nothing left to save: no question.
    p.window.cmd_ok_Click();
    QCOMPARE(p.fake.messages.shown.size(), 1);
}

void TestFrmmain::cancel_keeps_edits_and_apply_state() {
    Program p;
    p.window.Form_Load();
    p.window.mnu_settings_Click();
    QVERIFY(p.window.isVisible());
    p.find<QLineEdit>(u"txt_ttimeout"_s)->setText(u"9"_s);
    p.window.cmd_cancel_Click();
    QVERIFY(p.window.isHidden());
    p.window.mnu_settings_Click();
    QCOMPARE(p.find<QLineEdit>(u"txt_ttimeout"_s)->text(), u"9"_s);
    QVERIFY(p.apply()->isEnabled());
    QVERIFY(p.fake.messages.shown.isEmpty());
}

void TestFrmmain::close_question_data() {
    QTest::addColumn<int>("reply");
    QTest::addColumn<bool>("ended");
    QTest::newRow("No keeps the window open") << answer::No << false;
    QTest::newRow("Yes ends the program") << answer::Yes << true;
}

void TestFrmmain::close_question() {
    QFETCH(int, reply);
    QFETCH(bool, ended);
    Program p;
    p.window.Form_Load();
    p.window.mnu_settings_Click();
    p.fake.messages.answers = {reply};
    p.window.close();
    QCOMPARE(p.fake.messages.texts(), QStringList{u"Do you wish to Close Zorbel Control?"_s});
    QCOMPARE(p.fake.messages.shown[0].flags, 276);
    QCOMPARE(p.ended, ended);
    QCOMPARE(p.window.isVisible(), !ended);
    QCOMPARE(p.window.tray().exists(), !ended);
}

void TestFrmmain::program_closing_itself_asks_nothing() {
    Program p;
    p.window.Form_Load();
    p.window.mnu_settings_Click();
    p.window.mnu_Exit_Click();
    QVERIFY(p.ended);
    QVERIFY(p.fake.messages.shown.isEmpty());
    QVERIFY(!p.window.tray().exists());
    QVERIFY(!p.window.session().tim_countdown().isActive());
}

void TestFrmmain::administrator_commands_refused_to_a_user_data() {
    QTest::addColumn<QString>("item");
    QTest::addColumn<QStringList>("messages");
    QTest::newRow("Settings shows the rights message")
        << u"mnu_settings"_s << QStringList{kRightsMessage};
    QTest::newRow("Create Account shows the rights message")
        << u"mnu_mcreate"_s << QStringList{kRightsMessage};
    QTest::newRow("Close does nothing at all") << u"mnu_close"_s << QStringList{};
    QTest::newRow("Exit does nothing at all") << u"mnu_Exit"_s << QStringList{};
}

void TestFrmmain::administrator_commands_refused_to_a_user() {
    QFETCH(QString, item);
    QFETCH(QStringList, messages);
    Program p;
    p.fake.writeFirstRunValues();
    p.fake.addAccount();
    p.answerNextLogon(1);
    p.window.Form_Load();
    QCOMPARE(p.fake.app.session.rights, u"0"_s);
    p.action(item)->trigger();
    QCOMPARE(p.fake.messages.texts(), messages);
    for (const auto& shown : p.fake.messages.shown) {
        QCOMPARE(shown.flags, 16);
        QCOMPARE(shown.caption, u"Zorbel Control"_s);
    }
    QVERIFY(p.window.isHidden());
    QVERIFY(!p.ended);
    QVERIFY(p.window.tray().exists());
}

void TestFrmmain::administrator_reaches_settings_and_exit() {
    Program p;
    p.window.Form_Load();
    p.action(u"mnu_settings"_s)->trigger();
    QVERIFY(p.window.isVisible());
    p.action(u"mnu_mclose"_s)->trigger();
    QVERIFY(p.window.isHidden());
    p.action(u"mnu_close"_s)->trigger();
    QVERIFY(p.ended);
    QVERIFY(p.fake.messages.shown.isEmpty());
}

void TestFrmmain::contents_says_there_is_no_help() {
    Program p;
    p.window.Form_Load();
    p.action(u"mnu_contents"_s)->trigger();
    QCOMPARE(p.fake.messages.texts(),
             QStringList{u"There is no help file for version 1.0 hopefully in version 1.1"_s});
    QCOMPARE(p.fake.messages.shown[0].flags, 48);
}

void TestFrmmain::logon_as_another_user_stores_the_time_and_renews_the_tip() {
    Program p;
    p.fake.writeFirstRunValues();
    p.fake.addAccount({{val::timeleft, u"30"_s}});
    p.fake.addAccount({{val::logid, u"wilma"_s}, {val::timeleft, u"45"_s}});
    p.answerNextLogon(1);
    p.window.Form_Load();
    SessionControl& session = p.window.session();
    QVERIFY(session.tim_countdown().isActive());
    for (int i = 0; i < 10; ++i)
        session.tim_countdown_Timer();

    p.answerNextLogon(2);
    p.action(u"mnu_logon"_s)->trigger();
    QVERIFY(p.logonShown);
    QCOMPARE(p.fake.value(1, val::timeleft), u"20"_s);
    QCOMPARE(p.window.tray().tip(), u"Zorbel Control: Current user is: wilma"_s);
    QCOMPARE(p.fake.app.session.countdown, u"45"_s);
    QVERIFY(p.window.isHidden());
}

void TestFrmmain::logon_as_another_user_without_accounts_shows_nothing() {
    Program p;
    p.window.Form_Load();
    p.answerNextLogon(1);
    p.action(u"mnu_logon"_s)->trigger();
    QVERIFY(!p.logonShown);
    QVERIFY(!p.fake.keyLock.locked);
}

QTEST_MAIN(TestFrmmain)
#include "tst_frmmain.moc"
