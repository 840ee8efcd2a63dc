#include "admin/frm_setpassword.h"
#include "admin/frmadduser.h"
#include "admin/settings_pages.h"
#include "admin/user_list_page.h"
#include "desktop/gui_services.h"
#include "rules/number.h"
#include "session/frm_asktime.h"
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
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTextDocument>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>

#include <sqlite3.h>

using namespace Qt::StringLiterals;
using namespace zc;

namespace {

// The line break is part of the expected text, so the comparison also covers where the box breaks
// its line.
const QString kRightsMessage =
    u"You don't have the rights to view/modify the settings you must \nbe an administrator"_s;
const QString kUnsavedQuestion =
    u"WARNING: You have not saved changes. Do you wish to save changes"_s;

// The settings window over a fake application, with the process's end
// recorded instead of carried out.
struct Program {
    // Must stay declared before the window, which is built from fake.app; members are destroyed in
    // reverse, so the window goes while the application it uses still exists.
    test::FakeApp fake;
    frmmain window{fake.app};
    bool ended = false;
    // Whether the tray icon existed when the logon screen came up.
    bool trayBeforeLogon = false;
    bool logonShown = false;

    Program() {
        // Set before a test can reach Exit or the close question, so that ending the program only
        // sets a flag and the checks after it still run.
        window.end_process = [this] { ended = true; };
    }

    // Logs the next logon screen on with account n as soon as it comes up.
    void answerNextLogon(int account, const QString& password = u"secret"_s) {
        // A zero timer fires once an event loop runs, which here is the logon screen's own. Call
        // this before whatever opens the screen: afterwards is too late, as that call does not
        // return until the screen closes. It answers one screen; a second logon needs another
        // call.
        QTimer::singleShot(0, &window, [this, account, password] {
            auto* form = qobject_cast<frmlogon*>(QApplication::activeModalWidget());
            // Without a logon screen the shot is spent and logonShown stays false.
            if (!form)
                return;
            logonShown = true;
            // Read before OK is clicked, because the click lets Form_Load go on, and the tray icon
            // may exist by the time the test can look.
            trayBeforeLogon = window.tray().exists();
            // Accounts count from 1 and the list's entries from 0: account 2 is entry 1.
            form->cbo_Username->setCurrentIndex(account - 1);
            form->txt_password->setText(password);
            form->cmd_ok_Click();
        });
    }
    template <typename T> T* find(const QString& name) {
        // Finds by type and name together, so a control of another type under this name gives null
        // too. qFatal then ends the whole test program, which is why callers use the result
        // without a check.
        T* w = window.findChild<T*>(name);
        if (!w)
            qFatal("no control %s", qPrintable(name));
        return w;
    }
    QAction* action(const QString& name) { return find<QAction>(name); }
    QPushButton* apply() { return find<QPushButton>(u"cmd_apply"_s); }
};

// The program's dialogs and boxes that still exist, shown or not, other than
// the logon screen.
QStringList dialogsLeft() {
    // topLevelWidgets also lists hidden windows and dialogs that have a parent, so a dialog that
    // was closed but not deleted is still reported. One without an object name appears under its
    // class name.
    QStringList left;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QDialog*>(w) && !qobject_cast<frmlogon*>(w))
            left << (w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                               : w->objectName());
    return left;
}

// Logs the logon screen on with account n whenever it comes up, and notes
// which other windows still existed then. Anything of the earlier session
// still open after that logon is noted and closed, so that a test of a
// window left open ends instead of waiting on it.
struct LogonWatch {
    // Polls for as long as the watch exists, unlike answerNextLogon, because the test cannot tell
    // in which event loop or how late the logon screen will come.
    QTimer poll;
    QStringList leftAtLogon;
    QStringList openAfterLogon;
    // Event loops running while the logon screen is up, its own included.
    int loopsAtLogon = 0;
    // Says that OK was clicked, not that the logon was accepted; the test compares the logon name
    // for that.
    bool loggedOn = false;

