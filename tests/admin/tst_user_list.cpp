#include "admin/frmadduser.h"
#include "admin/user_list_page.h"
#include "admin_fixture.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>

using namespace Qt::StringLiterals;
using namespace zc;
using namespace zc::test;

namespace {

// The loop runs over the item's own column count, not the tree's, so a row filled with too few or
// too many texts fails the comparison as well.
QStringList shown(const QTreeWidgetItem* row) {
    QStringList texts;
    for (int c = 0; c < row->columnCount(); ++c)
        texts << row->text(c);
    return texts;
}

// Texts come back from top to bottom as displayed, so after a sort the result is the visible order
// and not the order of storage.
QStringList column_texts(const QTreeWidget* list, int c) {
    QStringList texts;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        texts << list->topLevelItem(i)->text(c);
    return texts;
}

// Looks only at the first column and gives null when no row matches. If two rows carry the same
// name the first match wins, so tests that use it keep their names distinct.
QTreeWidgetItem* row_named(const QTreeWidget* list, const QString& name) {
    const auto found = list->findItems(name, Qt::MatchExactly, 0);
    return found.isEmpty() ? nullptr : found.first();
}

// The rectangle is in viewport coordinates, which is why callers send their mouse events to
// viewport() and not to the list itself. A point taken before a sort or refill may lie on another
// account's row afterwards.
QPoint centre_of(const QTreeWidget* list, const QTreeWidgetItem* row) {
    return list->visualItemRect(row).center();
}

} // namespace

// Qt Test runs the private slots in the order declared here and calls a slot ending in _data to
// supply the rows for its namesake. Each test builds its own FakeApp, so no test relies on
// accounts or a pick left by another.
class TestUserList : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void rows_show_stored_accounts_data();
    void rows_show_stored_accounts();
    void a_store_without_a_count_gets_number_zero();
    void a_count_of_zero_writes_nothing();
    void columns_have_their_headers_keys_and_widths();
    void columns_widen_to_their_headers_and_contents_after_each_fill();
    void sorting_by_a_column_orders_by_its_text_data();
    void sorting_by_a_column_orders_by_its_text();
    void sorting_stays_on_for_later_refills();
    void a_sorted_row_still_edits_the_account_it_shows();
    void an_item_click_picks_the_account_and_enables_the_commands();
    void a_right_press_picks_the_row_under_the_pointer();
    void a_right_press_over_empty_space_keeps_the_earlier_pick();
    void the_highlighted_row_is_the_account_acted_on_data();
    void the_highlighted_row_is_the_account_acted_on();
    void without_a_highlighted_row_modify_and_delete_do_nothing_data();
    void without_a_highlighted_row_modify_and_delete_do_nothing();
    void a_right_release_pops_up_the_menu_only_after_a_pick();
    void a_double_click_modifies_only_after_a_pick();
    void add_user_opens_the_editor_in_add_mode_and_refreshes_after_cancel();
    void rows_are_never_edited_in_place();
    void commands_hand_the_picked_account_over_data();
    void commands_hand_the_picked_account_over();
    void commands_reach_the_account_operations();
    void commands_without_a_hand_over_do_nothing();
};

