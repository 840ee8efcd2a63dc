/*
 * Appends a block of bytes with plain POSIX calls: open, a write loop, then close. The first step
 * that fails ends the call, and its errno becomes the text in *why.
 */
#include "append_file.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace zc {

bool append_to_file(const QString& path, QByteArrayView bytes, QString* why) {
    auto fail = [why](int err) {
        *why = QString::fromLocal8Bit(std::strerror(err));
        return false;
    };
    // Without O_NONBLOCK, opening a pipe for writing waits for a reader.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0)
        return fail(errno);
    const char* data = bytes.data();
    qsizetype left = bytes.size();
    // write() may take only part of the bytes: if 60 of 100 are taken, data moves on by 60 and
    // left falls to 40.
    while (left > 0) {
        const ssize_t done = ::write(fd, data, size_t(left));
        if (done < 0) {
            if (errno == EINTR)
                continue;
            // Saved first, because close() may overwrite errno.
            const int err = errno;
            ::close(fd);
            return fail(err);
        }
        data += done;
        left -= done;
    }
    if (::close(fd) != 0)
        return fail(errno);
    return true;
}

} // namespace zc
