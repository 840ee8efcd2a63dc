#include "process_lock.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zc {

ProcessLock::ProcessLock(QString path)
    : path_(std::move(path)) {}

ProcessLock::~ProcessLock() {
    if (fd_ >= 0)
        ::close(fd_);
}

ProcessLock::Taken ProcessLock::tryLock() {
    if (fd_ >= 0)
        return Taken::Yes;
    const int fd = ::open(QFile::encodeName(path_).constData(),
                          O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return Taken::Failed;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int why = errno;
        ::close(fd);
        return why == EWOULDBLOCK ? Taken::HeldElsewhere : Taken::Failed;
    }
    // A file left by an older build may be readable by others.
    ::fchmod(fd, 0600);
    fd_ = fd;
    return Taken::Yes;
}

} // namespace zc
