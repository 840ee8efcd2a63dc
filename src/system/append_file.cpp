#include "append_file.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace zc {

namespace {

QString reason(int err) {
    return QString::fromLocal8Bit(std::strerror(err));
}

// Writes all of bytes to fd and closes it; false with the reason in *why.
bool write_all(int fd, QByteArrayView bytes, QString* why) {
    const char* data = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t done = ::write(fd, data, size_t(left));
        if (done < 0) {
            if (errno == EINTR)
                continue;
            const int err = errno;
            ::close(fd);
            *why = reason(err);
            return false;
        }
        data += done;
        left -= done;
    }
    if (::close(fd) != 0) {
        *why = reason(errno);
        return false;
    }
    return true;
}

// A file descriptor closed when it goes out of scope.
class Fd {
public:
    explicit Fd(int fd = -1)
        : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    void reset(int fd) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }
    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

bool plain_name(const QString& part) {
    return !part.isEmpty() && part != u"." && part != u".." && !part.contains(u'/') &&
           !part.contains(QChar(0));
}

} // namespace

bool append_to_file(const QString& path, QByteArrayView bytes, QString* why) {
    // Without O_NONBLOCK, opening a pipe for writing waits for a reader.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
        *why = reason(errno);
        return false;
    }
    return write_all(fd, bytes, why);
}

bool append_inside(const QString& folder, const QStringList& parts, QByteArrayView bytes,
                   QString* why) {
    auto fail = [why](const QString& text) {
        *why = text;
        return false;
    };
    if (parts.isEmpty())
        return fail(u"no file name"_s);
    for (const QString& part : parts) {
        if (!plain_name(part))
            return fail(u"\"%1\" is no plain name of a file or folder"_s.arg(part));
    }
    Fd dir(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0)
        return fail(u"the folder %1 cannot be opened (%2)"_s.arg(folder, reason(errno)));
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        const int next = ::openat(dir.get(), QFile::encodeName(parts[i]).constData(),
                                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            const int err = errno;
            // O_NOFOLLOW gives ELOOP for a link, O_DIRECTORY ENOTDIR for a
            // link or a file.
            return fail(err == ELOOP || err == ENOTDIR
                            ? u"%1 on the way is a symbolic link or no folder"_s.arg(parts[i])
                            : u"the folder %1 on the way cannot be opened (%2)"_s.arg(parts[i],
                                                                                      reason(err)));
        }
        dir.reset(next);
    }
    const QByteArray name = QFile::encodeName(parts.last());
    // Never waits for a pipe's reader, never makes a terminal the
    // service's own.
    const int flags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    Fd file;
    // A file made or removed between the two tries is tried again.
    for (int attempt = 0; attempt < 3 && file.get() < 0; ++attempt) {
        file.reset(::openat(dir.get(), name.constData(), flags));
        if (file.get() >= 0)
            break;
        if (errno != ENOENT)
            break;
        // O_EXCL makes a new file or fails, and never follows a link that
        // appeared in the meantime.
        file.reset(::openat(dir.get(), name.constData(), flags | O_CREAT | O_EXCL, 0644));
        if (file.get() >= 0) {
            // Readable by the desktop's log viewers whatever the umask.
            if (::fchmod(file.get(), 0644) != 0)
                return fail(reason(errno));
            break;
        }
        if (errno != EEXIST)
            break;
    }
    if (file.get() < 0) {
        const int err = errno;
        return fail(err == ELOOP ? u"it is a symbolic link"_s : reason(err));
    }
    struct stat st {};
    if (::fstat(file.get(), &st) != 0)
        return fail(reason(errno));
    if (!S_ISREG(st.st_mode))
        return fail(u"it is not a plain file"_s);
    if (st.st_nlink != 1)
        return fail(u"it has other names (hard links)"_s);
    return write_all(file.release(), bytes, why);
}

} // namespace zc
