#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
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

// The service's calls to logind on the system bus, and its session
// signals. Every call waits for the answer; failures are written to the
// journal and otherwise left, as logind itself reports nothing back.
class Logind : public QObject {
    Q_OBJECT
public:
    explicit Logind(const QDBusConnection& bus, QObject* parent = nullptr);

    // The session of a process, or nothing when it runs in none.
    std::optional<LogindSession> sessionOfPid(quint32 pid);
    // The ids of every session logind lists.
    QStringList sessionIds();
    // The session by its id, or nothing when logind no longer lists it.
    std::optional<LogindSession> session(const QString& id);

    void reboot();
    void powerOff();
    void terminateSession(const QString& id);
    // Sends SIGKILL to every process of the session.
    void killSession(const QString& id);

Q_SIGNALS:
    void sessionNew(const QString& id);
    void sessionRemoved(const QString& id);

private Q_SLOTS:
    void onSessionNew(const QDBusMessage& m);
    void onSessionRemoved(const QDBusMessage& m);

private:
    std::optional<LogindSession> read(const QString& path);
    bool call(const QString& method, const QVariantList& args);

    QDBusConnection bus_;
};

} // namespace zc