    explicit LogonWatch(int account) {
        // An interval of 0 fires whenever the running loop has nothing else to do, also inside the
        // loop of a modal editor or message box.
        poll.setInterval(0);
        QObject::connect(&poll, &QTimer::timeout, [this, account] {
            if (auto* form = qobject_cast<frmlogon*>(QApplication::activeModalWidget())) {
                // Noted before the click, while the logon screen is still up and the new session
                // has not begun.
                leftAtLogon += dialogsLeft();
                loopsAtLogon = QThread::currentThread()->loopLevel();
                form->cbo_Username->setCurrentIndex(account - 1);
                form->txt_password->setText(u"secret"_s);
                form->cmd_ok_Click();
                loggedOn = true;
                return;
            }
            // Until the logon, open dialogs are the ones the test itself put up, and closing them
            // here would hide whether the end of the session does it.
            if (!loggedOn)
                return;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) {
                    // Lists all the dialogs that exist, not just this one, so the failure text
                    // shows the whole picture. Nested dialogs that stay open are met again at the
                    // next poll.
                    openAfterLogon << dialogsLeft();
                    d->reject();
                }
        });
        poll.start();
    }
};

// Deletes the row by SQL on a connection of its own, straight in the store's file, and closes that
// connection before returning so that it holds nothing when Form_Load reads the store.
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
    void the_tray_menu_data();
    void the_tray_menu();
    void the_request_dialog();
    void start_up_data();
    void start_up();
    void removed_autorun_rewrites_every_global_value();
    void ok_with_unsaved_changes_answered_no_keeps_them();
    void ok_with_unsaved_changes_answered_yes_applies_them();
    void cancel_keeps_edits_and_apply_state();
    void settings_shows_the_stored_accounts_each_time_it_opens();
    void close_question_data();
    void close_question();
    void program_closing_itself_asks_nothing();
    void administrator_commands_refused_to_a_user_data();
    void administrator_commands_refused_to_a_user();
    void administrator_reaches_settings_and_exit();
    void contents_says_there_is_no_help();
    void logon_as_another_user_stores_the_time_and_renews_the_tip();
    void logon_as_another_user_without_accounts_shows_nothing();
    void session_end_closes_the_administrators_windows_data();
    void session_end_closes_the_administrators_windows();
};

// Without accounts there is nobody to log on: the current user stays blank and the rights are "1",
// an administrator's. With accounts the logon screen decides, and fred gets "0".
void TestFrmmain::start_up_data() {
    QTest::addColumn<QString>("number"); // "" none stored, "-" leave it to the accounts
    QTest::addColumn<int>("accounts");
    QTest::addColumn<bool>("logon");
    QTest::addColumn<QString>("tip");
    QTest::addColumn<QString>("rights");
    QTest::newRow("empty store") << QString() << 0 << false
                                 << u"Zorbel Control: Current user is: "_s << u"1"_s;
    // A stored "0" must act like no stored number at all: no logon screen and administrator's
    // rights.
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
    const bool administrator = rights == u"1";
    // An administrator's start reads the global settings, and a store that
    // never had them gets the first-run values, loaded as stored ones would
    // be. A user's logon reads nothing of them.
    for (const NamedText& v : first_run_values())
        QCOMPARE(is_missing(p.fake.global(v.name)), !administrator);
    if (administrator)
        for (const NamedText& v : first_run_values())
            QCOMPARE(p.fake.global(v.name), v.value);
    QCOMPARE(p.action(u"mnu_mcreate"_s)->isVisible(), administrator);
    QCOMPARE(p.window.settings().remembered_date_option(), administrator ? 1 : 4);
    // The count of accounts is started at "0" by the first list that meets
    // it: the logon screen's, or the user list's when the window opens.
    if (administrator)
        p.window.mnu_settings_Click();
    QCOMPARE(p.fake.global(val::Number), QString::number(accounts));
}

// A store without autorun counts as a new one: Form_Load writes the whole first-run set again,
// whatever the other values held before.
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

