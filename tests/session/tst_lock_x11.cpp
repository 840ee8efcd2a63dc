// The lock screen on a real X server: the backdrop covers the whole screen
// above every panel and follows its size, keys typed while the logon screen
// is up reach no other program, the logon screen's message boxes take keys,
// the lock's windows come back whatever another program does to them, and a
// logon gives everything back. Run under openbox with a tray panel, under
// the Xfce desktop's window manager and panel, and on a nested X server that
// grows and shrinks (tests/CMakeLists.txt).

#include "desktop/gui_services.h"
#include "modules/module_services.h"
#include "session_fixture.h"
#include "support/private_bus.h"
#include "x11/xcb_key_lock.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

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

// The windows that the window manager lists for the taskbar.
QList<WId> clientList() {
    const QString out = run(u"xprop"_s, {u"-root"_s, u"_NET_CLIENT_LIST"_s});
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

// Another client of the X server: it stacks, maps and grabs as any other
// program could, and looks at the windows and the screen from outside.
struct OtherClient {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    std::vector<xcb_window_t> made;
    xcb_window_t frame = XCB_NONE;

    ~OtherClient() { xcb_disconnect(c); }

    template <typename T> static std::unique_ptr<T, decltype(&std::free)> own(T* r) {
        return {r, &std::free};
    }
    // A window that bypasses the window manager (a notification), white,
    // mapped.
    xcb_window_t notification(const QRect& at = QRect(0, 0, 300, 80)) {
        const xcb_window_t w = xcb_generate_id(c);
        const uint32_t values[] = {xcb_setup_roots_iterator(xcb_get_setup(c)).data->white_pixel, 1};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, w, root, int16_t(at.x()), int16_t(at.y()),
                          uint16_t(at.width()), uint16_t(at.height()), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(c, w);
        xcb_flush(c);
        made.push_back(w);
        return w;
    }
    bool grabKeyboard() {
        const xcb_window_t w = notification();
        for (int i = 0; i < 100; ++i) {
            auto r = own(
                xcb_grab_keyboard_reply(c,
                                        xcb_grab_keyboard(c, 1, w, XCB_CURRENT_TIME,
                                                          XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                                        nullptr));
            if (r && r->status == XCB_GRAB_STATUS_SUCCESS)
                return true;
            QTest::qWait(20);
        }
        return false;
    }
    // Unmap events of the window and of the top-level windows from now on.
    void watchUnmaps(xcb_window_t w) {
        const uint32_t structure = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(c, w, XCB_CW_EVENT_MASK, &structure);
        const uint32_t substructure = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &substructure);
        xcb_flush(c);
        frame = topLevel(w);
    }
    // Whether the window or its frame has been unmapped.
    bool waitForUnmap(xcb_window_t w) {
        return QTest::qWaitFor([&] {
            while (auto event = own(xcb_poll_for_event(c))) {
                if ((event->response_type & 0x7f) != XCB_UNMAP_NOTIFY)
                    continue;
                const auto* unmap = reinterpret_cast<xcb_unmap_notify_event_t*>(event.get());
                if (unmap->window == w || unmap->window == frame)
                    return true;
            }
            return false;
        });
    }
    void ungrab() {
        xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
        xcb_flush(c);
    }
    auto attributes(xcb_window_t w) {
        return own(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr));
    }
    bool viewable(xcb_window_t w) {
        auto a = attributes(w);
        return a && a->map_state == XCB_MAP_STATE_VIEWABLE;
    }
    bool bypassesWindowManager(xcb_window_t w) {
        auto a = attributes(w);
        return a && a->override_redirect;
    }
    xcb_window_t parent(xcb_window_t w) {
        auto t = own(xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr));
        return t ? t->parent : XCB_NONE;
    }
    // The child of the root that holds w.
    xcb_window_t topLevel(xcb_window_t w) {
        for (xcb_window_t p = parent(w); p != XCB_NONE && p != root; p = parent(w))
            w = p;
        return w;
    }
    // The mapped children of the root that show anything, bottom to top.
    std::vector<xcb_window_t> shown() {
        std::vector<xcb_window_t> out;
        auto t = own(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
        if (!t)
            return out;
        const xcb_window_t* children = xcb_query_tree_children(t.get());
        for (int i = 0, n = xcb_query_tree_children_length(t.get()); i < n; ++i) {
            auto a = attributes(children[i]);
            if (a && a->map_state == XCB_MAP_STATE_VIEWABLE &&
                a->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT)
                out.push_back(children[i]);
        }
        return out;
    }
    // Where the window is on the screen.
    QRect geometry(xcb_window_t w) {
        auto g = own(xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr));
        auto t = own(xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, w, root, 0, 0),
                                                     nullptr));
        return g && t ? QRect(t->dst_x, t->dst_y, g->width, g->height) : QRect();
    }
    QRect screen() { return geometry(root); }
    // The logon window is shown, on top of everything, the backdrop shown
    // right under it.
    bool lockInFront(const QWidget& logon, const QWidget& backdrop) {
        const xcb_window_t l = xcb_window_t(logon.winId());
        const xcb_window_t b = xcb_window_t(backdrop.winId());
        if (!viewable(l) || !viewable(b))
            return false;
        const std::vector<xcb_window_t> stack = shown();
        return stack.size() >= 2 && stack.back() == topLevel(l) &&
               stack[stack.size() - 2] == topLevel(b);
    }
    // Whether the top-level window that holds a is stacked below b's.
    bool below(xcb_window_t a, xcb_window_t b) {
        const std::vector<xcb_window_t> stack = shown();
        const auto at = [&](xcb_window_t w) {
            return std::find(stack.begin(), stack.end(), topLevel(w)) - stack.begin();
        };
        return at(a) < at(b) && at(b) < qsizetype(stack.size());
    }
    // The panels and docks that the window manager keeps on the screen.
    std::vector<xcb_window_t> docks() {
        std::vector<xcb_window_t> out;
        const xcb_atom_t type = atom("_NET_WM_WINDOW_TYPE");
        const xcb_atom_t dock = atom("_NET_WM_WINDOW_TYPE_DOCK");
        auto list = own(xcb_get_property_reply(
            c, xcb_get_property(c, 0, root, atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 0, 1024),
            nullptr));
        if (!list)
            return out;
        const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(list.get()));
        for (int i = 0, n = xcb_get_property_value_length(list.get()) / 4; i < n; ++i) {
            auto t = own(xcb_get_property_reply(
                c, xcb_get_property(c, 0, ids[i], type, XCB_ATOM_ATOM, 0, 16), nullptr));
            if (!t || t->format != 32)
                continue;
            const auto* types = static_cast<const xcb_atom_t*>(xcb_get_property_value(t.get()));
            const int m = xcb_get_property_value_length(t.get()) / 4;
            if (std::find(types, types + m, dock) != types + m && viewable(ids[i]))
                out.push_back(ids[i]);
        }
        return out;
    }
    xcb_atom_t atom(const char* name) {
        auto r = own(xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr));
        return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    }
    // A white desktop, so that black shows where the backdrop is.
    void whiteDesktop() {
        const uint32_t white = xcb_setup_roots_iterator(xcb_get_setup(c)).data->white_pixel;
        xcb_change_window_attributes(c, root, XCB_CW_BACK_PIXEL, &white);
        xcb_clear_area(c, 0, root, 0, 0, 0, 0);
        xcb_flush(c);
    }
    // How many of the pixels of that part of the screen are not black,
    // leaving out those in the rectangles of except.
    qsizetype lit(const QRect& part, const QList<QRect>& except = {}) {
        const QRect r = part.intersected(screen());
        if (r.isEmpty())
            return 0;
        auto image = own(xcb_get_image_reply(
            c,
            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, int16_t(r.x()), int16_t(r.y()),
                          uint16_t(r.width()), uint16_t(r.height()), ~0u),
            nullptr));
        if (!image)
            return -1;
        const auto* data = xcb_get_image_data(image.get());
        const int bytes = xcb_get_image_data_length(image.get());
        const int perLine = bytes / r.height();
        const int perPixel = perLine / r.width();
        if (perPixel < 3)
            return -1;
        qsizetype n = 0;
        for (int y = 0; y < r.height(); ++y) {
            for (int x = 0; x < r.width(); ++x) {
                const uint8_t* p = data + y * perLine + x * perPixel;
                if ((p[0] | p[1] | p[2]) == 0)
                    continue;
                const QPoint at(r.x() + x, r.y() + y);
                if (std::none_of(except.begin(), except.end(),
                                 [&](const QRect& e) { return e.contains(at); }))
                    ++n;
            }
        }
        return n;
    }
};

