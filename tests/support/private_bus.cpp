#include "support/private_bus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QStandardPaths>
#include <QTest>

using namespace Qt::StringLiterals;

namespace zc::test {

namespace {
const QString kLogind = u"org.freedesktop.login1"_s;

void stop(QProcess& p) {
    if (p.state() == QProcess::NotRunning)
        return;
    p.terminate();
    if (!p.waitForFinished(5000)) {
        p.kill();
        p.waitForFinished(2000);
    }
}
} // namespace

PrivateBus::~PrivateBus() {
    if (!address_.isEmpty())
        QDBusConnection::disconnectFromBus(connectionName());
    stop(logind_);
    stop(daemon_);
}

QString PrivateBus::python() {
    return u"/usr/bin/python3"_s;
}

QString PrivateBus::testFile(const QString& relative) {
    return qEnvironmentVariable("ZC_SOURCE_DIR") + u"/tests/"_s + relative;
}

bool PrivateBus::available(QString* why) {
    if (QStandardPaths::findExecutable(u"dbus-daemon"_s).isEmpty() ||
        QProcess::execute(python(), {u"-c"_s, u"import dbusmock"_s}) != 0) {
        *why = u"dbus-daemon or python3-dbusmock is not installed"_s;
        return false;
    }
    return true;
}

bool PrivateBus::start(Policy policy, QString* why, const QString& services) {
    // A configuration of the bus's own that takes the chosen one whole and
    // adds the activation folder.
    const QString config = dir_.filePath(u"bus.conf"_s);
    QFile file(config);
    const QString rules = testFile(policy == Policy::Package ? u"service/system-bus.conf"_s
                                                             : u"support/open-bus.conf"_s);
    QByteArray text = "<!DOCTYPE busconfig PUBLIC "
                      "\"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                      " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                      "<busconfig>\n  <include>" +
                      rules.toUtf8() + "</include>\n";
    if (!services.isEmpty())
        text += "  <servicedir>" + services.toUtf8() + "</servicedir>\n";
    text += "</busconfig>\n";
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.flush()) {
        *why = u"cannot write %1"_s.arg(config);
        return false;
    }
    file.close();
    daemon_.setStandardErrorFile(dir_.filePath(u"bus.err"_s));
    daemon_.start(u"dbus-daemon"_s, {u"--config-file="_s + config, u"--nofork"_s, u"--nopidfile"_s,
                                     u"--print-address=1"_s});
    if (!daemon_.waitForStarted() || !daemon_.waitForReadyRead(10000)) {
        QFile err(dir_.filePath(u"bus.err"_s));
        err.open(QIODevice::ReadOnly);
        *why = u"the private bus did not start: "_s + QString::fromUtf8(err.readAll());
        return false;
    }
    address_ = QString::fromUtf8(daemon_.readLine().trimmed());
    return true;
}

void PrivateBus::useAsSystemBus() {
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", address_.toUtf8());
}

QString PrivateBus::connectionName() const {
    return u"zc-private-bus-%1"_s.arg(quintptr(this), 0, 16);
}

QDBusConnection PrivateBus::connection() {
    return QDBusConnection::connectToBus(address_, connectionName());
}

bool PrivateBus::startLogind(QString* why) {
    logind_.setProcessChannelMode(QProcess::ForwardedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"DBUS_SYSTEM_BUS_ADDRESS"_s, address_);
    logind_.setProcessEnvironment(env);
    logind_.start(python(),
                  {u"-m"_s, u"dbusmock"_s, u"--system"_s, u"--template"_s,
                   testFile(u"service/logind_mock.py"_s), u"-l"_s, dir_.filePath(u"logind.log"_s)});
    if (!logind_.waitForStarted()) {
        *why = u"logind's mock did not start"_s;
        return false;
    }
    // python3 takes seconds to load the mock on a busy machine.
    const bool owned = QTest::qWaitFor(
        [this] {
            return logind_.state() == QProcess::NotRunning ||
                   connection().interface()->isServiceRegistered(kLogind);
        },
        30000);
    if (!owned || logind_.state() == QProcess::NotRunning) {
        *why = u"logind's mock did not take its name on the private bus"_s;
        return false;
    }
    return true;
}

QDBusMessage PrivateBus::mock(const QString& method, const QVariantList& args) {
    QDBusMessage m = QDBusMessage::createMethodCall(kLogind, u"/org/freedesktop/login1"_s,
                                                    u"org.freedesktop.DBus.Mock"_s, method);
    m.setArguments(args);
    return connection().call(m);
}

bool PrivateBus::addSession(const QString& id, uint uid, const QString& user, const QString& seat,
                            const QString& type, bool remote, bool active, QString* why) {
    const QDBusMessage r = mock(u"NewSession"_s, {id, seat, uid, user, type, remote, active});
    if (r.type() == QDBusMessage::ReplyMessage)
        return true;
    *why = r.errorMessage();
    return false;
}

void PrivateBus::removeSession(const QString& id) {
    mock(u"RemoveSession"_s, {id});
}

void PrivateBus::setPidSession(qint64 pid, const QString& id) {
    mock(u"SetPidSession"_s, {uint(pid), id});
}

QString PrivateBus::logindCalls() const {
    QFile f(dir_.filePath(u"logind.log"_s));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace zc::test
