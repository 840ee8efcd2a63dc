// The lock screen on a real X server: the backdrop covers the screen, keys
// typed while the logon screen is up reach no other program, the logon
// screen's message boxes take keys, and a logon gives everything back.

#include "platform/gui_services.h"
#include "platform/xcb_key_lock.h"
#include "session_fixture.h"

#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace zc;
using namespace zc::test;

namespace {

QString run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

QString xdotool(const QStringList& args) {
    return run(u"xdotool"_s, args);
}

QString wid(const QWidget& w) {
    return QString::number(w.winId());
}

// What the window manager was told about the window.
QString wmState(const QString& window) {
    return run(u"xprop"_s, {u"-id"_s, window, u"_NET_WM_STATE"_s});
}

// The client windows from bottom to top, as the window manager stacks them.
QList<WId> stackingOrder() {
    const QString out = run(u"xprop"_s, {u"-root"_s, u"_NET_CLIENT_LIST_STACKING"_s});
    QList<WId> ids;
    for (const QString& part : out.section(u'#', 1).split(u',', Qt::SkipEmptyParts))
        ids << part.trimmed().toULongLong(nullptr, 16);
    return ids;
}

// An xterm that writes every line typed into it to a file: the other
// program that must not get any keys while the machine is locked.
struct Probe {
    QProcess xterm;
    QString file;
    QString window;

    explicit Probe(const QString& path)
        : file(path) {
        xterm.start(u"xterm"_s, {u"-T"_s, u"zc-probe"_s, u"-e"_s, u"sh"_s, u"-c"_s,
                                 u"cat > '"_s + path + u"'"_s});
        if (xterm.waitForStarted())
            window = xdotool({u"search"_s, u"--sync"_s, u"--name"_s, u"^zc-probe$"_s})
                         .section(u'\n', 0, 0);
    }
    ~Probe() {
        xterm.kill();
        xterm.waitForFinished();
    }
    // Gives the xterm the focus the way a user would, then types a line.
    void typeLine(const QString& text) {
        xdotool({u"windowactivate"_s, u"--sync"_s, window});
        xdotool({u"type"_s, u"--delay"_s, u"10"_s, text});
        xdotool({u"key"_s, u"Return"_s});
    }
    QString received() const { return SessionFixture::readAll(file); }
};

} // namespace

class tst_lock_x11 : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void backdropCoversTheScreen();
    void keysStayWithTheLogonScreen();
};

