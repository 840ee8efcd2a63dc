#pragma once

#include "platform/key_lock.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSize>
#include <QTimer>

#include <memory>

class QWidget;
struct xcb_connection_t;

namespace zc {

// Keeps every other program's windows from getting keys and clicks while the
// logon screen is up: an active X keyboard and pointer grab on the logon
// window with owner_events on, so the program's own windows (the logon
// window, message boxes over it) keep their input as usual.
//
// A grab can only be taken once the window is viewable, and Qt gives the
// grab up whenever one of its own pop-ups (a combo box's list) closes; so
// while locked the grab is taken again as soon as a pop-up closes, and at a
// short interval, except while a Qt pop-up holds it.
//
// The backdrops bypass the window manager (override-redirect): it neither
// keeps them off its panels nor sizes or layers them, so they cover the
// whole root window above every panel and dock. But the window manager
// stacks every window it manages (the logon window, the message boxes)
// under the windows that bypass it, and the grab goes with the window when
// the window stops being viewable. So while there is a backdrop a second
// connection to the X server watches the top-level windows (the root's
// substructure) and the root's size, and after any change there the
// backdrops are put right under the program's windows that stand over them;
// while locked the lock's windows are mapped again and raised, the grab is
// taken again, and a window of another program that bypasses the window
// manager (a notification) is put below the backdrops, before the next
// request of anyone else is likely to be served.
class XcbKeyLock final : public QObject, public KeyLock {
public:
    explicit XcbKeyLock(QObject* parent = nullptr);
    ~XcbKeyLock() override;

    void lock(quintptr logon) override;
    void unlock() override;
    bool isLocked() const override { return keyboard_ && pointer_; }
    void renew() override;
    void add_backdrop(quintptr window, std::function<void()> screen_changed) override;
    void remove_backdrop(quintptr window) override;
    QRect screen_area() const override;
    QRect window_area(quintptr window) const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Backdrop {
        quint32 window;
        std::function<void()> screen_changed;
    };

    void grab();
    void ungrab();
    void intern_atoms();
    // Watches while locked or while there is a backdrop, else stops.
    void update_watch();
    void watch_logon();
    void watchEvents();
    void restoreSoon();
    // Maps the lock's windows again, puts them in front, takes the grab.
    void restore();
    // Puts the backdrops under the program's windows over them, and while
    // locked the lock's windows in front; whether anything had to move.
    // activate: set when another program's managed window was in front.
    bool restack(xcb_connection_t* c, bool* activate);
    bool is_backdrop(quint32 window) const;

    QTimer retry_;
    QTimer restore_;
    QElapsedTimer lastRestack_;
    quint32 window_ = 0;
    quint32 root_ = 0;
    quint32 netWmState_ = 0;
    quint32 netWmStateHidden_ = 0;
    quint32 netActiveWindow_ = 0;
    quint32 wmState_ = 0;
    bool keyboard_ = false;
    bool pointer_ = false;
    QList<Backdrop> backdrops_;
    // The root's size as last seen by the watch.
    QSize rootSize_;
    // The window manager's states of the lock's windows as last seen mapped;
    // a window manager drops them when a window is unmapped.
    QHash<quint32, QList<quint32>> states_;
    struct Watch;
    std::unique_ptr<Watch> watch_;
};

// Where there is no X server (Qt's offscreen platform): there is no other
// program to keep the input from, so the lock holds as soon as it is taken.
class NullKeyLock final : public KeyLock {
public:
    void lock(quintptr) override { locked_ = true; }
    void unlock() override { locked_ = false; }
    bool isLocked() const override { return locked_; }
    void renew() override {}
    void add_backdrop(quintptr, std::function<void()>) override {}
    void remove_backdrop(quintptr) override {}
    QRect screen_area() const override { return {}; }
    QRect window_area(quintptr) const override { return {}; }

private:
    bool locked_ = false;
};

// The key lock that fits the platform the application runs on.
std::unique_ptr<KeyLock> make_key_lock();

// Asks the window manager to leave the window out of the taskbar and the
// pager. Call before the window is first shown; nothing happens off X11.
void hide_from_taskbar(QWidget& window);

} // namespace zc
