// The administration's windows when a call fails: each says what failed,
// none takes a failure for an empty list, a first run or a wrong password,
// and a change of which it is not known whether it was kept is said so and
// what it changed is read again, never reported as nothing changed. The
// administration is a stand-in in front of the engine, failing as the
// service's client fails.

#include "admin/account_commands.h"
#include "admin/frmadduser.h"
#include "admin/settings_pages.h"
#include "admin/user_list_page.h"
#include "admin_fixture.h"
#include "support/admin_stand_in.h"

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

using namespace Qt::StringLiterals;
using namespace zc;
using namespace zc::test;

namespace {

const QString kAway = u"The Zorbel Control service does not answer (no reply)"_s;
const QString kLost = u"It is not known whether the change was kept: the Zorbel Control service "
                      u"did not answer (no reply)."_s;

// A fake application whose administration is the stand-in.
struct Failing {
    Failing() {
        fake.app.services.admin = &admin;
        fake.writeFirstRunValues();
        add_account(fake, {{val::logid, u"ann"_s}, {val::Real_name, u"Ann"_s}});
        add_account(fake, {{val::logid, u"bob"_s}, {val::Real_name, u"Bob"_s}});
    }
    FakeApp fake;
    StandInAdministration admin{fake.admin};
};

} // namespace

class tst_failures : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void a_list_that_cannot_be_read_is_said_not_shown_empty();
    void a_failed_read_is_no_first_run();
    void a_deletion_of_unknown_fate_is_said_and_the_list_read_again();
    void a_reset_of_unknown_fate_is_said_and_the_list_read_again();
    void the_settings_apply_of_unknown_fate_reads_the_settings_again();
    void an_account_s_save_of_unknown_fate_reads_the_account_again();
    void an_editor_that_could_not_read_its_account_never_saves_over_it();
};

void tst_failures::a_list_that_cannot_be_read_is_said_not_shown_empty() {
    Failing f;
    UserListPage page(f.fake.app);
    page.refresh_users();
    QCOMPARE(page.lv_users->topLevelItemCount(), 2);
    f.admin.away = kAway;
    f.fake.app.users_count = u"2"_s;
    page.refresh_users();
    QCOMPARE(f.fake.messages.texts(), QStringList{u"The accounts cannot be listed: "_s + kAway});
    // The count is not taken for none.
    QCOMPARE(f.fake.app.users_count, u"2"_s);
    // Nor is the popup menu built from nothing.
    f.fake.app.selected_user = 1;
    QVERIFY(!page.buid_menu());
}

void tst_failures::a_failed_read_is_no_first_run() {
    FakeApp fake;
    StandInAdministration admin(fake.admin);
    fake.app.services.admin = &admin;
    admin.away = kAway;
    QPushButton apply;
    QAction create;
    SettingsPages pages(fake.app, apply, create);
    // The tabs belong to the window that shows them.
    QWidget host;
    for (QWidget* w : {pages.general(), pages.timeOuts(), pages.logging()})
        w->setParent(&host);
    QVERIFY(!pages.get_settings());
    QCOMPARE(fake.messages.texts(), QStringList{u"The settings cannot be read: "_s + kAway});
    // Nothing written: the store's global values stay as they were, none.
    QVERIFY(!admin.calls.contains(u"writeFirstRunSettings"_s));
    QVERIFY(is_missing(fake.global(val::autorun)));
    // Once the read succeeds and finds none, the first-run values go in.
    admin.away.clear();
    QVERIFY(pages.get_settings());
    QCOMPARE(fake.global(val::autorun), u"0"_s);
}

void tst_failures::a_deletion_of_unknown_fate_is_said_and_the_list_read_again() {
    Failing f;
    f.admin.unknown = kLost;
    f.fake.messages.answers = {answer::Yes};
    // True: the list is filled again, and shows what the store holds.
    QVERIFY(delete_user(f.fake.app, 1));
    QCOMPARE(f.fake.messages.texts().last(), kLost + u" The list has been read again."_s);
    QCOMPARE(f.fake.messages.shown.last().flags, mb::IconExclamation);
    for (const QString& text : f.fake.messages.texts())
        QVERIFY2(!text.contains(u"Nothing was changed"_s), qPrintable(text));
    QCOMPARE(f.fake.app.users_count, u"1"_s);
}

void tst_failures::a_reset_of_unknown_fate_is_said_and_the_list_read_again() {
    Failing f;
    f.admin.unknown = kLost;
    f.fake.messages.answers = {answer::Yes};
    QVERIFY(reset_date_from_menu(f.fake.app, 2));
    QCOMPARE(f.fake.messages.texts().last(), kLost + u" The list has been read again."_s);
    // Not confirmed as done.
    QVERIFY(!f.fake.messages.texts().contains(u"User date has been reset to todays date"_s));
}

void tst_failures::the_settings_apply_of_unknown_fate_reads_the_settings_again() {
    Failing f;
    QPushButton apply;
    QAction create;
    SettingsPages pages(f.fake.app, apply, create);
    // The tabs belong to the window that shows them.
    QWidget host;
    for (QWidget* w : {pages.general(), pages.timeOuts(), pages.logging()})
        w->setParent(&host);
    QVERIFY(pages.get_settings());
    f.admin.unknown = kLost;
    f.fake.setGlobal(val::ttout, u"7"_s);
    QVERIFY(!pages.cmd_apply_Click());
    QCOMPARE(f.fake.messages.texts(),
             QStringList{kLost + u" The settings have been read again."_s});
    // The stand-in stored it: the window now shows what the store holds.
    QVERIFY(!apply.isEnabled());
    QCOMPARE(f.fake.global(val::ttout), u"5"_s);
    QCOMPARE(f.fake.autostart.writes, 0);
}

void tst_failures::an_account_s_save_of_unknown_fate_reads_the_account_again() {
    Failing f;
    f.fake.app.editor_mode = 2;
    f.fake.app.selected_user = 2;
    frmadduser editor(f.fake.app);
    editor.txt_realname->setText(u"Robert"_s);
    f.admin.unknown = kLost;
    QVERIFY(!editor.do_all_checks());
    QCOMPARE(f.fake.messages.texts(), QStringList{kLost + u" The account has been read again."_s});
    // The stand-in stored it, and that is what the editor shows.
    QCOMPARE(editor.txt_realname->text(), u"Robert"_s);
    QCOMPARE(f.fake.value(2, val::Real_name), u"Robert"_s);
    QVERIFY(!editor.cmd_apply->isEnabled());
}

void tst_failures::an_editor_that_could_not_read_its_account_never_saves_over_it() {
    Failing f;
    f.fake.app.editor_mode = 2;
    f.fake.app.selected_user = 2;
    f.admin.away = kAway;
    frmadduser editor(f.fake.app);
    QCOMPARE(f.fake.messages.texts(), QStringList{u"The account cannot be read: "_s + kAway});
    f.admin.away.clear();
    editor.txt_Logonid->setText(u"blank"_s);
    editor.txt_timelimit->setText(u"1"_s);
    QVERIFY(!editor.do_all_checks());
    QVERIFY(!f.admin.calls.contains(u"save"_s));
    QCOMPARE(f.fake.value(2, val::Real_name), u"Bob"_s);
}

QTEST_MAIN(tst_failures)
#include "tst_failures.moc"
