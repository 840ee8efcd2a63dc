// The program's icon when the desktop has no notification area at first:
// the program runs on, and the icon docks once a tray host appears.

#include "shell/tray.h"

#include <QAction>
#include <QMenu>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace zc;

class TestTrayLate : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void icon_docks_when_a_tray_host_appears();
};

void TestTrayLate::icon_docks_when_a_tray_host_appears() {
    QMenu menu;
    QAction* logon = menu.addAction(u"Logon as another user"_s);
    TrayIcon tray(menu, *logon);
    QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
    tray.tray_add(u"Zorbel Control: Current user is: "_s);
    QVERIFY(tray.exists());
    QCOMPARE(tray.tip(), u"Zorbel Control: Current user is: "_s);

    QProcess trayer;
    trayer.start(u"trayer"_s,
                 {u"--edge"_s, u"top"_s, u"--align"_s, u"right"_s, u"--widthtype"_s, u"request"_s,
                  u"--height"_s, u"32"_s, u"--SetDockType"_s, u"true"_s});
    QVERIFY(trayer.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(!tray.icon().geometry().isEmpty(), 15000);
    trayer.kill();
    trayer.waitForFinished();
}

QTEST_MAIN(TestTrayLate)
#include "tst_tray_late.moc"
