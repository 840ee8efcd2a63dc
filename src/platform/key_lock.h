#pragma once

#include <QtGlobal>

namespace zc {

// A seat whose keyboard or pointer another program has held this long while
// the logon screen is up only looks locked: its desktop session is ended.
inline constexpr int kLockGraceSeconds = 5;

// Keeps keyboard and pointer input away from every other program while the
// logon screen is up, and keeps the lock's windows on the screen: the logon
// window over the backdrop, both above every other program's window. The
// program's own windows keep getting their input.
class KeyLock {
public:
    virtual ~KeyLock() = default;
    // logon and backdrop are the native ids of the logon window and of the
    // backdrop behind it (0: no backdrop). The input is taken as soon as the
    // logon window can hold it, and taken back whenever it is lost; a lock
    // window that leaves the screen or the front is brought back at once.
    virtual void lock(quintptr logon, quintptr backdrop) = 0;
    virtual void unlock() = 0;
    // Whether the keyboard and the pointer are both held.
    virtual bool isLocked() const = 0;
    // Takes the input again and brings the lock's windows to the front, in
    // case something went in front of them unnoticed.
    virtual void renew() = 0;
};

} // namespace zc
