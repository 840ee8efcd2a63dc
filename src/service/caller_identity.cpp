#include "caller_identity.h"

#include "journal.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QVariantMap>

#include <cerrno>
#include <limits>

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace zc {

namespace {

// The bus daemon answers at once; a hung one must not stall every client.
constexpr int kCallTimeoutMs = 10000;

class Pidfd final : public ProcessHandle {
public:
    explicit Pidfd(int fd)
        : fd_(fd) {}
    ~Pidfd() override { ::close(fd_); }
    Pidfd(const Pidfd&) = delete;
    Pidfd& operator=(const Pidfd&) = delete;

    bool exited() const override {
        // A process file descriptor turns readable when its process exits. A
        // poll that fails tells nothing: the process counts as gone.
        pollfd p{fd_, POLLIN, 0};
        int rc = 0;
        do {
            rc = ::poll(&p, 1, 0);
        } while (rc < 0 && errno == EINTR);
        return rc != 0;
    }

private:
    int fd_;
};

template <typename T> std::optional<T> typed(const QVariant& v) {
    if (v.metaType() != QMetaType::fromType<T>())
        return std::nullopt;
    return v.value<T>();
}

} // namespace

std::unique_ptr<ProcessHandle> open_process(quint32 pid) {
    if (pid == 0 || pid > quint32(std::numeric_limits<pid_t>::max()))
        return nullptr;
    // By its number: the C library's own declaration of it is not fit for C++.
    const int fd = int(::syscall(SYS_pidfd_open, pid_t(pid), 0u));
    return fd < 0 ? nullptr : std::make_unique<Pidfd>(fd);
}

std::optional<IdentitySource::Credentials>
SystemIdentitySource::credentials(const QString& uniqueName) {
    QDBusMessage m =
        QDBusMessage::createMethodCall(u"org.freedesktop.DBus"_s, u"/org/freedesktop/DBus"_s,
                                       u"org.freedesktop.DBus"_s, u"GetConnectionCredentials"_s);
    m.setArguments({uniqueName});
    const QDBusMessage reply = bus_.call(m, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty() ||
        !reply.arguments().first().canConvert<QDBusArgument>())
        return std::nullopt;
    QVariantMap values;
    reply.arguments().first().value<QDBusArgument>() >> values;
    // Strictly of their types: a value read as a number by force could make
    // anyone uid 0.
    const std::optional<uint> uid = typed<uint>(values.value(u"UnixUserID"_s));
    const std::optional<uint> pid = typed<uint>(values.value(u"ProcessID"_s));
    if (!uid || !pid)
        return std::nullopt;
    Credentials c;
    c.uid = *uid;
    c.pid = *pid;
    const std::optional<QDBusUnixFileDescriptor> fd =
        typed<QDBusUnixFileDescriptor>(values.value(u"ProcessFD"_s));
    if (fd && fd->isValid()) {
        // The message's copy closes with it.
        const int own = ::fcntl(fd->fileDescriptor(), F_DUPFD_CLOEXEC, 0);
        if (own >= 0)
            c.process = std::make_unique<Pidfd>(own);
    }
    return c;
}

std::unique_ptr<ProcessHandle> SystemIdentitySource::openProcess(quint32 pid) {
    return open_process(pid);
}

Caller CallerIdentity::identify(const QString& uniqueName) {
    if (const auto known = known_.constFind(uniqueName); known != known_.cend())
        return *known;
    Caller c;
    std::optional<IdentitySource::Credentials> credentials = source_.credentials(uniqueName);
    if (!credentials) {
        // Nobody to name: treated as an unknown user without a session.
        c.uid = quint32(-1);
        return c;
    }
    c.uid = credentials->uid;
    c.pid = credentials->pid;
    // Held before logind is asked: once it is running after the answer, the
    // pid was this process's all along.
    const std::unique_ptr<ProcessHandle> process =
        credentials->process ? std::move(credentials->process) : source_.openProcess(c.pid);
    std::optional<LogindSession> session;
    if (process)
        session = source_.sessionOfPid(c.pid);
    if (!process || process->exited()) {
        journal(u"the process %1 of %2 has ended, or cannot be held: it counts as in no "
                u"session"_s.arg(QString::number(c.pid), uniqueName));
        return c;
    }
    c.session = std::move(session);
    if (c.session)
        known_.insert(uniqueName, c);
    return c;
}

void CallerIdentity::forgetSession(const QString& id) {
    known_.removeIf(
        [&id](const auto& c) { return c.value().session && c.value().session->id == id; });
}

} // namespace zc