// Each row gives the values that differ from what add_account writes by itself; the expected texts
// show those defaults to be 30 minutes for both times and a Daily period. Image 1 is the open
// account and image 2 the padlock.
void TestUserList::rows_show_stored_accounts_data() {
    QTest::addColumn<Values>("values");
    QTest::addColumn<QStringList>("columns");
    QTest::addColumn<int>("image");

    // Yesterday is counted from the fixture clock's today, which is the date that the daily
    // account further down has to be judged against.
    const QString yesterday = date_text(FakeClock().today().addDays(-1));
    // 90 minutes are 1 hour and 30 minutes, hence 01:30:00, and 45 stays below an hour, hence
    // 00:45:00. The seconds are zero because the store counts whole minutes.
    QTest::newRow("a timed account in its period")
        << Values{{val::timelimit, u"90"_s}, {val::timeleft, u"45"_s}}
        << QStringList{u"Fred Bloggs"_s, u"fred"_s,     u"NO"_s,
                       u"01:30:00"_s,    u"00:45:00"_s, u"Daily"_s}
        << 1;
    // A limit of 0 decides the text of both time columns, while the image still follows the stored
    // count of -1.
    QTest::newRow("an unlimited account shows Unlimited twice, yet its stored -1 locks it")
        << Values{{val::timelimit, u"0"_s}, {val::timeleft, u"-1"_s}}
        << QStringList{u"Fred Bloggs"_s, u"fred"_s,      u"NO"_s,
                       u"Unlimited"_s,   u"Unlimited"_s, u"Daily"_s}
        << 2;
    QTest::newRow("time used up under a limit shows None and the padlock")
        << Values{{val::timelimit, u"30"_s}, {val::timeleft, u"-1"_s}}
        << QStringList{u"Fred Bloggs"_s, u"fred"_s, u"NO"_s, u"00:30:00"_s, u"None"_s, u"Daily"_s}
        << 2;
    QTest::newRow("any count below zero is used up: None and the padlock")
        << Values{{val::timelimit, u"30"_s}, {val::timeleft, u"-2"_s}}
        << QStringList{u"Fred Bloggs"_s, u"fred"_s, u"NO"_s, u"00:30:00"_s, u"None"_s, u"Daily"_s}
        << 2;
    // These values sit on both sides of the hour: 59 gives 0 hours and 59 minutes, and 119 gives 1
    // hour with 59 left over. Period code 3 adds the text Never to the same row.
    QTest::newRow("59, 60 and 119 minutes")
        << Values{{val::timelimit, u"119"_s}, {val::timeleft, u"59"_s}, {val::used, u"3"_s}}
        << QStringList{u"Fred Bloggs"_s, u"fred"_s,     u"NO"_s,
                       u"01:59:00"_s,    u"00:59:00"_s, u"Never"_s}
        << 1;
    QTest::newRow("60 minutes are one hour")
        << Values{{val::timelimit, u"60"_s}, {val::timeleft, u"60"_s}}
        << QStringList{u"Fred Bloggs"_s, u"fred"_s,     u"NO"_s,
                       u"01:00:00"_s,    u"01:00:00"_s, u"Daily"_s}
        << 1;
    // Hours are padded to two digits but never cut to two: 6000 / 60 is 100, so the text grows to
    // 100:00:00. 605 is 10 hours and 5 minutes, which checks the padding of the minutes.
    QTest::newRow("100 hours and more take three digits")
        << Values{{val::timelimit, u"6000"_s}, {val::timeleft, u"605"_s}}
        << QStringList{u"Fred Bloggs"_s, u"fred"_s,     u"NO"_s,
                       u"100:00:00"_s,   u"10:05:00"_s, u"Daily"_s}
        << 1;
    QTest::newRow("used 2 is Monthly")
        << Values{{val::used, u"2"_s}} << QStringList{u"Fred Bloggs"_s, u"fred"_s,     u"NO"_s,
                                                      u"00:30:00"_s,    u"00:30:00"_s, u"Monthly"_s}
        << 1;
    // The last reset lies far in the past, so any period the code did recognise would have run
    // out. Image 1 therefore shows that an unknown code sets no end at all.
    QTest::newRow("an unknown period code is shown as stored, and never runs out")
        << Values{{val::used, u"7"_s}, {val::lastres, u"2001-01-01"_s}}
        << QStringList{u"Fred Bloggs"_s, u"fred"_s, u"NO"_s, u"00:30:00"_s, u"00:30:00"_s, u"7"_s}
        << 1;
    QTest::newRow("rights 1 is an administrator")
        << Values{{val::rights, u"1"_s}} << QStringList{u"Fred Bloggs"_s, u"fred"_s,     u"YES"_s,
                                                        u"00:30:00"_s,    u"00:30:00"_s, u"Daily"_s}
        << 1;
    // The value is stored but empty, which differs from kNeverWritten, where the store holds no
    // value under that name.
    QTest::newRow("empty rights is not an administrator")
        << Values{{val::rights, QString()}}
        << QStringList{u"Fred Bloggs"_s, u"fred"_s,     u"NO"_s,
                       u"00:30:00"_s,    u"00:30:00"_s, u"Daily"_s}
        << 1;
    // 30 minutes are still left here, so the padlock can only come from the period that ended.
    QTest::newRow("a daily account last reset yesterday is locked")
        << Values{{val::lastres, yesterday}}
        << QStringList{u"Fred Bloggs"_s, u"fred"_s,     u"NO"_s,
                       u"00:30:00"_s,    u"00:30:00"_s, u"Daily"_s}
        << 2;
    QTest::newRow("a missing last reset keeps the account within its period")
        << Values{{val::lastres, kNeverWritten}}
        << QStringList{u"Fred Bloggs"_s, u"fred"_s,     u"NO"_s,
                       u"00:30:00"_s,    u"00:30:00"_s, u"Daily"_s}
        << 1;
    // With no period stored the column is expected to hold 100 spaces, not an empty text, so
    // trimming the value on its way to the row would break this case.
    QTest::newRow("a missing period shows the field's spaces")
        << Values{{val::used, kNeverWritten}}
        << QStringList{u"Fred Bloggs"_s, u"fred"_s,     u"NO"_s,
                       u"00:30:00"_s,    u"00:30:00"_s, QString(100, u' ')}
        << 1;
}

// The account under test is the second one, at row 1 but with number 2, so a mix-up of row index
// and account number shows up. The first account is filler with defaults.
void TestUserList::rows_show_stored_accounts() {
    QFETCH(Values, values);
    QFETCH(QStringList, columns);
    QFETCH(int, image);
    FakeApp fx;
    add_account(fx, {{val::Real_name, u"First"_s}});
    add_account(fx, values);
    UserListPage page(fx.app);
    page.readin_users();

    QCOMPARE(page.lv_users->topLevelItemCount(), 2);
    QTreeWidgetItem* row = page.lv_users->topLevelItem(1);
    QCOMPARE(shown(row), columns);
    QCOMPARE(UserListPage::account_of(row), 2);
    // QIcon has no equality operator. Copies of one icon share their cache key, so equal keys show
    // that the row carries that very image.
    QCOMPARE(row->icon(0).cacheKey(), page.image(image).cacheKey());
    QCOMPARE(fx.app.users_count, u"2"_s);
}

