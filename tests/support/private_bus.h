#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

namespace zc::test {

// A private dbus-daemon that stands in for the machine's system bus, and
// logind's mock on it, so that no test ever reaches the real one (a power
// action there would restart the machine running the tests). A test either
// hands address() to what it starts, or makes the private bus this
// process's system bus (useAsSystemBus()).
//
// The bus runs one of two configurations:
// - Package: the rules of a real system bus with the package's policy for
//   org.zorbel.Control1 (tests/service/system-bus.conf): only root and the
//   service's user own the service's name, everyone calls it and the mock;
// - Open: every user owns every name and calls everything
//   (tests/support/open-bus.conf), for a stand-in that owns a system name.
// Either can take activation files ("NAME.service") from a folder.
//
// logind's mock is python3-dbusmock's logind template with what the service
// needs (tests/service/logind_mock.py, which lists its Mock methods). It
// logs every call it takes to a file: logindCalls().
//
// The shell tests start the same with tests/support/private-bus.sh.
class PrivateBus {
public:
    enum class Policy { Package, Open };

    PrivateBus() = default;
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // False, with why, when dbus-daemon or python3-dbusmock is missing (the
    // caller QSKIPs).
    static bool available(QString* why);
    // Starts the daemon with the activation files in services (none when
    // empty). False, with why, when it did not start.
    bool start(Policy policy, QString* why, const QString& services = {});
    // Points DBUS_SYSTEM_BUS_ADDRESS of this process, and so of the
    // processes it starts, at the bus: before this process first uses the
    // system bus (QDBusConnection::systemBus() keeps its first address).
    void useAsSystemBus();
    // Starts logind's mock on the bus and waits until it owns its name.
    bool startLogind(QString* why);
    QString address() const { return address_; }

    // A call of the mock's org.freedesktop.DBus.Mock interface, on a
    // connection of this object's.
    QDBusMessage mock(const QString& method, const QVariantList& args);
    // A session of the mock (NewSession), announced with SessionNew; seat ""
    // for none.
    bool addSession(const QString& id, uint uid, const QString& user, const QString& seat,
                    const QString& type, bool remote, bool active, QString* why);
    void removeSession(const QString& id);
    // The session GetSessionByPID answers for pid and, as the nearest such
    // ancestor, for its children.
    void setPidSession(qint64 pid, const QString& id);
    // The mock's log of calls ("TerminateSession \"c1\"", "Reboot False" ...).
    QString logindCalls() const;

    // python3 as Debian installs it: the one python3-dbusmock belongs to.
    static QString python();
    // A file of the checkout's tests/ folder (ZC_SOURCE_DIR).
    static QString testFile(const QString& relative);

    // This process's connection to the bus (not its system bus, unless
    // useAsSystemBus() made it so).
    QDBusConnection connection();

private:
    QString connectionName() const;

    QTemporaryDir dir_;
    QProcess daemon_;
    QProcess logind_;
    QString address_;
};

} // namespace zc::test
