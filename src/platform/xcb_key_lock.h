#pragma once

#include "key_lock.h"

#include <QObject>
#include <QTimer>

#include <memory>

class QWidget;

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
class XcbKeyLock final : public QObject, public KeyLock {
public:
    explicit XcbKeyLock(QObject* parent = nullptr);
    ~XcbKeyLock() override;

    void lock(quintptr window) override;
    void unlock() override;
    bool isLocked() const override { return keyboard_ && pointer_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void grab();
    void ungrab();

    QTimer retry_;
    quint32 window_ = 0;
    bool keyboard_ = false;
    bool pointer_ = false;
};

// Where there is no X server: nothing to grab.
class NullKeyLock final : public KeyLock {
public:
    void lock(quintptr) override {}
    void unlock() override {}
    bool isLocked() const override { return false; }
};

// The key lock that fits the platform the application runs on.
std::unique_ptr<KeyLock> make_key_lock();

// Asks the window manager to leave the window out of the taskbar and the
// pager. Call before the window is first shown; nothing happens off X11.
void hide_from_taskbar(QWidget& window);

} // namespace zc