// Filling the list has a side effect on a fresh store: the missing count is written as the text 0,
// and the page then shows an empty list.
void TestUserList::a_store_without_a_count_gets_number_zero() {
    FakeApp fx;
    UserListPage page(fx.app);
    page.readin_users();
    QCOMPARE(fx.global(val::Number), u"0"_s);
    QCOMPARE(fx.app.users_count, u"0"_s);
    QCOMPARE(page.lv_users->topLevelItemCount(), 0);
}

void TestUserList::a_count_of_zero_writes_nothing() {
    FakeApp fx;
    fx.setGlobal(val::Number, u"0"_s);
    // The count is set through the fixture first, so it does not add to the writes. The store is
    // then replaced by one that counts writes, before the page is built. Both new objects are
    // declared ahead of the page and so outlive it.
    FaultyStoreBackend counting(*fx.temp.backend);
    SettingsStore store(counting);
    fx.app.services.store = &store;
    UserListPage page(fx.app);
    page.readin_users();
    QCOMPARE(counting.writes, 0);
    QCOMPARE(page.lv_users->topLevelItemCount(), 0);
    QCOMPARE(fx.app.users_count, u"0"_s);
}

void TestUserList::columns_have_their_headers_keys_and_widths() {
    FakeApp fx;
    UserListPage page(fx.app);
    const QTreeWidgetItem* header = page.lv_users->headerItem();
    const QStringList headers{u"Real Name"_s, u"Logonid"_s, u"Administrator"_s, u"Time Limit"_s,
                              u"Time Left"_s, u"Time by"_s, u"Seat"_s};
    const int widths[] = {87, 47, 53, 47, 40, 49, 60}; // twips / 15
    QCOMPARE(page.lv_users->columnCount(), 7);
    for (int c = 0; c < 7; ++c) {
        QCOMPARE(header->text(c), headers[c]);
        QCOMPARE(header->data(c, Qt::UserRole).toString(), u"i%1"_s.arg(c + 1));
        QCOMPARE(page.lv_users->columnWidth(c), widths[c]);
    }
}

void TestUserList::columns_widen_to_their_headers_and_contents_after_each_fill() {
    FakeApp fx;
    add_account(fx, {{val::Real_name, u"Al"_s}, {val::logid, u"al"_s}});
    UserListPage page(fx.app);
    const int widths[] = {87, 47, 53, 47, 40, 49, 60}; // twips / 15
    // Each column at least as wide as its width in twips, its header and
    // every text in it (with the row's image in the first).
    auto check = [&](const char* when) {
        QTreeWidget* list = page.lv_users;
        const QFontMetrics metrics(list->font());
        for (int c = 0; c < list->columnCount(); ++c) {
            int contents = 0;
            for (int i = 0; i < list->topLevelItemCount(); ++i)
                contents =
                    qMax(contents, metrics.horizontalAdvance(list->topLevelItem(i)->text(c)) +
                                       (c == 0 ? list->iconSize().width() : 0));
            const int width = list->columnWidth(c);
            const QString what =
                u"%1, column %2: %3"_s.arg(QLatin1StringView(when)).arg(c).arg(width);
            QVERIFY2(width >= widths[c], qPrintable(what));
            QVERIFY2(width >= list->header()->sectionSizeHint(c), qPrintable(what));
            QVERIFY2(width > contents, qPrintable(what));
        }
    };
    page.readin_users();
    check("short texts");
    QCOMPARE(page.lv_users->columnWidth(0), 87);

    fx.store().put(key::user(1), val::Real_name, u"Alice Elizabeth Wonderland-Smythe"_s);
    fx.store().put(key::user(1), val::logid, u"alice.wonderland"_s);
    fx.store().put(key::user(1), val::used, u"a period code nobody knows"_s);
    page.refresh_users();
    check("long texts");
}

void TestUserList::sorting_by_a_column_orders_by_its_text_data() {
    QTest::addColumn<int>("column");
    QTest::addColumn<QStringList>("order");
    // Accounts 1..4: see the test body.
    QTest::newRow("names, without regard to case")
        << 0 << QStringList{u"alice"_s, u"Bob"_s, u"Carol"_s, u"dave"_s};
    // The limits read 01:30:00, 20:00:00, 100:00:00 and Unlimited. Compared character by
    // character, 0 comes before 1, 1 before 2, and digits before letters, so 100 hours land ahead
    // of 20.
    QTest::newRow("time limits as text: 100:00:00 before 20:00:00, Unlimited last")
        << 3 << QStringList{u"dave"_s, u"Carol"_s, u"alice"_s, u"Bob"_s};
    // The texts are 00:59:00, 01:30:00, None and Unlimited. Digits come before letters and N
    // before U, so dave, whose time is used up, stands just ahead of Bob, who has no limit.
    QTest::newRow("time left as text: None after every clock text")
        << 4 << QStringList{u"Carol"_s, u"alice"_s, u"dave"_s, u"Bob"_s};
}

