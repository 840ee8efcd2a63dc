// What a screen reader finds in the program's windows, without a display:
// every control that takes the keyboard has a name of its own (never the
// title of the window or of the frame around it), Tab visits the controls in
// the order they stand in the window, the menus name their items, a message
// box is an alert, and the tray icon and its menu are in the accessible
// tree. The walk over the real accessibility bus is tests/e2e/accessible.py.

#include "admin/frm_setpassword.h"
#include "admin/frmadduser.h"
#include "admin/user_list_page.h"
#include "desktop/gui_services.h"
#include "platform/messages.h"
#include "session/frmlogon.h"
#include "shell/frmmain.h"
#include "shell/tray.h"
#include "support/test_store.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <functional>
#include <memory>

using namespace Qt::StringLiterals;
using namespace zc;

namespace {

QString describe(const QWidget* w) {
    return u"%1 (%2)"_s.arg(w->objectName(), QString::fromLatin1(w->metaObject()->className()));
}

// The controls of the window that Tab can reach while they are shown (a
// widget that hands its focus to another one is that one).
QList<QWidget*> keyboard_controls(QWidget& window) {
    QList<QWidget*> controls;
    for (QWidget* w : window.findChildren<QWidget*>())
        if ((w->focusPolicy() & Qt::TabFocus) && !w->focusProxy() && w->isVisibleTo(&window) &&
            w->window() == &window)
            controls << w;
    return controls;
}

// The titles a control must not be named by: the window's and its frames'.
QStringList container_titles(QWidget& window) {
    QStringList titles{window.windowTitle().trimmed()};
    for (const QGroupBox* frame : window.findChildren<QGroupBox*>())
        if (!frame->title().trimmed().isEmpty())
            titles << frame->title().trimmed();
    return titles;
}

// The name a screen reader says for the control. A combo box on Linux says
// its choice as its name, so its name is what its label or its own
// accessible name gives.
QString spoken_name(QWidget* w) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
    if (!iface)
        return {};
    if (qobject_cast<QComboBox*>(w)) {
        if (!w->accessibleName().isEmpty())
            return w->accessibleName().trimmed();
        for (const auto& [label, relation] : iface->relations(QAccessible::Label))
            if (qobject_cast<QLabel*>(label->object()))
                return label->text(QAccessible::Name).trimmed();
        return {};
    }
    return iface->text(QAccessible::Name).trimmed();
}

// Each control that takes the keyboard without a name of its own, as
// "control: why".
QStringList unnamed_controls(QWidget& window) {
    const QStringList titles = container_titles(window);
    QStringList faults;
    for (QWidget* w : keyboard_controls(window)) {
        // A tab row is named by its current tab, and says each tab's name as
        // the keyboard reaches it.
        if (auto* tabs = qobject_cast<QTabBar*>(w)) {
            for (int i = 0; i < tabs->count(); ++i)
                if (tabs->tabText(i).trimmed().isEmpty())
                    faults << describe(w) + u": tab %1 has no name"_s.arg(i);
            continue;
        }
        const QString name = spoken_name(w);
        if (name.isEmpty())
            faults << describe(w) + u": no name"_s;
        else if (titles.contains(name))
            faults << describe(w) + u": named by the title \"%1\""_s.arg(name);
    }
    return faults;
}

// Whether Tab passes over the radio button: one of its group that is not
// chosen while another is.
bool tab_passes_over(const QWidget* w) {
    const auto* radio = qobject_cast<const QRadioButton*>(w);
    if (!radio || radio->isChecked() || !radio->autoExclusive())
        return false;
    const QList<QRadioButton*> siblings =
        radio->parentWidget()->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly);
    return std::ranges::any_of(siblings, [](const QRadioButton* r) { return r->isChecked(); });
}