// Answering No puts the window away but throws nothing away: the tick stays, Apply stays enabled,
// and the store still holds "0".
void TestFrmmain::ok_with_unsaved_changes_answered_no_keeps_them() {
    Program p;
    p.window.Form_Load();
    p.window.mnu_settings_Click();
    p.find<QCheckBox>(u"chk_autorun"_s)->setChecked(true);
    // The fake box takes its reply from this list at the moment it is asked, so the answer has to
    // be there before the click.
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

// The edit is made without opening the window first; Apply follows the controls, shown or hidden.
// Yes writes the value and disables Apply, and that is why the second OK adds no box and the count
// stays at 1.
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

// Cancel only hides the window: it asks nothing, reverts nothing, and the edit is there again when
// Settings is reopened.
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

// Opening Settings reads the account list from the store anew, but must leave the other tabs
// alone, or edits not yet applied would be lost.
void TestFrmmain::settings_shows_the_stored_accounts_each_time_it_opens() {
    Program p;
    p.window.Form_Load();
    QTreeWidget* list = p.find<QTreeWidget>(u"lv_users"_s);
    QCOMPARE(list->topLevelItemCount(), 0);
    p.find<QLineEdit>(u"txt_ttimeout"_s)->setText(u"9"_s); // not applied

    // Accounts are written while the window is hidden (by another
    // administrator's program, or a time-out's used-up mark).
    p.fake.addAccount({{val::timelimit, u"30"_s}, {val::timeleft, u"30"_s}});
    p.window.mnu_settings_Click();
    QCOMPARE(list->topLevelItemCount(), 1);
    // Column 4 shows the time left: "30" minutes read as 00:30:00, and "-1", the used-up mark, as
    // None further down.
    QCOMPARE(list->topLevelItem(0)->text(4), u"00:30:00"_s);
    // Two icons share a cache key when one is a copy of the other, so the picture is identified
    // without comparing pixels.
    const qint64 person = p.window.users().image(1).cacheKey();
    QCOMPARE(list->topLevelItem(0)->icon(0).cacheKey(), person);

    p.window.cmd_cancel_Click();
    // Written to the store directly, not through the window, so only reading it again at the next
    // opening can show it.
    p.fake.store().put(key::user(1), val::timeleft, u"-1"_s);
    p.window.mnu_settings_Click();
    QCOMPARE(list->topLevelItem(0)->text(4), u"None"_s);
    QCOMPARE(list->topLevelItem(0)->icon(0).cacheKey(), p.window.users().image(2).cacheKey());
    // The other tabs keep their unsaved edits.
    QCOMPARE(p.find<QLineEdit>(u"txt_ttimeout"_s)->text(), u"9"_s);
    QVERIFY(p.apply()->isEnabled());
}

void TestFrmmain::close_question_data() {
    QTest::addColumn<int>("reply");
    QTest::addColumn<bool>("ended");
    QTest::newRow("No keeps the window open") << answer::No << false;
    QTest::newRow("Yes ends the program") << answer::Yes << true;
}

// Closing the window raises the question. No leaves window and tray as they were; Yes records the
// end, hides the window and removes the tray icon, so the last three checks all follow from one
// flag.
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
    QVERIFY(!p.fake.authority.engine().tick_timer().isActive());
}

// Two commands explain the refusal and two stay silent; an empty list means that a box of whatever
// kind fails the row.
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
    // Triggers the action itself, so the refusal is tested in the command and not in the menu.
    // Create Account is hidden from a user, as start_up checks, but has to refuse all the same.
    p.action(item)->trigger();
    QCOMPARE(p.fake.messages.texts(), messages);
    // Runs zero times for the silent commands.
    for (const auto& shown : p.fake.messages.shown) {
        QCOMPARE(shown.flags, 16);
        QCOMPARE(shown.caption, u"Zorbel Control"_s);
    }
    QVERIFY(p.window.isHidden());
    QVERIFY(!p.ended);
    QVERIFY(p.window.tray().exists());
}

// With no accounts the session has administrator's rights from the start. The two close items
// differ: mnu_mclose hides the window, mnu_close ends the program.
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
    SessionEngine& engine = p.fake.authority.engine();
    QVERIFY(engine.tick_timer().isActive());
    for (int i = 0; i < 10; ++i)
        engine.tick_Timer();

    p.answerNextLogon(2);
    p.action(u"mnu_logon"_s)->trigger();
    QVERIFY(p.logonShown);
    QCOMPARE(p.fake.value(1, val::timeleft), u"20"_s);
    QCOMPARE(p.window.tray().tip(), u"Zorbel Control: Current user is: wilma"_s);
    QCOMPARE(p.fake.app.session.countdown, u"45"_s);
    QVERIFY(p.window.isHidden());
}

