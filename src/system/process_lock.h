#pragma once

#include <QString>

namespace zc {

// A lock that this process holds for as long as it lives: an exclusive
// flock() on a file, which the kernel lets go however the process ends. No
// stale lock is ever left to be cleared, and taking it writes nothing to the
// disk (a lock file with the holder's name written and synced would cost a
// disk flush at every start). The file stays behind when the lock goes.
class ProcessLock {
public:
    explicit ProcessLock(QString path);
    ~ProcessLock();
    ProcessLock(const ProcessLock&) = delete;
    ProcessLock& operator=(const ProcessLock&) = delete;

    enum class Taken { Yes, HeldElsewhere, Failed };
    // Takes the lock, without waiting; the file is made private (0600).
    Taken tryLock();
    bool isLocked() const { return fd_ >= 0; }
    const QString& fileName() const { return path_; }

private:
    QString path_;
    int fd_ = -1;
};

} // namespace zc