// The first comparison pins the order of storage, so that the changed order afterwards can be put
// down to the click alone.
void TestUserList::sorting_by_a_column_orders_by_its_text() {
    QFETCH(int, column);
    QFETCH(QStringList, order);
    FakeApp fx;
    add_account(
        fx, {{val::Real_name, u"Carol"_s}, {val::timelimit, u"6000"_s}, {val::timeleft, u"59"_s}});
    add_account(
        fx, {{val::Real_name, u"alice"_s}, {val::timelimit, u"1200"_s}, {val::timeleft, u"90"_s}});
    // Only the limit is set: 0 makes the time left read Unlimited too, whatever count is stored.
    add_account(fx, {{val::Real_name, u"Bob"_s}, {val::timelimit, u"0"_s}});
    add_account(fx,
                {{val::Real_name, u"dave"_s}, {val::timelimit, u"90"_s}, {val::timeleft, u"-1"_s}});
    UserListPage page(fx.app);
    page.readin_users();
    QCOMPARE(column_texts(page.lv_users, 0),
             (QStringList{u"Carol"_s, u"alice"_s, u"Bob"_s, u"dave"_s}));

    page.lv_users_ColumnClick(column);
    QCOMPARE(column_texts(page.lv_users, 0), order);
    // Clicking the same header again keeps the order rising.
    page.lv_users_ColumnClick(column);
    QCOMPARE(column_texts(page.lv_users, 0), order);
    // Rows have moved, so each one's account number is looked up in the store again. It must lead
    // back to the name displayed on that row.
    for (int i = 0; i < page.lv_users->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = page.lv_users->topLevelItem(i);
        QCOMPARE(fx.value(UserListPage::account_of(row), val::Real_name), row->text(0));
    }
}

// Sorting is a lasting state of the list. An account stored after the header click has to be
// placed in order by the refill, not appended at the end.
void TestUserList::sorting_stays_on_for_later_refills() {
    FakeApp fx;
    add_account(fx, {{val::Real_name, u"Mia"_s}});
    add_account(fx, {{val::Real_name, u"Zoe"_s}});
    UserListPage page(fx.app);
    page.readin_users();
    // This goes through the real header, where other tests call the handler directly. The point
    // lies five pixels in from the left edge of the first section.
    QTest::mouseClick(page.lv_users->header()->viewport(), Qt::LeftButton, {},
                      QPoint(page.lv_users->header()->sectionViewportPosition(0) + 5, 5));
    add_account(fx, {{val::Real_name, u"Abe"_s}});
    page.refresh_users();
    QCOMPARE(column_texts(page.lv_users, 0), (QStringList{u"Abe"_s, u"Mia"_s, u"Zoe"_s}));
    // Abe was stored third but is shown first, so the row's number must be 3 although its place is
    // 0.
    QCOMPARE(UserListPage::account_of(page.lv_users->topLevelItem(0)), 3);
}

// Alice is stored second and sorts first. If the page took row 0 for account 1, the editor would
// open on Carol.
void TestUserList::a_sorted_row_still_edits_the_account_it_shows() {
    FakeApp fx;
    add_account(fx, {{val::Real_name, u"Carol"_s}, {val::logid, u"carol"_s}});
    add_account(fx, {{val::Real_name, u"Alice"_s}, {val::logid, u"alice"_s}});
    add_account(fx, {{val::Real_name, u"Bob"_s}, {val::logid, u"bob"_s}});
    UserListPage page(fx.app);
    page.show();
    page.readin_users();
    page.lv_users_ColumnClick(0);

    QTreeWidgetItem* first = page.lv_users->topLevelItem(0);
    QCOMPARE(first->text(0), u"Alice"_s);
    QTest::mouseClick(page.lv_users->viewport(), Qt::LeftButton, {},
                      centre_of(page.lv_users, first));
    QCOMPARE(fx.app.selected_user, 2);

    QString caption, logon;
    // A modal editor keeps click() from returning until it is closed, so the inspection is
    // registered beforehand. It copies the texts out, and the comparisons follow once the editor
    // is gone.
    when_modal([&](QWidget* modal) {
        QVERIFY(modal);
        caption = modal->windowTitle();
        logon = modal->findChild<QLineEdit*>(u"txt_Logonid"_s)->text();
    });
    page.cmd_Modify->click();
    // Mode 2 is modifying an account; adding one sets mode 1.
    QCOMPARE(fx.app.editor_mode, 2);
    QCOMPARE(caption, u"Zorbel Control - Modify [Alice]"_s);
    QCOMPARE(logon, u"alice"_s);
}