// With nobody to log on the command must do nothing, which includes not leaving the keys locked,
// since no logon would follow to free them.
void TestFrmmain::logon_as_another_user_without_accounts_shows_nothing() {
    Program p;
    p.window.Form_Load();
    p.answerNextLogon(1);
    p.action(u"mnu_logon"_s)->trigger();
    QVERIFY(!p.logonShown);
    QVERIFY(!p.fake.keyLock.locked);
}

namespace {
// What is open when the administrator's session ends.
enum class Open {
    // No dialog, but the settings window is still open with an unsaved edit, as it is in all the
    // rows.
    Nothing,
    AddEditor,
    ModifyEditor,
    DeletionQuestion,
    PasswordDialog,
    ResetQuestion
};
} // namespace

void TestFrmmain::session_end_closes_the_administrators_windows_data() {
    QTest::addColumn<Open>("open");
    QTest::addColumn<bool>("timeOut"); // else "Logon as another user"

    QTest::newRow("time-out with the editor adding an administrator") << Open::AddEditor << true;
    QTest::newRow("time-out with the editor making the user an administrator")
        << Open::ModifyEditor << true;
    QTest::newRow("time-out with the deletion question open") << Open::DeletionQuestion << true;
    QTest::newRow("time-out with the password dialog open over the editor")
        << Open::PasswordDialog << true;
    QTest::newRow("time-out with a reset question open") << Open::ResetQuestion << true;
    QTest::newRow("time-out with only unsaved settings") << Open::Nothing << true;
    QTest::newRow("logon as another user with the deletion question open")
        << Open::DeletionQuestion << false;
    QTest::newRow("logon as another user with only unsaved settings") << Open::Nothing << false;
}

