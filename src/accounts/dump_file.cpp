#include "dump_file.h"

#include "logging/logging.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace zc {

namespace {

constexpr char kQuote = '"';
constexpr char kComma = ',';
constexpr char kBackslash = '\\';

// Takes an unsigned byte because char may be signed: a Latin-1 letter such as 233 would then be
// negative and pass for a control character.
bool needsEscape(uchar c) {
    return c < 32 || c == kQuote || c == kComma || c == kBackslash;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

std::optional<QString> unescapeField(QByteArrayView inner) {
    QByteArray out;
    out.reserve(inner.size());
    for (qsizetype i = 0; i < inner.size(); ++i) {
        const char c = inner[i];
        if (c == kQuote || c == kComma || c == '\r' || c == '\n')
            return std::nullopt;
        if (c != kBackslash) {
            out.append(c);
            continue;
        }
        // Three more characters must follow the backslash, so an escape cut off at the end of the
        // field is refused before it is read.
        if (i + 3 >= inner.size() || inner[i + 1] != 'x')
            return std::nullopt;
        const int high = hexDigit(inner[i + 2]);
        const int low = hexDigit(inner[i + 3]);
        if (high < 0 || low < 0)
            return std::nullopt;
        // For \x2C, high is 2 and low is 12, which gives 2 * 16 + 12 = 44, the comma.
        out.append(char(high * 16 + low));
        // Together with the loop's own step this passes all four characters of the escape.
        i += 3;
    }
    return QString::fromLatin1(out);
}

QString errnoText(int number) {
    return QString::fromLocal8Bit(std::strerror(number));
}

} // namespace

// An empty value still gives a field, written as two quotes, so the number of fields matches the
// number of values.
QByteArray dump_line(const QStringList& values) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    QByteArray line;
    for (qsizetype v = 0; v < values.size(); ++v) {
        if (v > 0)
            line.append(kComma);
        line.append(kQuote);
        for (const char c : values[v].toLatin1()) {
            const auto u = uchar(c);
            if (needsEscape(u)) {
                line.append(kBackslash).append('x').append(kHex[u >> 4]).append(kHex[u & 15]);
            } else {
                line.append(c);
            }
        }
        line.append(kQuote);
    }
    line.append("\r\n");
    return line;
}

std::optional<QStringList> parse_dump_line(QByteArrayView line) {
    QStringList values;
    qsizetype at = 0;
    while (true) {
        // Splitting at plain commas without tracking quotes works because dump_line escapes a
        // comma inside a value.
        const qsizetype end = line.indexOf(kComma, at);
        const QByteArrayView field = line.sliced(at, (end < 0 ? line.size() : end) - at);
        // The length test comes first: it keeps front() and back() off an empty field, such as one
        // after a trailing comma, and stops a lone quote from counting as both ends.
        if (field.size() < 2 || field.front() != kQuote || field.back() != kQuote)
            return std::nullopt;
        std::optional<QString> value = unescapeField(field.sliced(1, field.size() - 2));
        if (!value)
            return std::nullopt;
        values.append(*value);
        if (end < 0)
            return values;
        at = end + 1;
    }
}

QString dump_file_path(const QString& folder) {
    return QDir(folder).filePath(u"dump.ddp"_s);
}

void remove_leftover_dump(const QString& folder) {
    const QString path = dump_file_path(folder);
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0)
        return;
    if (!S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_uid != ::geteuid()) {
        qCWarning(lcProgram, "left alone: %s is not a scratch file of this program",
                  native.constData());
        return;
    }
    if (::unlink(native.constData()) != 0)
        qCWarning(lcProgram, "cannot remove the scratch file %s: %s", native.constData(),
                  std::strerror(errno));
}

// Closes the descriptor but leaves the file on disk; deleting it takes a call to remove().
DumpFile::~DumpFile() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool DumpFile::fail(const QString& what, int number) {
    error_ = {u"%1 the scratch file %2 (%3)"_s.arg(what, path_, errnoText(number)), number};
    return false;
}

bool DumpFile::create() {
    const QByteArray native = QFile::encodeName(path_);
    // Not following a link, and not blocking on a pipe planted there: what
    // was opened is examined before anything is written to it.
    const int fd =
        ::open(native.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
               S_IRUSR | S_IWUSR);
    if (fd < 0) {
        // Saved at once, since later calls may change errno. ELOOP is what O_NOFOLLOW yields when
        // the last part of the path is a link.
        const int err = errno;
        return fail(err == ELOOP ? u"refused a link in place of"_s : u"cannot create"_s, err);
    }
    struct stat st {};
    int refused = 0;
    // Asks about the open descriptor and not the path, so the answer concerns the very file that
    // would be written.
    if (::fstat(fd, &st) != 0)
        refused = errno;
    else if (S_ISDIR(st.st_mode))
        refused = EISDIR;
    else if (!S_ISREG(st.st_mode))
        refused = EINVAL;
    else if (st.st_nlink != 1 || st.st_uid != ::geteuid())
        refused = EPERM;
    if (refused) {
        ::close(fd);
        return fail(u"refused what stands in place of"_s, refused);
    }
    const int flags = ::fcntl(fd, F_GETFL);
    // Emptied here and not with O_TRUNC at the opening, so a refused file keeps its contents. The
    // mode is set again because the one given to open() applies just to a newly created file.
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 || ::ftruncate(fd, 0) != 0 ||
        ::fchmod(fd, S_IRUSR | S_IWUSR) != 0) {
        const int err = errno;
        ::close(fd);
        return fail(u"cannot empty"_s, err);
    }
    fd_ = fd;
    return true;
}

bool DumpFile::write(QByteArrayView bytes) {
    if (fd_ < 0)
        return fail(u"cannot write"_s, EBADF);
    const char* data = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        // One call may take fewer bytes than offered, so the loop goes on with the rest; an
        // interruption by a signal is simply tried again.
        const ssize_t done = ::write(fd_, data, size_t(left));
        if (done < 0) {
            if (errno == EINTR)
                continue;
            return fail(u"cannot write"_s, errno);
        }
        data += done;
        left -= done;
    }
    return true;
}

bool DumpFile::remove() {
    if (fd_ < 0)
        return true;
    ::close(fd_);
    fd_ = -1;
    // A file that is already gone counts as removed.
    if (::unlink(QFile::encodeName(path_).constData()) != 0 && errno != ENOENT)
        return fail(u"cannot remove"_s, errno);
    return true;
}

} // namespace zc
