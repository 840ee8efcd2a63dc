#pragma once

#include <QtGlobal>

namespace zc {

// Keeps keyboard and pointer input away from every other program while the
// logon screen is up. The program's own windows keep getting their input.
class KeyLock {
public:
    virtual ~KeyLock() = default;
    // window is the native id of the logon window; the lock is taken as soon
    // as that window can hold it.
    virtual void lock(quintptr window) = 0;
    virtual void unlock() = 0;
    virtual bool isLocked() const = 0;
};

} // namespace zc