void TestUserList::an_item_click_picks_the_account_and_enables_the_commands() {
    FakeApp fx;
    add_account(fx, {{val::Real_name, u"One"_s}});
    add_account(fx, {{val::Real_name, u"Two"_s}});
    UserListPage page(fx.app);
    page.show();
    page.readin_users();
    // The spy starts after the fill, so it records only what the clicks below bring about.
    QSignalSpy picked(&page, &UserListPage::pickChanged);
    QVERIFY(!page.cmd_Modify->isEnabled());
    QVERIFY(!page.cmd_deleteuser->isEnabled());
    QVERIFY(page.cmd_adduser->isEnabled());

    QTest::mouseClick(page.lv_users->viewport(), Qt::LeftButton, {},
                      centre_of(page.lv_users, page.lv_users->topLevelItem(1)));
    QCOMPARE(fx.app.selected_user, 2);
    QVERIFY(page.cmd_Modify->isEnabled());
    QVERIFY(page.cmd_deleteuser->isEnabled());
    // Only the last emission is compared. How many times one click emits the signal is left open.
    QVERIFY(!picked.isEmpty());
    QCOMPARE(picked.last().at(0).toBool(), true);

    QTest::mouseClick(page.lv_users->viewport(), Qt::LeftButton, {},
                      centre_of(page.lv_users, page.lv_users->topLevelItem(0)));
    QCOMPARE(fx.app.selected_user, 1);
    QCOMPARE(picked.last().at(0).toBool(), true);

    // A refill neither clears the pick nor disables the commands: the
    // account's row is highlighted again.
    page.refresh_users();
    // The refill may replace the row objects, so the current item is fetched afresh and compared
    // by its account number.
    QCOMPARE(fx.app.selected_user, 1);
    QCOMPARE(UserListPage::account_of(page.lv_users->currentItem()), 1);
    QVERIFY(page.lv_users->currentItem()->isSelected());
    QVERIFY(page.cmd_Modify->isEnabled());
}

// The pick has to happen on the press, so all checks stand before the release. The menu that opens
// on the release can then rely on it.
void TestUserList::a_right_press_picks_the_row_under_the_pointer() {
    FakeApp fx;
    add_account(fx, {{val::Real_name, u"One"_s}});
    add_account(fx, {{val::Real_name, u"Two"_s}});
    UserListPage page(fx.app);
    page.show();
    page.readin_users();
    QTreeWidgetItem* second = page.lv_users->topLevelItem(1);
    QTest::mousePress(page.lv_users->viewport(), Qt::RightButton, {},
                      centre_of(page.lv_users, second));
    QCOMPARE(fx.app.selected_user, 2);
    QCOMPARE(page.lv_users->currentItem(), second);
    QVERIFY(second->isSelected());
    // The row it highlights is the one the commands act on.
    QVERIFY(page.cmd_Modify->isEnabled());
    QVERIFY(page.cmd_deleteuser->isEnabled());
    QTest::mouseRelease(page.lv_users->viewport(), Qt::RightButton, {},
                        centre_of(page.lv_users, second));
    // An open popup menu grabs mouse and keyboard, so it is closed before the test ends.
    page.mnu_options->hide();
}

void TestUserList::a_right_press_over_empty_space_keeps_the_earlier_pick() {
    FakeApp fx;
    add_account(fx, {{val::Real_name, u"One"_s}});
    add_account(fx, {{val::Real_name, u"Two"_s}});
    UserListPage page(fx.app);
    // The size leaves free space below the two rows, where a press hits no item.
    page.resize(500, 400);
    page.show();
    page.readin_users();
    QTest::mouseClick(page.lv_users->viewport(), Qt::LeftButton, {},
                      centre_of(page.lv_users, page.lv_users->topLevelItem(1)));
    // Five pixels above the lower edge of the viewport. The check after it makes sure that no row
    // reaches down that far.
    const QPoint empty(10, page.lv_users->viewport()->height() - 5);
    QVERIFY(!page.lv_users->itemAt(empty));
    QTest::mousePress(page.lv_users->viewport(), Qt::RightButton, {}, empty);
    QCOMPARE(fx.app.selected_user, 2);
    QVERIFY(page.lv_users->topLevelItem(1)->isSelected());
    QTest::mouseRelease(page.lv_users->viewport(), Qt::RightButton, {}, empty);
    QVERIFY(page.mnu_options->isVisible());
    // The first entry of the user menu ends in the real name, which shows that the menu was built
    // for the earlier pick.
    QVERIFY(page.mnu_User->actions().at(0)->text().endsWith(u"Two"_s));
    page.mnu_options->hide();
}

// The stored order is One, Two, Three, so Three is account 3 but stands in row 1. A pick taken
// from the row's place would give the wrong account.
void TestUserList::the_highlighted_row_is_the_account_acted_on_data() {
    QTest::addColumn<int>("clicked");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("name");
    // Sorted by name: One, Three, Two.
    QTest::newRow("a click on the first row, then the down arrow")
        << 0 << int(Qt::Key_Down) << u"Three"_s;
    QTest::newRow("a click on the third row, then the up arrow")
        << 2 << int(Qt::Key_Up) << u"Three"_s;
    QTest::newRow("a click on the first row, then End") << 0 << int(Qt::Key_End) << u"Two"_s;
    QTest::newRow("a click on the last row, then Home") << 2 << int(Qt::Key_Home) << u"One"_s;
}