// The parts of the screen where the program itself shows something over
// the backdrop: the backdrop's label and the windows over it.
QList<QRect> ownParts(const frmsplash& backdrop, const QList<const QWidget*>& over) {
    QList<QRect> parts{backdrop.Label1->geometry().translated(backdrop.geometry().topLeft())};
    for (const QWidget* w : over)
        parts << w->frameGeometry().adjusted(-2, -2, 2, 2);
    return parts;
}

} // namespace

class tst_lock_x11 : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void backdropCoversTheScreen();
    void lockCoversThePanels_data();
    void lockCoversThePanels();
    void keysStayWithTheLogonScreen();
    void backdropFollowsTheScreen();
    void screenGrowsAndShrinks();
    void lockComesBack_data();
    void lockComesBack();
    void inputHeldElsewhere_data();
    void inputHeldElsewhere();
    void cleanupTestCase();

private:
    // The window manager that took over from the first one.
    QProcess replacement_;
    // A private bus with a stand-in for logind on it, and why not when it
    // could not start.
    test::PrivateBus bus_;
    QString noLogind_;
    void startLogind();
};

void tst_lock_x11::initTestCase() {
    if (QGuiApplication::platformName() != u"xcb")
        QSKIP("needs an X server");
    for (const char* tool : {"xdotool", "xterm", "xprop"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            QSKIP("xdotool, xterm and xprop are needed");
    // Before anything in this process reaches for the system bus.
    startLogind();
}

void tst_lock_x11::backdropCoversTheScreen() {
    XcbKeyLock keys;
    FakeClock clock;
    LockScreen lock(keys, clock);
    OtherClient other;

    lock.cover();
    frmsplash* backdrop = lock.backdrop();
    QVERIFY(backdrop);
    QVERIFY(QTest::qWaitForWindowExposed(backdrop));
    const xcb_window_t window = xcb_window_t(backdrop->winId());
    // No window manager places it, keeps it off a panel or lists it in a
    // taskbar.
    QVERIFY(other.bypassesWindowManager(window));
    QTRY_COMPARE(other.geometry(window), other.screen());
    QVERIFY(backdrop->patches().empty());
    QCOMPARE(backdrop->Label1->pos(), QPoint(0, 0));
    QCOMPARE(backdrop->Label1->text(), u"This Computer is Protected by Zorbel Control"_s);
    QVERIFY(!clientList().contains(backdrop->winId()));
    QVERIFY(!backdrop->topmost());
    QVERIFY(!keys.isLocked());

    // The logon comes over the cover: a backdrop on top, the logon window
    // over it.
    QWidget logon;
    logon.resize(200, 100);
    lock.raise_lock(logon);
    logon.show();
    backdrop = lock.backdrop();
    QVERIFY(backdrop && backdrop->isVisible() && backdrop->topmost());
    QTRY_VERIFY(keys.isLocked());
    QTRY_VERIFY(other.lockInFront(logon, *backdrop));
    QCOMPARE(other.geometry(xcb_window_t(backdrop->winId())), other.screen());
    // A message's cover ends without taking the logon's backdrop away.
    lock.uncover();
    QCOMPARE(lock.state(), LockState::Locked);
    QVERIFY(lock.backdrop());

    lock.release_lock();
    QVERIFY(!lock.backdrop());
    QVERIFY(!keys.isLocked());
}

void tst_lock_x11::lockCoversThePanels_data() {
    QTest::addColumn<bool>("locked");
    QTest::newRow("the logon screen") << true;
    QTest::newRow("a message of the countdown") << false;
}

void tst_lock_x11::lockCoversThePanels() {
    QFETCH(bool, locked);
    OtherClient other;
    const std::vector<xcb_window_t> docks = other.docks();
    if (docks.empty())
        QSKIP("no panel on this desktop");
    other.whiteDesktop();
    // The panels show something before the lock comes.
    for (xcb_window_t dock : docks)
        QTRY_VERIFY(other.lit(other.geometry(dock)) > 0);

    XcbKeyLock keys;
    FakeClock clock;
    LockScreen lock(keys, clock);
    QtMessageService messages;
    QWidget logon;
    logon.setWindowTitle(u"Zorbel Control"_s);
    logon.resize(300, 150);
    bool answered = false;
    // Looks from outside once the window over the backdrop is up: the
    // backdrop covers the whole screen above every panel, the window stays
    // over it and takes the keys.
    const auto check = [&](QWidget& over) {
        frmsplash& backdrop = *lock.backdrop();
        const xcb_window_t b = xcb_window_t(backdrop.winId());
        QTRY_VERIFY(other.lockInFront(over, backdrop));
        QCOMPARE(other.geometry(b), other.screen());
        for (xcb_window_t dock : docks) {
            QVERIFY(other.below(dock, b));
            const QRect panel = other.geometry(dock);
            QTRY_COMPARE(other.lit(panel, ownParts(backdrop, {&over})), 0);
        }
        QTRY_COMPARE(other.lit(other.screen(), ownParts(backdrop, {&over})), 0);
        xdotool({u"windowactivate"_s, u"--sync"_s, wid(over)});
        QTRY_VERIFY(over.isActiveWindow());
    };

    if (locked) {
        lock.raise_lock(logon);
        logon.show();
        QTRY_VERIFY(keys.isLocked());
        check(logon);
        if (QTest::currentTestFailed())
            return;
        lock.release_lock();
        return;
    }
    // The countdown's warning: the backdrop, then a system-modal box over it
    // that is closed with the keyboard.
    lock.cover();
    const auto answer = [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        check(*box);
        if (QTest::currentTestFailed())
            return;
        xdotool({u"key"_s, u"Return"_s});
        answered = QTest::qWaitFor([&] { return !box->isVisible(); });
    };
    QTimer::singleShot(0, this, [&] {
        answer();
        // Whatever happened, the box goes.
        messages.closeAll();
    });
    messages.show(u"Your time is almost up"_s, mb::SystemModal | mb::IconStop,
                  u"Zorbel Control - Time out Warning"_s);
    QVERIFY(answered);
    lock.uncover();
    QVERIFY(!lock.backdrop());
}

void tst_lock_x11::keysStayWithTheLogonScreen() {
    SessionFixture f;
    QtMessageService messages;
    XcbKeyLock keys;
    f.fake.app.services.messages = &messages;
    f.fake.app.services.keyLock = &keys;
    SessionControl session(f.fake.app);
    f.fake.addAccount();

    OtherClient other;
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
        // A person must see the box: it is stacked above the backdrop.
        const xcb_window_t backdrop = xcb_window_t(session.lock_screen().backdrop()->winId());
        if (!other.viewable(xcb_window_t(box->winId())))
            return;
        aboveBackdrop << other.below(backdrop, xcb_window_t(box->winId()));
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

void tst_lock_x11::backdropFollowsTheScreen() {
    if (QStandardPaths::findExecutable(u"xrandr"_s).isEmpty())
        QSKIP("xrandr is needed");
    const QRect full = QGuiApplication::primaryScreen()->virtualGeometry();
    const auto setSize = [](const QString& mode, const QString& size) {
        return QProcess::execute(u"xrandr"_s, {u"--output"_s, u"screen"_s, u"--mode"_s, mode,
                                               u"--fb"_s, size}) == 0;
    };
    QProcess::execute(u"xrandr"_s, {u"--newmode"_s, u"zc-small"_s, u"0"_s, u"800"_s, u"0"_s, u"0"_s,
                                    u"0"_s, u"600"_s, u"0"_s, u"0"_s, u"0"_s});
    QProcess::execute(u"xrandr"_s, {u"--addmode"_s, u"screen"_s, u"zc-small"_s});
    if (!setSize(u"zc-small"_s, u"800x600"_s))
        QSKIP("this X server cannot change its screen size");
    const QString fullMode = u"%1x%2"_s.arg(full.width()).arg(full.height());
    const auto restore = qScopeGuard([&] { setSize(fullMode, fullMode); });
    QTRY_COMPARE(QGuiApplication::primaryScreen()->virtualGeometry(), QRect(0, 0, 800, 600));

    XcbKeyLock keys;
    FakeClock clock;
    LockScreen lock(keys, clock);
    QWidget logon;
    logon.resize(200, 100);
    lock.raise_lock(logon);
    logon.show();
    frmsplash* backdrop = lock.backdrop();
    QVERIFY(QTest::qWaitForWindowExposed(backdrop));
    QTRY_COMPARE(backdrop->frameGeometry(), QRect(0, 0, 800, 600));

    // A larger screen: the backdrop grows with it at once.
    QVERIFY(setSize(fullMode, fullMode));
    QTRY_COMPARE(QGuiApplication::primaryScreen()->virtualGeometry(), full);
    QTRY_COMPARE(backdrop->frameGeometry(), full);
    QCOMPARE(backdrop->Label1->pos(), QPoint(0, 0));
    lock.release_lock();
}

void tst_lock_x11::screenGrowsAndShrinks() {
    // The nested X server's screen takes the size of its window on the
    // outer one, as a monitor plugged in or a new resolution would.
    const QString host = qEnvironmentVariable("ZC_HOST_DISPLAY");
    const QString nested = qEnvironmentVariable("ZC_NESTED_WINDOW");
    if (host.isEmpty() || nested.isEmpty())
        QSKIP("needs a nested X server (run-with-x.sh --nested)");
    const auto resize = [&](const QSize& size) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"DISPLAY"_s, host);
        p.setProcessEnvironment(env);
        p.start(u"xdotool"_s, {u"windowsize"_s, nested, QString::number(size.width()),
                               QString::number(size.height())});
        return p.waitForFinished(20000) && p.exitCode() == 0;
    };
    OtherClient other;
    const QRect before = other.screen();
    const QRect larger(0, 0, 1600, 1000);
    QVERIFY(before.width() < larger.width() && before.height() < larger.height());
    const auto restore = qScopeGuard([&] { resize(before.size()); });
    other.whiteDesktop();
    // Another program's window beyond the screen's edge for now, which
    // bypasses the window manager.
    const QRect beyond(before.width() + 100, before.height() + 50, 300, 120);
    other.notification(beyond);

    SessionFixture f;
    QtMessageService messages;
    XcbKeyLock keys;
    f.fake.app.services.messages = &messages;
    f.fake.app.services.keyLock = &keys;
    SessionControl session(f.fake.app);
    f.fake.addAccount();
    frmlogon form(session);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    frmsplash& backdrop = *session.lock_screen().backdrop();
    QTRY_VERIFY(keys.isLocked());
    QTRY_VERIFY(other.lockInFront(form, backdrop));
    QTRY_COMPARE(other.geometry(xcb_window_t(backdrop.winId())), before);

    // Larger: the new strips along the right and the bottom edge are
    // black, the other program's window there is covered.
    QElapsedTimer grown;
    grown.start();
    QVERIFY(resize(larger.size()));
    QTRY_COMPARE(other.screen(), larger);
    const QList<QRect> own = ownParts(backdrop, {&form});
    const QRect right(before.width(), 0, larger.width() - before.width(), larger.height());
    const QRect bottom(0, before.height(), before.width(), larger.height() - before.height());
    QTRY_VERIFY(other.lit(right, own) == 0 && other.lit(bottom, own) == 0);
    qInfo("the new area was black %lld ms after the resize was asked for", grown.elapsed());
    QCOMPARE(other.lit(beyond), 0);
    QTRY_COMPARE(other.geometry(xcb_window_t(backdrop.winId())), larger);
    QTRY_VERIFY(backdrop.patches().empty());
    QTRY_VERIFY(other.lockInFront(form, backdrop));
    QVERIFY(keys.isLocked());

    // Back to the first size: the backdrop shrinks with it, the lock holds.
    QVERIFY(resize(before.size()));
    QTRY_COMPARE(other.screen(), before);
    QTRY_COMPARE(other.geometry(xcb_window_t(backdrop.winId())), before);
    QVERIFY(backdrop.patches().empty());
    QTRY_VERIFY(other.lockInFront(form, backdrop));
    QTRY_COMPARE(other.lit(other.screen(), ownParts(backdrop, {&form})), 0);
    QVERIFY(keys.isLocked());
    QCOMPARE(session.lock_screen().state(), LockState::Locked);
    session.lock_screen().release_lock();
}

void tst_lock_x11::lockComesBack_data() {
    QTest::addColumn<QString>("disturbance");
    QTest::newRow("iconified by another program") << u"minimize"_s;
    QTest::newRow("unmapped by another program") << u"unmap"_s;
    QTest::newRow("a notification over the lock") << u"notification"_s;
    QTest::newRow("the window manager replaced") << u"replace"_s;
}

void tst_lock_x11::lockComesBack() {
    QFETCH(QString, disturbance);
    SessionFixture f;
    QtMessageService messages;
    XcbKeyLock keys;
    f.fake.app.services.messages = &messages;
    f.fake.app.services.keyLock = &keys;
    SessionControl session(f.fake.app);
    f.fake.addAccount();
    OtherClient other;
    QVERIFY(!xcb_connection_has_error(other.c));

    frmlogon form(session);
    // Only what the windows do themselves brings them back here, not the
    // watch's renewal every second.
    session.lock_screen().tim_watch().stop();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    frmsplash& backdrop = *session.lock_screen().backdrop();
    QTRY_VERIFY(keys.isLocked());
    QTRY_VERIFY(other.lockInFront(form, backdrop));

    const xcb_window_t logon = xcb_window_t(form.winId());
    if (disturbance == u"minimize" || disturbance == u"unmap") {
        other.watchUnmaps(logon);
        xdotool({disturbance == u"minimize" ? u"windowminimize"_s : u"windowunmap"_s, wid(form)});
        QVERIFY2(other.waitForUnmap(logon), "the logon window never left the screen");
    } else if (disturbance == u"notification") {
        other.notification();
    } else {
        // The same window manager once more, as run-with-x.sh started it.
        const QString again = qEnvironmentVariable("ZC_WM_REPLACE");
        if (again.isEmpty())
            replacement_.start(u"openbox"_s, {u"--replace"_s, u"--sm-disable"_s});
        else
            replacement_.start(again, {});
        QVERIFY(replacement_.waitForStarted());
        // The new window manager has framed the logon window again.
        QTRY_VERIFY_WITH_TIMEOUT(other.topLevel(logon) != logon, 10000);
    }
    QTRY_VERIFY2(other.lockInFront(form, backdrop), "the lock stays behind");
    QTRY_VERIFY(keys.isLocked());
    QVERIFY(form.isVisible());
    QCOMPARE(session.lock_screen().state(), LockState::Locked);
    session.lock_screen().release_lock();
}

void tst_lock_x11::startLogind() {
    // Each step says why when it fails.
    if (!test::PrivateBus::available(&noLogind_) ||
        !bus_.start(test::PrivateBus::Policy::Open, &noLogind_))
        return;
    bus_.useAsSystemBus();
    bus_.startLogind(&noLogind_);
}

void tst_lock_x11::inputHeldElsewhere_data() {
    QTest::addColumn<bool>("letGo");
    QTest::newRow("held at the time-out: the desktop session is ended") << false;
    QTest::newRow("let go in time: the lock takes it") << true;
}

void tst_lock_x11::inputHeldElsewhere() {
    QFETCH(bool, letGo);
    if (!noLogind_.isEmpty())
        QSKIP(qPrintable(noLogind_));
    qputenv("XDG_SESSION_ID", "c1");
    const auto terminations = [&] {
        return bus_.logindCalls().count(u"TerminateSession \"c1\""_s);
    };
    const qsizetype before = terminations();

    SessionFixture f;
    XcbKeyLock keys;
    ModulePowerService logind;
    f.fake.app.services.keyLock = &keys;
    f.fake.app.services.power = &logind;
    SessionControl session(f.fake.app);
    f.fake.writeFirstRunValues();
    const QString log = f.logFile(u"global.log"_s);
    f.fake.setGlobal(val::llog, u"1"_s);
    f.fake.setGlobal(val::lfile, log);
    f.fake.addAccount();

    // Another program (a game, an open menu) has the keyboard.
    OtherClient other;
    QVERIFY(other.grabKeyboard());
    frmlogon form(session);
    session.lock_screen().tim_watch().stop();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTRY_VERIFY(other.viewable(xcb_window_t(form.winId())));
    const auto seconds = [&](int n) {
        for (int i = 0; i < n; ++i) {
            f.fake.clock.advance(1);
            session.lock_screen().tim_watch_Timer();
        }
    };
    seconds(4);
    QVERIFY(!keys.isLocked());
    if (letGo) {
        other.ungrab();
        QTRY_VERIFY(keys.isLocked());
    }
    seconds(2);

    if (letGo) {
        // A call to logind is in its log by the time the call returns.
        QVERIFY(keys.isLocked());
        QCOMPARE(terminations(), before);
        QVERIFY(!QFile::exists(log));
    } else {
        QTRY_COMPARE(terminations(), before + 1);
        QVERIFY(SessionFixture::readAll(log).contains(u"the seat could not be locked"_s));
    }
    // Never opened.
    QCOMPARE(session.lock_screen().state(), LockState::Locked);
    QVERIFY(session.lock_screen().backdrop()->isVisible());
    QVERIFY(form.isVisible());
    session.lock_screen().release_lock();
}

void tst_lock_x11::cleanupTestCase() {
    if (replacement_.state() != QProcess::NotRunning) {
        replacement_.terminate();
        replacement_.waitForFinished(5000);
    }
}

QTEST_MAIN(tst_lock_x11)
#include "tst_lock_x11.moc"