// The controls in the order they stand in the window: rows from the top
// down, each row from left to right. A control belongs to the row of the
// control above it when its middle lies within that control's height.
QList<QWidget*> window_order(QWidget& window, QList<QWidget*> controls) {
    const auto area = [&window](const QWidget* w) {
        return QRect(w->mapTo(&window, QPoint(0, 0)), w->size());
    };
    std::ranges::stable_sort(controls, [&](const QWidget* a, const QWidget* b) {
        return area(a).center().y() < area(b).center().y();
    });
    QList<QWidget*> ordered;
    for (qsizetype start = 0; start < controls.size();) {
        const QRect first = area(controls[start]);
        qsizetype end = start + 1;
        while (end < controls.size() && area(controls[end]).center().y() <= first.bottom())
            ++end;
        QList<QWidget*> row = controls.mid(start, end - start);
        std::ranges::stable_sort(
            row, [&](const QWidget* a, const QWidget* b) { return area(a).x() < area(b).x(); });
        ordered << row;
        start = end;
    }
    return ordered;
}

QStringList names_of(const QList<QWidget*>& widgets) {
    QStringList names;
    for (const QWidget* w : widgets)
        names << describe(w);
    return names;
}

// The controls as Tab visits them from the first control of the window's
// order, each once; every control is enabled first, so that the whole order
// is walked.
QList<QWidget*> tab_walk(QWidget& window, QWidget* first, qsizetype count) {
    QList<QWidget*> visited{first};
    first->setFocus(Qt::TabFocusReason);
    while (visited.size() < count) {
        QWidget* from = QApplication::focusWidget();
        if (!from)
            break;
        QTest::keyClick(from, Qt::Key_Tab);
        QWidget* now = QApplication::focusWidget();
        if (!now || visited.contains(now))
            break;
        visited << now;
    }
    Q_UNUSED(window);
    return visited;
}

// The names, and the tab order, of the window as it stands.
void check_window(QWidget& window) {
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    const QStringList faults = unnamed_controls(window);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u"\n"_s)));

    QList<QWidget*> controls = keyboard_controls(window);
    for (QWidget* w : controls)
        w->setEnabled(true);
    controls.removeIf(tab_passes_over);
    const QList<QWidget*> expected = window_order(window, controls);
    QVERIFY(!expected.isEmpty());
    const QList<QWidget*> visited = tab_walk(window, expected.first(), expected.size());
    QCOMPARE(names_of(visited), names_of(expected));
}

// The settings window over a fake application, with the process's end
// recorded instead of carried out.
struct Program {
    test::FakeApp fake;
    frmmain window{fake.app};
    Program() {
        window.end_process = [] {};
    }
    // The settings window as an administrator opens it on a store with one
    // account.
    void openSettings() {
        // The first start, on an empty store, is an administrator's; the
        // account comes after it.
        window.Form_Load();
        fake.addAccount();
        window.mnu_settings_Click();
    }
};

QStringList menu_faults(QMenu& menu) {
    QStringList faults;
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&menu);
    for (int i = 0; i < iface->childCount(); ++i) {
        QAccessibleInterface* item = iface->child(i);
        if (item->role() == QAccessible::Separator || item->state().invisible)
            continue;
        if (item->text(QAccessible::Name).trimmed().isEmpty())
            faults << u"%1: item %2 has no name"_s.arg(menu.objectName()).arg(i);
    }
    return faults;
}

// Every interface under iface, depth first.
QList<QAccessibleInterface*> descendants(QAccessibleInterface* iface) {
    QList<QAccessibleInterface*> all;
    for (int i = 0; i < iface->childCount(); ++i) {
        QAccessibleInterface* child = iface->child(i);
        all << child << descendants(child);
    }
    return all;
}

} // namespace

class TestAccessibleWindows : public QObject {
    Q_OBJECT
private:
    std::function<void()> lookAtMenu;

private Q_SLOTS:
    void logon_screen();
    void settings_window_data();
    void settings_window();
    void user_editor_data();
    void user_editor();
    void password_change();
    void menus_name_their_items();
    void menu_key_opens_the_user_menu_in_the_tree();
    void message_box_data();
    void message_box();
    void tray_icon_and_its_menu_are_in_the_tree();
};

