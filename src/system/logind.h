#pragma once

#include "platform/reply.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace zc {

// What logind tells about one session.
struct LogindSession {
    QString id;
    QString path;
    QString user; // the user name
    QString seat; // empty: no seat
    QString type; // "x11", "wayland", "tty", ...
    QString sessionClass;
    bool remote = false;
    bool active = false;
};

// The one client of systemd-logind on the system bus, for both programs:
// the service asks it about sessions and ends them, the program's power
// module reboots, powers off and ends its own session through it. Every call
// waits at most kCallTimeoutMs for its answer: logind's calls are quick, and
// a hung logind must not stall the caller. A call that logind refuses or
// does not answer returns the reason; what to do about it is the caller's.
class Logind : public QObject {
    Q_OBJECT
public:
    static constexpr int kCallTimeoutMs = 10000;

    explicit Logind(const QDBusConnection& bus, QObject* parent = nullptr);

    // From now on, sessionNew and sessionRemoved follow logind's signals.
    void watch_sessions();

    // The session of a process, or nothing when it runs in none.
    std::optional<LogindSession> sessionOfPid(quint32 pid);
    // The ids of every session logind lists.
    QStringList sessionIds();
    // The session by its id, or nothing when logind no longer lists it.
    std::optional<LogindSession> session(const QString& id);
    // The id of the session this process runs in: XDG_SESSION_ID when it is
    // set, else logind's session of this process.
    Reply<QString> ownSessionId();

    Reply<bool> reboot();
    Reply<bool> powerOff();
    Reply<bool> terminateSession(const QString& id);
    // Sends SIGKILL to every process of the session.
    Reply<bool> killSession(const QString& id);

Q_SIGNALS:
    void sessionNew(const QString& id);
    void sessionRemoved(const QString& id);

private Q_SLOTS:
    void onSessionNew(const QDBusMessage& m);
    void onSessionRemoved(const QDBusMessage& m);

private:
    std::optional<LogindSession> read(const QString& path);
    // logind's answer to the manager's method, or why there is none.
    Reply<QDBusMessage> call(const QString& method, const QVariantList& args);

    QDBusConnection bus_;
};

} // namespace zc
