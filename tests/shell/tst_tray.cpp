#include "shell/tray.h"

#include <QAction>
#include <QMenu>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;
using namespace zc;

namespace {

// Sends a click of the given mouse button to the middle of the icon, from
// outside the program, as a person's click would arrive.
void clickIcon(const QSystemTrayIcon& icon, int button) {
    const QPoint at = icon.geometry().center();
    QProcess::execute(u"xdotool"_s, {u"mousemove"_s, QString::number(at.x()),
                                     QString::number(at.y()), u"click"_s, QString::number(button)});
}

} // namespace

class TestTray : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void left_click_opens_the_menu_with_its_default_item();
    void right_click_opens_nothing();
    void each_of_two_quick_clicks_opens_the_menu();
    void long_user_name_gives_a_tip_of_63_characters_data();
    void long_user_name_gives_a_tip_of_63_characters();

private:
    QMenu menu_;
    QAction* logon_ = nullptr;
    TrayIcon* tray_ = nullptr;
};

void TestTray::initTestCase() {
    menu_.addAction(u"Settings"_s);
    menu_.addSeparator();
    menu_.addAction(u"Create Account"_s)->setVisible(false);
    logon_ = menu_.addAction(u"Logon as another user"_s);
    menu_.addSeparator();
    menu_.addAction(u"Close"_s);
    tray_ = new TrayIcon(menu_, *logon_, this);
    QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 10000);
    tray_->tray_add(u"Zorbel Control: Current user is: fred"_s);
    QTRY_VERIFY_WITH_TIMEOUT(!tray_->icon().geometry().isEmpty(), 10000);
    // A docked icon takes clicks only once the tray host has mapped it: click
    // the middle button (which does nothing) until one arrives.
    for (int i = 0; i < 50 && tray_->last_code() != TrayIcon::kMiddleDown; ++i) {
        clickIcon(tray_->icon(), 2);
        (void)QTest::qWaitFor([this] { return tray_->last_code() == TrayIcon::kMiddleDown; }, 200);
    }
    QCOMPARE(tray_->last_code(), TrayIcon::kMiddleDown);
}

void TestTray::left_click_opens_the_menu_with_its_default_item() {
    bool opened = false;
    QAction* defaultItem = nullptr;
    bool nestedMenu = false;
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [&] {
        if (!menu_.isVisible())
            return;
        watch.stop();
        opened = true;
        defaultItem = menu_.defaultAction();
        // A second press while the menu is up is ignored: no second menu,
        // and the call returns at once.
        QVERIFY(tray_->busy());
        tray_->tray_callback(TrayIcon::kLeftDown);
        nestedMenu = !menu_.isVisible();
        menu_.close();
    });
    watch.start(20);
    clickIcon(tray_->icon(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(opened, 10000);
    QCOMPARE(defaultItem, logon_);
    QVERIFY(!nestedMenu);
    QCOMPARE(tray_->last_code(), TrayIcon::kLeftDown);
    QTRY_VERIFY(!tray_->busy());
}

void TestTray::right_click_opens_nothing() {
    bool opened = false;
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [&] {
        if (menu_.isVisible()) {
            opened = true;
            menu_.close();
        }
    });
    watch.start(20);
    clickIcon(tray_->icon(), 3);
    QTRY_COMPARE_WITH_TIMEOUT(tray_->last_code(), TrayIcon::kRightDown, 10000);
    // Give a menu the time it would need to appear.
    QTest::qWait(300);
    QVERIFY(!opened);
}

void TestTray::each_of_two_quick_clicks_opens_the_menu() {
    int opened = 0;
    bool openAfterBoth = false;
    auto counter = connect(&menu_, &QMenu::aboutToShow, this, [&] { ++opened; });
    // The menu runs its own event loop inside the click's handler: look at it
    // from a timer, and close it once it has opened twice.
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [&] {
        if (opened == 2 && menu_.isVisible()) {
            openAfterBoth = true;
            menu_.close();
        }
    });
    watch.start(20);
    // Both clicks fall within the double-click time: the second one closes
    // the menu that the first one opened, and opens it again.
    const QPoint at = tray_->icon().geometry().center();
    QProcess::execute(u"xdotool"_s,
                      {u"mousemove"_s, QString::number(at.x()), QString::number(at.y()), u"click"_s,
                       u"--repeat"_s, u"2"_s, u"--delay"_s, u"100"_s, u"1"_s});
    QTRY_VERIFY_WITH_TIMEOUT(!tray_->busy() && opened > 0, 5000);
    menu_.close();
    disconnect(counter);
    QVERIFY(openAfterBoth);
    QCOMPARE(opened, 2);
}

void TestTray::long_user_name_gives_a_tip_of_63_characters_data() {
    QTest::addColumn<int>("nameLength");
    QTest::addColumn<int>("tipLength");
    QTest::newRow("a short name is shown whole") << 5 << 38;
    QTest::newRow("a name that just fits") << 30 << 63;
    QTest::newRow("a 70-character name is cut") << 70 << 63;
}

void TestTray::long_user_name_gives_a_tip_of_63_characters() {
    QFETCH(int, nameLength);
    QFETCH(int, tipLength);
    const QString tip = u"Zorbel Control: Current user is: "_s + QString(nameLength, u'n');
    tray_->tray_set_tip(tip);
    QCOMPARE(tray_->icon().toolTip().size(), tipLength);
    QVERIFY(tip.startsWith(tray_->icon().toolTip()));
}

QTEST_MAIN(TestTray)
#include "tst_tray.moc"
