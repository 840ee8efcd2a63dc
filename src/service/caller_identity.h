#pragma once

#include "system/logind.h"

#include <QDBusConnection>
#include <QHash>
#include <QString>

#include <memory>
#include <optional>

namespace zc {

// Who calls: the bus's word for the connection, and logind's for the
// process's session.
struct Caller {
    quint32 uid = 0;
    quint32 pid = 0;
    std::optional<LogindSession> session;
    // Calls come only from a local session on a seat.
    bool local() const { return session && !session->remote && !session->seat.isEmpty(); }
};

// One process held by a process file descriptor: it names that process
// alone, whichever process takes its pid once it has gone.
class ProcessHandle {
public:
    virtual ~ProcessHandle() = default;
    // Whether the process has exited (or can no longer be told apart).
    virtual bool exited() const = 0;
};

// The calls that tell who is at the other end of a connection: the bus
// daemon's credentials, logind's session of a pid and the kernel's process
// file descriptors.
class IdentitySource {
public:
    virtual ~IdentitySource() = default;

    struct Credentials {
        quint32 uid = 0;
        quint32 pid = 0;
        // The connection's process as the bus daemon holds it, where it
        // offers one (ProcessFD); empty otherwise.
        std::unique_ptr<ProcessHandle> process;
    };
    // GetConnectionCredentials of a unique bus name; nothing when the bus
    // cannot say.
    virtual std::optional<Credentials> credentials(const QString& uniqueName) = 0;
    // The process that has the pid now (pidfd_open); empty when none has.
    virtual std::unique_ptr<ProcessHandle> openProcess(quint32 pid) = 0;
    // The logind session the process with the pid runs in.
    virtual std::optional<LogindSession> sessionOfPid(quint32 pid) = 0;
};

// The real calls: the bus daemon on bus, logind through logind, and the
// kernel.
class SystemIdentitySource final : public IdentitySource {
public:
    SystemIdentitySource(const QDBusConnection& bus, Logind& logind)
        : bus_(bus)
        , logind_(logind) {}

    std::optional<Credentials> credentials(const QString& uniqueName) override;
    std::unique_ptr<ProcessHandle> openProcess(quint32 pid) override;
    std::optional<LogindSession> sessionOfPid(quint32 pid) override {
        return logind_.sessionOfPid(pid);
    }

private:
    QDBusConnection bus_;
    Logind& logind_;
};

// pidfd_open: the process that has the pid now; empty when none has.
std::unique_ptr<ProcessHandle> open_process(quint32 pid);

// The callers of the service, by their unique bus name. logind names the
// session of a pid, and a pid can be taken by another process while it is
// asked: the process is held by a process file descriptor from before the
// question (the bus daemon's own, taken when the connection was made, where
// it has one; else one opened for the pid the bus gives) and must still be
// running once logind has answered. A process that has gone by then counts
// as being in no session. A connection's user, process and session never
// change while it lives: a caller is looked up once, kept until its name
// leaves the bus (forget) or its session ends, and kept only when logind
// has named a session, so a lookup that failed is made again.
class CallerIdentity {
public:
    explicit CallerIdentity(IdentitySource& source)
        : source_(source) {}

    Caller identify(const QString& uniqueName);
    void forget(const QString& uniqueName) { known_.remove(uniqueName); }
    void forgetSession(const QString& id);

private:
    IdentitySource& source_;
    QHash<QString, Caller> known_;
};

} // namespace zc