// After the highlight has moved by key, the same account must be found along each route: the
// stored pick, the editor's caption, the delete question and the right-click menu.
void TestUserList::the_highlighted_row_is_the_account_acted_on() {
    QFETCH(int, clicked);
    QFETCH(int, key);
    QFETCH(QString, name);
    FakeApp fx;
    for (const QString& n : {u"One"_s, u"Two"_s, u"Three"_s})
        add_account(fx, {{val::Real_name, n}});
    UserListPage page(fx.app);
    page.resize(500, 400);
    page.show();
    page.readin_users();
    // Sorted, so that a row's place is not its account's number.
    page.lv_users_ColumnClick(0);
    QTest::mouseClick(page.lv_users->viewport(), Qt::LeftButton, {},
                      centre_of(page.lv_users, page.lv_users->topLevelItem(clicked)));
    QTest::keyClick(page.lv_users, Qt::Key(key));

    QTreeWidgetItem* highlighted = row_named(page.lv_users, name);
    QVERIFY(highlighted->isSelected());
    QCOMPARE(page.lv_users->currentItem(), highlighted);
    QCOMPARE(fx.app.selected_user, UserListPage::account_of(highlighted));
    QVERIFY(page.cmd_Modify->isEnabled());
    QVERIFY(page.cmd_deleteuser->isEnabled());

    QString caption;
    // The callback can be handed null when no dialog opened. The caption then stays empty and the
    // comparison below fails without a crash.
    when_modal([&](QWidget* modal) { caption = modal ? modal->windowTitle() : QString(); });
    page.cmd_Modify->click();
    QCOMPARE(caption, u"Zorbel Control - Modify [%1]"_s.arg(name));

    // Answering No keeps the account, so the menu check further down still finds it.
    fx.messages.answers = {answer::No};
    page.cmd_deleteuser->click();
    // value(0) gives an empty text when no question was asked, where an index would run past the
    // end of the list.
    QCOMPARE(fx.messages.texts().value(0),
             u"Are you Sure you want to delete this user?: "_s + name);

    const QPoint empty(10, page.lv_users->viewport()->height() - 5);
    QTest::mousePress(page.lv_users->viewport(), Qt::RightButton, {}, empty);
    QTest::mouseRelease(page.lv_users->viewport(), Qt::RightButton, {}, empty);
    QVERIFY(page.mnu_options->isVisible());
    QVERIFY(page.mnu_User->actions().at(0)->text().endsWith(name));
    page.mnu_options->hide();
}

// The text chooses the steps by which the body reaches the same end state, a list without a
// highlighted row.
void TestUserList::without_a_highlighted_row_modify_and_delete_do_nothing_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("nothing picked yet") << u"none"_s;
    QTest::newRow("the highlighted account was deleted") << u"deleted"_s;
    QTest::newRow("the highlight was taken off with Ctrl and a click") << u"ctrl"_s;
}

void TestUserList::without_a_highlighted_row_modify_and_delete_do_nothing() {
    QFETCH(QString, how);
    FakeApp fx;
    add_account(fx, {{val::Real_name, u"One"_s}});
    add_account(fx, {{val::Real_name, u"Two"_s}});
    UserListPage page(fx.app);
    page.resize(500, 400);
    page.show();
    page.readin_users();
    QSignalSpy picked(&page, &UserListPage::pickChanged);
    if (how == u"deleted"_s) {
        QTest::mouseClick(page.lv_users->viewport(), Qt::LeftButton, {},
                          centre_of(page.lv_users, page.lv_users->topLevelItem(1)));
        fx.messages.answers = {answer::Yes};
        page.cmd_deleteuser->click();
        QCOMPARE(page.lv_users->topLevelItemCount(), 1);
    } else if (how == u"ctrl"_s) {
        const QPoint first = centre_of(page.lv_users, page.lv_users->topLevelItem(0));
        QTest::mouseClick(page.lv_users->viewport(), Qt::LeftButton, {}, first);
        // With Ctrl held, a click on the selected row takes the selection off again. The row may
        // remain the current item, so the pick has to follow the selection and not the current
        // item.
        QTest::mouseClick(page.lv_users->viewport(), Qt::LeftButton, Qt::ControlModifier, first);
    }
    QVERIFY(page.lv_users->selectedItems().isEmpty());
    // Account numbers start at 1, so 0 means that nothing is picked.
    QCOMPARE(fx.app.selected_user, 0);
    QVERIFY(!page.cmd_Modify->isEnabled());
    QVERIFY(!page.cmd_deleteuser->isEnabled());
    // When nothing was ever picked there may have been no signal at all, so the last value is
    // checked only if one exists.
    if (!picked.isEmpty())
        QCOMPARE(picked.last().at(0).toBool(), false);

    // The deletion above has asked its question already. Clearing the record lets the later check
    // cover only the calls that follow.
    fx.messages.shown.clear();
    int opened = 0;
    // The handlers are called directly because a disabled button ignores click(). They must hold
    // back by themselves when there is no pick.
    for (auto modify : {&UserListPage::cmd_Modify_Click, &UserListPage::lv_users_DblClick}) {
        when_modal([&](QWidget* modal) { opened += modal != nullptr; });
        (page.*modify)();
        // No dialog blocks here, so the pending events are run by hand to give the registered
        // callback its turn.
        QCoreApplication::processEvents();
    }
    when_modal([&](QWidget* modal) { opened += modal != nullptr; });
    page.mnu_modify->trigger();
    QCoreApplication::processEvents();
    QCOMPARE(opened, 0);
    page.cmd_deleteuser_Click();
    page.mnu_delete->trigger();
    QCOMPARE(fx.messages.texts(), QStringList());
    // Two accounts were stored, and only the run named deleted removed one on purpose. Any other
    // count means that a command went through without a pick.
    QCOMPARE(fx.global(val::Number), how == u"deleted"_s ? u"1"_s : u"2"_s);
}

