// Without an X server the program still gets a window list: an empty one.

#include "x11/xcb_window_list.h"

#include <QGuiApplication>
#include <QTest>

class TestWindowListFallback : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void no_x_server_gives_an_empty_list() {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("offscreen"));
        const auto list = zc::make_window_list();
        QVERIFY(dynamic_cast<zc::NullWindowList*>(list.get()));
        QVERIFY(list->titles().isEmpty());
    }
};

QTEST_MAIN(TestWindowListFallback)
#include "tst_window_list_fallback.moc"
