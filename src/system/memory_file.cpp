#include "memory_file.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace zc {

namespace {

QString system_error(const QString& what) {
    return u"%1: %2"_s.arg(what, QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace

int memory_file(const QByteArray& bytes, QString* why) {
    const int fd = ::memfd_create("zorbel-control", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) {
        *why = system_error(u"cannot make a file in memory"_s);
        return -1;
    }
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            *why = system_error(u"cannot write a file in memory"_s);
            ::close(fd);
            return -1;
        }
        done += n;
    }
    // Whoever receives it reads what was written, nothing else.
    if (::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0 ||
        ::lseek(fd, 0, SEEK_SET) != 0) {
        *why = system_error(u"cannot seal a file in memory"_s);
        ::close(fd);
        return -1;
    }
    return fd;
}

std::optional<QByteArray> read_memory_file(int fd, qsizetype limit, QString* why) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        *why = system_error(u"cannot read the file handed over"_s);
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode) || st.st_size < 0 || st.st_size > limit) {
        *why = u"the file handed over is not a file of at most %1 bytes"_s.arg(limit);
        return std::nullopt;
    }
    QByteArray bytes(qsizetype(st.st_size), Qt::Uninitialized);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pread(fd, bytes.data() + done, size_t(bytes.size() - done), done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            *why = system_error(u"cannot read the file handed over"_s);
            return std::nullopt;
        }
        done += n;
    }
    return bytes;
}

} // namespace zc