void TestAccessibleWindows::logon_screen() {
    Program p;
    p.fake.addAccount();
    p.fake.addAccount();
    frmlogon form(p.window.session());
    check_window(form);
}

void TestAccessibleWindows::settings_window_data() {
    QTest::addColumn<int>("tab");
    QTest::newRow("General") << 0;
    QTest::newRow("Users") << 1;
    QTest::newRow("Time Outs") << 2;
    QTest::newRow("Logging") << 3;
}

void TestAccessibleWindows::settings_window() {
    QFETCH(int, tab);
    Program p;
    p.openSettings();
    auto* tabs = p.window.findChild<QTabWidget*>(u"SSTab1"_s);
    QVERIFY(tabs);
    tabs->setCurrentIndex(tab);
    check_window(p.window);
}

void TestAccessibleWindows::user_editor_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("tab");
    const char* const tabs[] = {"Add", "Time", "General", "Logging", "Messages", "Reset"};
    for (int mode : {1, 2})
        for (int tab = 0; tab < 6; ++tab)
            QTest::addRow("%s %s", mode == 1 ? "adding" : "changing", tabs[tab]) << mode << tab;
}

void TestAccessibleWindows::user_editor() {
    QFETCH(int, mode);
    QFETCH(int, tab);
    Program p;
    p.fake.app.selected_user = p.fake.addAccount();
    p.fake.app.editor_mode = mode;
    frmadduser editor(p.fake.app);
    editor.SSTab1->setCurrentIndex(tab);
    check_window(editor);
}

void TestAccessibleWindows::password_change() {
    Program p;
    frm_setpassword dialog(p.fake.app, p.fake.addAccount());
    check_window(dialog);
}

void TestAccessibleWindows::menus_name_their_items() {
    Program p;
    p.openSettings();
    // "User Information" and the other items of the list's popup menu, built
    // for the account as a right click builds it.
    UserListPage& users = p.window.users();
    p.fake.app.selected_user = 1;
    QVERIFY(users.buid_menu());
    QStringList faults = menu_faults(*users.mnu_options) + menu_faults(*users.mnu_User) +
                         menu_faults(*users.mnu_Reset) + menu_faults(p.window.mnu_taskbar());
    for (QMenu* menu : p.window.findChildren<QMenu*>(u"mnu_accounts"_s))
        faults += menu_faults(*menu);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u"\n"_s)));
}

void TestAccessibleWindows::menu_key_opens_the_user_menu_in_the_tree() {
    Program p;
    p.openSettings();
    UserListPage& users = p.window.users();
    users.lv_users->setCurrentItem(users.lv_users->topLevelItem(0));
    users.lv_users->setFocus();
    QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, QPoint(), QPoint());
    QApplication::sendEvent(users.lv_users, &menuKey);
    QVERIFY(users.mnu_options->isVisible());
    QCOMPARE(p.fake.app.selected_user, 1);
    // The menu is no window's: the tree's root holds it while it is up.
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(qApp);
    const auto holds = [root](QObject* object) {
        for (int i = 0; i < root->childCount(); ++i)
            if (root->child(i)->object() == object)
                return root->indexOfChild(root->child(i)) == i;
        return false;
    };
    QVERIFY(holds(users.mnu_options));
    users.mnu_options->close();
    QVERIFY(!holds(users.mnu_options));
}

void TestAccessibleWindows::message_box_data() {
    QTest::addColumn<int>("flags");
    QTest::addColumn<QStringList>("buttons");
    QTest::newRow("a message") << int(mb::IconStop) << QStringList{u"OK"_s};
    QTest::newRow("a question") << int(mb::YesNo | mb::IconStop) << QStringList{u"Yes"_s, u"No"_s};
}