// A timed administrator's session ends while one of the administrator's
// windows is open (real message boxes, real nested event loops); the next
// logon is a user's, who must find nothing of the administrator's left.
void TestFrmmain::session_end_closes_the_administrators_windows() {
    QFETCH(Open, open);
    QFETCH(bool, timeOut);

    Program p;
    p.fake.writeFirstRunValues();
    p.fake.setGlobal(val::Timeout, u"3"_s);
    p.fake.setGlobal(val::cmuser, u"0"_s);
    p.fake.addAccount({{val::logid, u"boss"_s}, {val::rights, u"1"_s}, {val::timeleft, u"1"_s}});
    p.fake.addAccount({{val::logid, u"kid"_s}, {val::timeleft, u"15"_s}});
    const QString bossPassword = p.fake.value(1, val::password);
    const QString ttout = p.fake.global(val::ttout);
    p.answerNextLogon(1);
    p.window.Form_Load();
    QVERIFY(p.fake.app.isAdministrator());
    SessionEngine& engine = p.fake.authority.engine();
    engine.tick_Timer(); // the last minute begins
    QtMessageService boxes;
    p.fake.app.services.messages = &boxes;

    p.action(u"mnu_settings"_s)->trigger();
    auto* txt_ttimeout = p.find<QLineEdit>(u"txt_ttimeout"_s);
    txt_ttimeout->setText(u"9"_s);
    QVERIFY(p.apply()->isEnabled());

    auto endSession = [&] {
        if (timeOut)
            engine.tick_Timer();
        else
            p.action(u"mnu_logon"_s)->trigger();
    };
    QString seen;
    // Runs inside the window's own event loop, once it is up.
    auto whenOpen = [&](auto&& then) {
        QTimer::singleShot(0, &p.window, [&, then] {
            if (QWidget* w = QApplication::activeModalWidget())
                seen = QString::fromLatin1(w->metaObject()->className());
            then();
        });
    };
    LogonWatch watch(2);
    UserListPage& users = p.window.users();
    switch (open) {
    case Open::Nothing:
        endSession();
        break;
    case Open::AddEditor:
        whenOpen([&] {
            auto* editor = qobject_cast<frmadduser*>(QApplication::activeModalWidget());
            QVERIFY(editor);
            editor->txt_Logonid->setText(u"evil"_s);
            editor->chk_admin->setChecked(true);
            editor->txt_password->setText(u"x"_s);
            editor->txt_repassword->setText(u"x"_s);
            QVERIFY(editor->cmd_apply->isEnabled());
            endSession();
        });
        users.cmd_adduser_Click();
        break;
    case Open::ModifyEditor:
        p.fake.app.selected_user = 2;
        whenOpen([&] {
            auto* editor = qobject_cast<frmadduser*>(QApplication::activeModalWidget());
            QVERIFY(editor);
            editor->chk_admin->setChecked(true);
            endSession();
        });
        users.cmd_Modify_Click();
        break;
    case Open::DeletionQuestion:
        p.fake.app.selected_user = 2;
        whenOpen(endSession);
        users.cmd_deleteuser_Click();
        break;
    case Open::PasswordDialog:
        p.fake.app.selected_user = 1;
        whenOpen([&] {
            auto* editor = qobject_cast<frmadduser*>(QApplication::activeModalWidget());
            QVERIFY(editor);
            whenOpen([&] {
                auto* dialog = qobject_cast<frm_setpassword*>(QApplication::activeModalWidget());
                QVERIFY(dialog);
                const auto boxes = dialog->findChildren<QLineEdit*>();
                for (QLineEdit* box : boxes)
                    box->setText(u"pwned"_s);
                endSession();
            });
            editor->cmd_change->click();
        });
        users.cmd_Modify_Click();
        break;
    case Open::ResetQuestion:
        p.fake.app.selected_user = 2;
        whenOpen(endSession);
        users.mnu_rtime_Click();
        break;
    }
    if (open == Open::PasswordDialog)
        QCOMPARE(seen, u"zc::frm_setpassword"_s);
    else if (open == Open::DeletionQuestion || open == Open::ResetQuestion)
        QCOMPARE(seen, u"QMessageBox"_s);
    else if (open != Open::Nothing)
        QCOMPARE(seen, u"zc::frmadduser"_s);

    QTRY_VERIFY(watch.loggedOn);
    QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);
    QCOMPARE(p.fake.app.session.logon_name, u"kid"_s);
    QVERIFY(!p.fake.app.isAdministrator());
    // The logon screen came up only once every window of the session had
    // gone, and nothing was left open over the new session.
    QCOMPARE(watch.leftAtLogon.join(u", "_s), QString());
    QCOMPARE(watch.openAfterLogon.join(u", "_s), QString());
    QCOMPARE(dialogsLeft().join(u", "_s), QString());
    // Not from inside the loop of a window that was open: the test runs no
    // loop of its own, so the logon screen's is the only one.
    QCOMPARE(watch.loopsAtLogon, 1);
    QVERIFY(p.window.isHidden());

    // Nothing unsaved was written and no question was answered for anyone.
    QCOMPARE(p.fake.global(val::Number), u"2"_s);
    QCOMPARE(p.fake.value(2, val::logid), u"kid"_s);
    QCOMPARE(p.fake.value(2, val::rights), u"0"_s);
    // Not reset to the limit: the time left is the one the user's own
    // session counts from.
    QCOMPARE(p.fake.value(2, val::timeleft), p.fake.app.session.countdown);
    QVERIFY(read_number(p.fake.app.session.countdown) <= 15);
    QCOMPARE(p.fake.value(1, val::password), bossPassword);
    QCOMPARE(p.fake.global(val::ttout), ttout);
    // Nothing is left to apply.
    QVERIFY(!p.apply()->isEnabled());

    p.fake.app.services.messages = &p.fake.messages;
    p.action(u"mnu_settings"_s)->trigger();
    QCOMPARE(p.fake.messages.texts(), QStringList{kRightsMessage});
    QVERIFY(p.window.isHidden());
    // The settings tabs show the store again when an administrator next
    // opens the window, with nothing to apply.
    p.fake.app.session.rights = u"1"_s;
    p.action(u"mnu_settings"_s)->trigger();
    QCOMPARE(txt_ttimeout->text(), ttout);
    QVERIFY(!p.apply()->isEnabled());
    p.window.cmd_cancel_Click();
}