// The same press and release is tried first over empty space with no pick, where no menu may
// appear, and then on a row, where the press supplies the pick that the release needs.
void TestUserList::a_right_release_pops_up_the_menu_only_after_a_pick() {
    FakeApp fx;
    add_account(fx, {{val::Real_name, u"One"_s}});
    UserListPage page(fx.app);
    page.resize(500, 400);
    page.show();
    page.readin_users();
    const QPoint empty(10, page.lv_users->viewport()->height() - 5);
    QTest::mousePress(page.lv_users->viewport(), Qt::RightButton, {}, empty);
    QTest::mouseRelease(page.lv_users->viewport(), Qt::RightButton, {}, empty);
    QVERIFY(!page.mnu_options->isVisible());

    const QPoint onRow = centre_of(page.lv_users, page.lv_users->topLevelItem(0));
    QTest::mousePress(page.lv_users->viewport(), Qt::RightButton, {}, onRow);
    QTest::mouseRelease(page.lv_users->viewport(), Qt::RightButton, {}, onRow);
    QVERIFY(page.mnu_options->isVisible());
    // The caption belongs to the picked account, so the menu has been filled by the time it is
    // visible.
    QCOMPARE(page.mnu_account->text(), u"Account Enabled"_s);
    page.mnu_options->hide();
}

void TestUserList::a_double_click_modifies_only_after_a_pick() {
    FakeApp fx;
    add_account(fx, {{val::Real_name, u"One"_s}});
    UserListPage page(fx.app);
    page.resize(500, 400);
    page.show();
    page.readin_users();

    bool opened = false;
    when_modal([&](QWidget* modal) { opened = modal != nullptr; });
    const QPoint empty(10, page.lv_users->viewport()->height() - 5);
    QTest::mouseDClick(page.lv_users->viewport(), Qt::LeftButton, {}, empty);
    QCoreApplication::processEvents();
    QVERIFY(!opened);

    QString caption;
    when_modal([&](QWidget* modal) { caption = modal ? modal->windowTitle() : QString(); });
    // The first click of a double click picks the row.
    const QPoint onRow = centre_of(page.lv_users, page.lv_users->topLevelItem(0));
    QTest::mouseClick(page.lv_users->viewport(), Qt::LeftButton, {}, onRow);
    QTest::mouseDClick(page.lv_users->viewport(), Qt::LeftButton, {}, onRow);
    QCOMPARE(caption, u"Zorbel Control - Modify [One]"_s);
    QCOMPARE(fx.app.editor_mode, 2);
}

void TestUserList::add_user_opens_the_editor_in_add_mode_and_refreshes_after_cancel() {
    FakeApp fx;
    UserListPage page(fx.app);
    page.readin_users();
    // Set to the modify mode beforehand, so that finding 1 later proves the add command sets the
    // mode itself.
    fx.app.editor_mode = 2;
    QString caption;
    when_modal([&](QWidget* modal) {
        QVERIFY(modal);
        caption = modal->windowTitle();
        // Someone else stores an account while the editor is open.
        add_account(fx, {{val::Real_name, u"Newcomer"_s}});
        modal->findChild<QPushButton*>(u"cmd_cancel"_s)->click();
    });
    page.cmd_adduser->click();
    QCOMPARE(caption, u"Zorbel Control - [Add User]"_s);
    QCOMPARE(fx.app.editor_mode, 1);
    QVERIFY(row_named(page.lv_users, u"Newcomer"_s));
    QCOMPARE(fx.app.users_count, u"1"_s);
}

// F2 and a click on a row that is already selected are two of Qt's triggers for editing an item.
// An open editor would show up as a QLineEdit inside the viewport.
void TestUserList::rows_are_never_edited_in_place() {
    FakeApp fx;
    add_account(fx, {{val::Real_name, u"One"_s}});
    UserListPage page(fx.app);
    page.show();
    page.readin_users();
    QTreeWidgetItem* row = page.lv_users->topLevelItem(0);
    // The row must be current and the list must have the focus, or the key would have nothing to
    // edit and the test would prove little.
    page.lv_users->setCurrentItem(row);
    page.lv_users->setFocus();
    QTest::keyClick(page.lv_users, Qt::Key_F2);
    QTest::mouseClick(page.lv_users->viewport(), Qt::LeftButton, {}, centre_of(page.lv_users, row));
    QCOMPARE(page.lv_users->viewport()->findChildren<QLineEdit*>().size(), 0);
    QCOMPARE(row->text(0), u"One"_s);
}