// A box is an alert that holds its text and named buttons (the window
// system announces an alert as it opens).
void TestAccessibleWindows::message_box() {
    QFETCH(int, flags);
    QFETCH(QStringList, buttons);
    const QString text = u"You enter the wrong password"_s;
    QtMessageService messages;
    QMessageBox* seen = nullptr;
    QAccessible::Role role = QAccessible::NoRole;
    QStringList buttonNames;
    bool textFound = false;
    QTimer::singleShot(0, [&] {
        seen = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (seen) {
            QAccessibleInterface* box = QAccessible::queryAccessibleInterface(seen);
            role = box->role();
            for (QAccessibleInterface* child : descendants(box)) {
                if (child->role() == QAccessible::PushButton)
                    buttonNames << child->text(QAccessible::Name);
                if (child->text(QAccessible::Name) == text)
                    textFound = true;
            }
        }
        messages.closeAll();
    });
    messages.show(text, flags, u"Zorbel Control"_s);

    QVERIFY(seen);
    QCOMPARE(role, QAccessible::AlertMessage);
    QVERIFY2(textFound, "the box's text is not in the accessible tree");
    buttonNames.sort();
    buttons.sort();
    QCOMPARE(buttonNames, buttons);
}

void TestAccessibleWindows::tray_icon_and_its_menu_are_in_the_tree() {
    Program p;
    p.window.Form_Load();
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(qApp);
    QAccessibleInterface* icon = nullptr;
    for (int i = 0; i < root->childCount(); ++i)
        if (root->child(i)->object() == &p.window.tray())
            icon = root->child(i);
    QVERIFY2(icon, "the tray icon is not in the accessible tree");
    QCOMPARE(root->indexOfChild(icon), root->childCount() - 1);
    QCOMPARE(icon->parent()->object(), qApp);
    QCOMPARE(icon->role(), QAccessible::Button);
    QCOMPARE(icon->text(QAccessible::Name), u"Zorbel Control: Current user is: "_s);
    QCOMPARE(icon->childCount(), 0);

    // A press opens the tray menu, which then lies under the icon.
    QAccessibleActionInterface* actions = icon->actionInterface();
    QVERIFY(actions);
    QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    QStringList items;
    bool menuUnderIcon = false;
    QMenu& menu = p.window.mnu_taskbar();
    // Looked at once the menu is up, from within its own loop.
    const auto looked = connect(&menu, &QMenu::aboutToShow, this,
                                [&] { QTimer::singleShot(0, &menu, [&] { lookAtMenu(); }); });
    lookAtMenu = [&] {
        menuUnderIcon = icon->childCount() == 1 && icon->child(0)->object() == &menu &&
                        icon->indexOfChild(icon->child(0)) == 0;
        QAccessibleInterface* m = icon->child(0);
        for (int i = 0; m && i < m->childCount(); ++i)
            if (m->child(i)->role() != QAccessible::Separator && !m->child(i)->state().invisible)
                items << m->child(i)->text(QAccessible::Name);
        menu.close();
    };
    actions->doAction(QAccessibleActionInterface::pressAction());
    QTRY_VERIFY(p.window.tray().last_code() == TrayIcon::kLeftDown && !p.window.tray().busy());
    disconnect(looked);
    QVERIFY(!menu.isVisible());
    QVERIFY(menuUnderIcon);
    QCOMPARE(items, (QStringList{u"Settings"_s, u"Create Account"_s, u"Logon as another user"_s,
                                 u"Close"_s}));
    QCOMPARE(icon->childCount(), 0);

    // Gone from the tree with the icon.
    p.window.tray().tray_remove();
    for (int i = 0; i < root->childCount(); ++i)
        QVERIFY(root->child(i)->object() != &p.window.tray());
}

QTEST_MAIN(TestAccessibleWindows)
#include "tst_accessible_windows.moc"
