#pragma once

#include "support/other_user.h"
#include "support/private_bus.h"
#include "support/test_store.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace zc::test {

// Everything a child printed so far, kept on the process.
QString output(QProcess& p);
// The last line of a child's output that begins with prefix.
QString last_line(QProcess& p, const QString& prefix);
// Kills a child and waits until it has gone.
void kill_and_wait(QProcess& p);

// The service's world for a test, never the machine's: a private system
// bus with the package's policy and logind's mock on it (PrivateBus: this
// process's DBUS_SYSTEM_BUS_ADDRESS points at it), a store with accounts,
// and zorbel-controld as a child process with a temporary state folder, log
// folder and configuration, its timers shortened.
//
// Sessions: the mock finds a process's logind session from SetPidSession,
// or else from ZC_TEST_SESSION in the environment of the process or its
// nearest ancestor ("" for none). This process is put into session c1
// (uid 1000, user "tester", seat0, active) by start().
//
// Several fixtures may run at once (the seats of a room, each a service on
// a bus of its own): the first one's bus is this process's system bus,
// which call() uses; each one's mock, service and spawned processes are on
// its own bus.
//
// The shell tests and the end-to-end journeys build the same world with
// tests/support/private-bus.sh, then start `zorbel-controld --store FILE
// --state DIR --config FILE --logs DIR` with the ZORBEL_CONTROLD_*_MS times;
// client.py stands in for the desktop program.
class ServiceFixture {
public:
    ServiceFixture();
    ~ServiceFixture();

    // False, with why, when something is missing (the caller QSKIPs) or
    // did not start.
    bool start(QString* why);
    // Starts zorbel-controld (once more after a kill) and waits until it
    // owns its name. Environment: the timers below.
    bool startService();
    // SIGKILL, waited for.
    void killService();
    // The running service's process id (0 when none runs), for a test that
    // stops and continues it.
    qint64 servicePid() const { return service_.processId(); }
    void stopService();
    // What the service wrote to stderr (its journal lines) so far.
    QString journal();

    // A session of the mock, announced with SessionNew.
    void addSession(const QString& id, uint uid = 1000,
                    const QString& user = QStringLiteral("tester"),
                    const QString& seat = QStringLiteral("seat0"),
                    const QString& type = QStringLiteral("x11"), bool remote = false,
                    bool active = true);
    void removeSession(const QString& id);
    void setPidSession(qint64 pid, const QString& id);
    // "remove" (the default) or "ignore" for TerminateSession.
    void setTerminateMode(const QString& mode);
    // logind refuses these of Reboot and PowerOff (none: it takes both).
    void setRefused(const QStringList& methods);
    // The mock's log of calls ("TerminateSession \"c1\"", ...).
    QString logindCalls() const;

    // A call to the service from this process (session c1).
    QDBusMessage call(const QString& iface, const QString& method, const QVariantList& args = {});
    QDBusMessage callSession(const QString& method, const QVariantList& args = {}) {
        return call(QStringLiteral("org.zorbel.Control1.Session"), method, args);
    }
    QDBusMessage callAccounts(const QString& method, const QVariantList& args = {}) {
        return call(QStringLiteral("org.zorbel.Control1.Accounts"), method, args);
    }

    // A process with the test's environment for talking to the service
    // (client.py, gdbus ...), in session `session` when given.
    std::unique_ptr<QProcess> spawn(const QString& program, const QStringList& args,
                                    const QString& session = {});
    // client.py (beside this file) run by python3.
    std::unique_ptr<QProcess> client(const QStringList& args, const QString& session = {});
    // The same as the user nobody (OtherUser), as a desktop user without
    // rights. What it runs of the checkout or the build goes through
    // nobody().copy() first.
    std::unique_ptr<QProcess> spawnAsNobody(const QString& program, const QStringList& args,
                                            const QString& session = {});
    std::unique_ptr<QProcess> clientAsNobody(const QStringList& args, const QString& session = {});
    // gdbus call of the service's method (e.g.
    // "org.zorbel.Control1.Session.Logon") as nobody: its exit code and what
    // it printed (the reply or the error).
    QPair<int, QString> gdbusAsNobody(const QString& method, const QStringList& args,
                                      const QString& session = {});

    // The store, written by the test directly; an account's values.
    FakeApp data;
    int addAccount(const QList<QPair<QString, QString>>& values = {}) {
        return data.addAccount(values);
    }
    QString value(int account, const QString& name) { return data.value(account, name); }

    QString stateDir() const { return state_.path(); }
    // The service's log folder (--logs), 0755 as systemd makes it.
    QString logsDir() const { return logs_.path(); }
    QString configFile() const;
    QString storePath() const { return data.temp.path; }
    QString serviceProgram() const;
    // The timers the service runs with (ms); change before startService().
    int tickMs = 300;
    int clientGraceMs = 1500;
    int sessionStartMs = 1500;
    int terminateWaitMs = 1000;
    int actionWaitMs = 1500;
    int pingMs = 200;
    int pingTimeoutMs = 200;
    QStringList configAccounts{QStringLiteral("shared")};
    // The configuration's store= and seat= (none when empty), written by
    // start(): with a store, the service is started without --store and
    // takes it from there.
    QString configStore;
    QString configSeat;
    // More environment for the service (NOTIFY_SOCKET ...), from the next start.
    QProcessEnvironment serviceEnv;

    static QString sourceDir();
    // client.py, copied by start() where every user can read it.
    QString clientScript() const { return clientScript_; }
    QString busAddress() const { return bus_.address(); }
    OtherUser& nobody() { return nobody_; }

private:
    std::unique_ptr<QProcess> prepared(const QString& session) const;

    QTemporaryDir dir_;
    QTemporaryDir state_;
    QTemporaryDir logs_;
    PrivateBus bus_;
    OtherUser nobody_;
    QString clientScript_;
    QProcess service_;
    QByteArray serviceErr_;
};

} // namespace zc::test
