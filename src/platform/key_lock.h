#pragma once

#include <QRect>
#include <QtGlobal>

#include <functional>

namespace zc {

// A seat whose keyboard or pointer another program has held this long while
// the logon screen is up only looks locked: its desktop session is ended.
inline constexpr int kLockGraceSeconds = 5;

// Keeps keyboard and pointer input away from every other program while the
// logon screen is up, and keeps the lock's windows on the screen: the
// backdrops that cover it, the program's own windows over them (the logon
// window, its messages), and while locked every other program's windows
// below them. The program's own windows keep getting their input.
class KeyLock {
public:
    virtual ~KeyLock() = default;
    // logon is the native id of the logon window (or of the window that
    // stands in for it). The input is taken as soon as the logon window can
    // hold it, and taken back whenever it is lost; a lock window that leaves
    // the screen or the front is brought back at once.
    virtual void lock(quintptr logon) = 0;
    virtual void unlock() = 0;
    // Whether the keyboard and the pointer are both held.
    virtual bool isLocked() const = 0;
    // Takes the input again and brings the lock's windows to the front, in
    // case something went in front of them unnoticed.
    virtual void renew() = 0;

    // A window that covers the screen, from now until remove_backdrop (native
    // id). Locked or not, it is kept right under the program's windows that
    // stand over it (the logon window, a system-modal message), and
    // screen_changed runs soon after the screen changed its size.
    virtual void add_backdrop(quintptr window, std::function<void()> screen_changed) = 0;
    virtual void remove_backdrop(quintptr window) = 0;
    // The whole virtual screen as the display has it now (every monitor and
    // the space between them), in the program's coordinates; empty when the
    // display does not say.
    virtual QRect screen_area() const = 0;
    // Where the window is as the display has it now; empty when the display
    // does not say.
    virtual QRect window_area(quintptr window) const = 0;
};

} // namespace zc