void tst_lock_x11::initTestCase() {
    if (QGuiApplication::platformName() != u"xcb")
        QSKIP("needs an X server");
    for (const char* tool : {"xdotool", "xterm", "xprop"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            QSKIP("xdotool, xterm and xprop are needed");
}

void tst_lock_x11::backdropCoversTheScreen() {
    XcbKeyLock keys;
    FakeClock clock;
    LockScreen lock(keys, clock);

    lock.cover();
    frmsplash* backdrop = lock.backdrop();
    QVERIFY(backdrop);
    QVERIFY(QTest::qWaitForWindowExposed(backdrop));
    const QRect screen = QGuiApplication::primaryScreen()->virtualGeometry();
    QTRY_COMPARE(backdrop->frameGeometry(), screen);
    QCOMPARE(backdrop->Label1->pos(), QPoint(0, 0));
    QCOMPARE(backdrop->Label1->text(), u"This Computer is Protected by Zorbel Control"_s);
    const QString window = wid(*backdrop);
    QVERIFY2(wmState(window).contains(u"_NET_WM_STATE_SKIP_TASKBAR"_s),
             qPrintable(wmState(window)));
    QVERIFY(!wmState(window).contains(u"_NET_WM_STATE_ABOVE"_s));
    QVERIFY(!keys.isLocked());

    // The logon comes over the cover: the same backdrop, now on top.
    QWidget logon;
    logon.resize(200, 100);
    lock.raise_lock(logon);
    logon.show();
    backdrop = lock.backdrop();
    QVERIFY(backdrop && backdrop->isVisible());
    QTRY_VERIFY(wmState(wid(*backdrop)).contains(u"_NET_WM_STATE_ABOVE"_s));
    QVERIFY(wmState(wid(*backdrop)).contains(u"_NET_WM_STATE_SKIP_TASKBAR"_s));
    QTRY_VERIFY(keys.isLocked());
    // A message's cover ends without taking the logon's backdrop away.
    lock.uncover();
    QCOMPARE(lock.state(), LockState::Locked);
    QVERIFY(lock.backdrop());

    lock.release_lock();
    QVERIFY(!lock.backdrop());
    QVERIFY(!keys.isLocked());
}

void tst_lock_x11::keysStayWithTheLogonScreen() {
    SessionFixture f;
    QtMessageService messages;
    XcbKeyLock keys;
    f.fake.app.services.messages = &messages;
    f.fake.app.services.keyLock = &keys;
    SessionControl session(f.fake.app);
    f.fake.addAccount();

    Probe probe(f.logFile(u"typed.txt"_s));
    QVERIFY2(!probe.window.isEmpty(), "the xterm did not come up");
    probe.typeLine(u"before"_s);
    QTRY_VERIFY_WITH_TIMEOUT(probe.received().contains(u"before"_s), 10000);

    frmlogon form(session);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTRY_VERIFY(keys.isLocked());
    QVERIFY(session.lock_screen().backdrop()->isVisible());
    QVERIFY(wmState(wid(form)).contains(u"_NET_WM_STATE_SKIP_TASKBAR"_s));

    // Typed into the other program: none of it gets there.
    probe.typeLine(u"leak1"_s);

    // The list's pop-up takes the grab over while it is open and gives it
    // up when it closes; the lock must hold after that too.
    xdotool({u"windowactivate"_s, u"--sync"_s, wid(form)});
    QTRY_VERIFY(form.isActiveWindow());
    QTRY_COMPARE(QApplication::focusWidget(), form.cbo_Username);
    xdotool({u"key"_s, u"space"_s});
    QTRY_VERIFY(QApplication::activePopupWidget());
    xdotool({u"key"_s, u"Escape"_s});
    QTRY_VERIFY(!QApplication::activePopupWidget());
    QVERIFY(form.isVisible());
    probe.typeLine(u"leak2"_s);

    // Down chooses the account, Tab goes to the password, Enter logs on;
    // the wrong password's box is answered with the keyboard too.
    xdotool({u"windowactivate"_s, u"--sync"_s, wid(form)});
    QTRY_VERIFY(form.isActiveWindow());
    QStringList boxes;
    QList<bool> aboveBackdrop;
    QTimer answer;
    answer.setInterval(50);
    connect(&answer, &QTimer::timeout, this, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isActiveWindow() || boxes.contains(box->text()))
            return;
        // A person must see the box: the window manager stacks it above the
        // backdrop.
        const QList<WId> stacking = stackingOrder();
        const qsizetype boxAt = stacking.indexOf(box->winId());
        const qsizetype backdropAt = stacking.indexOf(session.lock_screen().backdrop()->winId());
        if (boxAt < 0 || backdropAt < 0)
            return;
        aboveBackdrop << (boxAt > backdropAt);
        boxes << box->text();
        xdotool({u"key"_s, u"Return"_s});
    });
    answer.start();
    form.cbo_Username->setFocus();
    xdotool({u"key"_s, u"Down"_s, u"Tab"_s});
    QTRY_COMPARE(QApplication::focusWidget(), form.txt_password);
    xdotool({u"type"_s, u"--delay"_s, u"10"_s, u"wrong"_s});
    QTRY_COMPARE(form.txt_password->text(), u"wrong"_s);
    xdotool({u"key"_s, u"Return"_s});
    QTRY_COMPARE(boxes, QStringList{u"You enter the wrong password"_s});
    QCOMPARE(aboveBackdrop, QList<bool>{true});
    QTRY_VERIFY(!QApplication::activeModalWidget());
    QVERIFY(form.txt_password->text().isEmpty());
    QVERIFY(keys.isLocked());

    xdotool({u"windowactivate"_s, u"--sync"_s, wid(form)});
    QTRY_VERIFY(form.isActiveWindow());
    form.txt_password->setFocus();
    xdotool({u"type"_s, u"--delay"_s, u"10"_s, u"secret"_s});
    QTRY_COMPARE(form.txt_password->text(), u"secret"_s);
    xdotool({u"key"_s, u"Return"_s});
    QTRY_COMPARE(form.result(), int(QDialog::Accepted));
    answer.stop();

    // Logged on: no backdrop, no grab, and the other program gets keys again.
    QVERIFY(!form.isVisible());
    QCOMPARE(session.lock_screen().state(), LockState::Free);
    QVERIFY(!session.lock_screen().backdrop());
    QVERIFY(!keys.isLocked());
    probe.typeLine(u"after"_s);
    QTRY_VERIFY_WITH_TIMEOUT(probe.received().contains(u"after"_s), 10000);
    QCOMPARE(probe.received(), u"before\nafter\n"_s);
}

QTEST_MAIN(tst_lock_x11)
#include "tst_lock_x11.moc"