void TestUserList::commands_hand_the_picked_account_over_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("changed");
    // Four commands with two outcomes each make eight rows. The command text is the object name by
    // which the body finds the button or menu item.
    for (const QString& command :
         {u"cmd_deleteuser"_s, u"mnu_delete"_s, u"mnu_rdate"_s, u"mnu_rtime"_s}) {
        QTest::addRow("%s refills the list when the store changed", qPrintable(command))
            << command << true;
        QTest::addRow("%s leaves the list alone when nothing changed", qPrintable(command))
            << command << false;
    }
}

// Checks the contract between the page and its hand-over functions: they receive the account
// number, and their return value alone decides whether the list is refilled.
void TestUserList::commands_hand_the_picked_account_over() {
    QFETCH(QString, command);
    QFETCH(bool, changed);
    FakeApp fx;
    add_account(fx, {{val::Real_name, u"One"_s}});
    add_account(fx, {{val::Real_name, u"Two"_s}});
    UserListPage page(fx.app);
    page.readin_users();
    page.lv_users->setCurrentItem(page.lv_users->topLevelItem(1));

    QList<int> handed;
    // The name is changed in the store in both cases, and only the returned flag differs. A row
    // that still reads Two therefore shows that no refill took place.
    auto hook = [&](int account) {
        handed << account;
        fx.store().put(key::user(account), val::Real_name, u"Changed"_s);
        return changed;
    };
    page.delete_account = hook;
    page.reset_date = hook;
    page.reset_time = hook;
    // Commands may be buttons or menu actions. A name that matches no button is looked up among
    // the actions instead.
    if (auto* button = page.findChild<QPushButton*>(command))
        button->click();
    else
        page.findChild<QAction*>(command)->trigger();

    // One call with account 2, the number of the row at index 1; a second call or a row index
    // would both fail here.
    QCOMPARE(handed, QList<int>{2});
    QCOMPARE(page.lv_users->topLevelItem(1)->text(0), changed ? u"Changed"_s : u"Two"_s);
}

// Unlike the tests with hooks, this one leaves the page's own hand-over functions in place, so the
// effects are read back from the store.
void TestUserList::commands_reach_the_account_operations() {
    FakeApp fx;
    add_account(fx,
                {{val::Real_name, u"One"_s}, {val::timelimit, u"30"_s}, {val::timeleft, u"-1"_s}});
    add_account(fx, {{val::Real_name, u"Two"_s}});
    UserListPage page(fx.app);
    page.readin_users();

    page.lv_users->setCurrentItem(page.lv_users->topLevelItem(0));
    // Two answers are queued for the reset, used in order, while the deletion below needs only
    // one.
    fx.messages.answers = {answer::Yes, answer::Ok};
    page.mnu_rtime->trigger();
    // The stored -1 is replaced by the account's limit of 30, and the refilled row changes from
    // None to 00:30:00.
    QCOMPARE(fx.value(1, val::timeleft), u"30"_s);
    QCOMPARE(page.lv_users->topLevelItem(0)->text(4), u"00:30:00"_s);

    page.lv_users->setCurrentItem(page.lv_users->topLevelItem(1));
    fx.messages.answers = {answer::Yes};
    page.cmd_deleteuser->click();
    QCOMPARE(fx.global(val::Number), u"1"_s);
    QCOMPARE(page.lv_users->topLevelItemCount(), 1);
    // The reset's messages are still in the record, so the deletion's question is the last one,
    // not the first.
    QCOMPARE(fx.messages.shown.last().text, u"Are you Sure you want to delete this user?: Two"_s);
}

// An empty hand-over has to be tested for before it is called. The commands are enabled by the
// pick, so they do get as far as that test.
void TestUserList::commands_without_a_hand_over_do_nothing() {
    FakeApp fx;
    add_account(fx, {{val::Real_name, u"One"_s}});
    UserListPage page(fx.app);
    page.delete_account = {};
    page.reset_date = {};
    page.reset_time = {};
    page.readin_users();
    page.lv_users->setCurrentItem(page.lv_users->topLevelItem(0));
    QTreeWidgetItem* before = page.lv_users->topLevelItem(0);
    page.cmd_deleteuser->click();
    page.mnu_rdate->trigger();
    page.mnu_rtime->trigger();
    QCOMPARE(page.lv_users->topLevelItem(0), before); // not refilled
    QCOMPARE(fx.global(val::Number), u"1"_s);
}

// The class with Q_OBJECT is defined in this source and not in a header, so the output of moc has
// to be included after it.
QTEST_MAIN(TestUserList)
#include "tst_user_list.moc"
