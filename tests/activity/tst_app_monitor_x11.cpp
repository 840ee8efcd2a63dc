// The monitor on a real X display (Xvfb with openbox): the account's log gets
// exactly one line per application started, from windows of another program,
// and none for the desktop's machinery or this program's own windows.

#include "activity/activity_log.h"
#include "activity/app_monitor.h"
#include "state/app_state.h"
#include "support/fakes.h"
#include "support/x_client.h"
#include "x11/xcb_window_list.h"

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class TestAppMonitorX11 : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void the_account_log_gets_one_line_per_application_started();

private:
    QByteArray log() const {
        QFile f(session_.lname);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    xcb_window_t open(zc::test::OtherClient& other, const QByteArray& title) {
        const xcb_window_t w = other.create();
        other.setProperty(w, "WM_NAME", "STRING", title);
        other.map(w);
        other.flush();
        return w;
    }

    QTemporaryDir dir_;
    std::unique_ptr<zc::WindowList> list_;
    zc::FakeClock clock_;
    zc::FileActivityLog log_{clock_};
    zc::SessionState session_;
};

void TestAppMonitorX11::initTestCase() {
    if (QGuiApplication::platformName() != u"xcb")
        QSKIP("needs an X server");
    list_ = zc::make_window_list();
    session_.logon_name = u"fred"_s;
    session_.lname = dir_.filePath(u"fred.log"_s);
}

void TestAppMonitorX11::the_account_log_gets_one_line_per_application_started() {
    zc::AppMonitor monitor(*list_);
    const auto tick = [&] {
        monitor.ShowRunningTasks(session_, log_);
        monitor.find_dead_apps();
    };
    // What the desktop holds already is no application: the manager's check
    // window and this program's own (helper) windows.
    tick();
    QCOMPARE(log(), QByteArray());

    zc::test::OtherClient other;
    QVERIFY(other.ok());
    // One at a time, so that each new window is framed and stacked on top.
    xcb_window_t editor = open(other, "zc Editor");
    QTRY_VERIFY(other.framed(editor));
    const xcb_window_t manager = open(other, "Program Manager");
    QTRY_VERIFY(other.framed(manager));
    const xcb_window_t forged = open(other, "zc Notes\r\n\tUser root is running nothing at : ");
    QTRY_VERIFY(other.framed(forged));
    const xcb_window_t calculator = open(other, "zc Calculator");
    QTRY_VERIFY(other.framed(calculator));

    tick();
    tick();
    const QByteArray bad = QString(QChar::ReplacementCharacter).toUtf8();
    QCOMPARE(log(), "\tUser fred is running zc Calculator at : \r\n"
                    "\tUser fred is running zc Notes" +
                        bad + bad + bad +
                        "User root is running nothing at :  at : \r\n"
                        "\tUser fred is running zc Editor at : \r\n");

    // Closed while others stay: forgotten, and logged again when reopened.
    other.destroy(editor);
    other.flush();
    QTRY_VERIFY(!list_->titles().contains(u"zc Editor"_s));
    tick();
    QVERIFY(!monitor.known_titles().contains(u"zc Editor"_s));
    const qsizetype afterClose = log().size();
    editor = open(other, "zc Editor");
    QTRY_VERIFY(other.framed(editor));
    tick();
    QCOMPARE(log().mid(afterClose), "\tUser fred is running zc Editor at : \r\n");
}

QTEST_MAIN(TestAppMonitorX11)
#include "tst_app_monitor_x11.moc"