void TestFrmmain::the_tray_menu_data() {
    QTest::addColumn<QString>("rights");
    QTest::addColumn<QString>("timeleft");
    QTest::addColumn<bool>("asks");
    QTest::newRow("a counted session") << u"0"_s << u"30"_s << true;
    QTest::newRow("unlimited time") << u"0"_s << u"0"_s << false;
    QTest::newRow("an administrator") << u"1"_s << u"30"_s << false;
}

void TestFrmmain::the_tray_menu() {
    QFETCH(QString, rights);
    QFETCH(QString, timeleft);
    QFETCH(bool, asks);
    Program p;
    p.fake.addAccount({{val::rights, rights}, {val::timeleft, timeleft}});
    p.answerNextLogon(1);
    p.window.Form_Load();
    QMenu& menu = p.window.mnu_taskbar();
    Q_EMIT menu.aboutToShow();
    QStringList shown;
    for (const QAction* a : menu.actions())
        if (a->isVisible())
            shown << (a->isSeparator() ? u"-"_s : a->text());
    // The existing items in their order, the new one after the logon's.
    QStringList expected{u"Settings"_s, u"-"_s};
    if (rights == u"1")
        expected << u"Create Account"_s;
    expected << u"Logon as another user"_s;
    if (asks)
        expected << u"Ask for More Time…"_s;
    expected << u"-"_s << u"Close"_s;
    QCOMPARE(shown, expected);
    QCOMPARE(menu.defaultAction(), p.action(u"mnu_logon"_s));
    if (!asks)
        return;

    // On its own the program has no administrator to ask: it says so, and
    // opens no dialog.
    p.fake.app.services.messages = &p.fake.messages;
    p.action(u"mnu_askmore"_s)->trigger();
    QCOMPARE(p.fake.messages.texts(),
             QStringList{u"Requests for more time reach the administrators through the Zorbel "
                         u"Control service, which this seat does not use. Ask an administrator "
                         u"in person."_s});
    QVERIFY(dialogsLeft().isEmpty());
    // An answer is shown as an administrator's message is.
    p.fake.messages.shown.clear();
    Q_EMIT p.fake.authority.timeRequestAnswered(20, 15);
    Q_EMIT p.fake.authority.timeRequestAnswered(20, 0);
    QCOMPARE(p.fake.messages.texts(),
             (QStringList{Qt::convertFromPlainText(u"An administrator gave you 15 minutes more; "
                                                   u"you asked for 20 minutes."_s,
                                                   Qt::WhiteSpaceNormal),
                          Qt::convertFromPlainText(u"An administrator refused your request for "
                                                   u"20 minutes more."_s,
                                                   Qt::WhiteSpaceNormal)}));
    QCOMPARE(p.fake.messages.shown[0].caption, u"Zorbel Control - Message"_s);
}

void TestFrmmain::the_request_dialog() {
    frm_asktime form;
    for (const QString& name : {u"txt_minutes"_s, u"txt_reason"_s, u"cmd_ask"_s, u"cmd_cancel"_s}) {
        auto* w = form.findChild<QWidget*>(name);
        QVERIFY2(w && !w->accessibleName().isEmpty(), qPrintable(name));
    }
    QCOMPARE(form.txt_minutes->minimum(), 1);
    QCOMPARE(form.txt_minutes->maximum(), 1440);
    // One line of at most 100 characters.
    QTest::keyClicks(form.txt_reason, QString(120, u'a'));
    QCOMPARE(form.txt_reason->text().size(), 100);
    form.txt_reason->setText(u"  The homework is long  "_s);
    form.txt_minutes->setValue(25);
    QTimer::singleShot(0, form.cmd_ask, &QPushButton::click);
    QCOMPARE(form.exec(), int(QDialog::Accepted));
    QCOMPARE(form.minutes(), 25);
    QCOMPARE(form.reason(), u"The homework is long"_s);
    QTimer::singleShot(0, form.cmd_cancel, &QPushButton::click);
    QCOMPARE(form.exec(), int(QDialog::Rejected));
}

QTEST_MAIN(TestFrmmain)
#include "tst_frmmain.moc"
