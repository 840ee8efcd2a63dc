#include "service_fixture.h"

#include "rules/periods.h"

#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTest>

#include <unistd.h>

#include <utility>

using namespace Qt::StringLiterals;

namespace zc::test {

namespace {
const QString kPython = u"/usr/bin/python3"_s;
const QString kName = u"org.zorbel.Control1"_s;

bool wait_for_name(const QDBusConnection& bus, const QString& name, int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        if (bus.interface()->isServiceRegistered(name))
            return true;
        QTest::qWait(50);
    }
    return false;
}
} // namespace

QString output(QProcess& p) {
    QString all = p.property("zc_output").toString() + QString::fromUtf8(p.readAllStandardOutput());
    p.setProperty("zc_output", all);
    return all;
}

QString last_line(QProcess& p, const QString& prefix) {
    const QStringList lines = output(p).split(u'\n');
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        if (it->startsWith(prefix))
            return *it;
    }
    return {};
}

void kill_and_wait(QProcess& p) {
    p.kill();
    p.waitForFinished();
}

ServiceFixture::ServiceFixture() {
    // The service's clock is the machine's: the accounts are reset today.
    data.clock.set(QDateTime::currentDateTime());
}

ServiceFixture::~ServiceFixture() {
    QDBusConnection::disconnectFromBus(u"zc-fixture-"_s + address_);
    for (QProcess* p : {&service_, &logind_, &bus_}) {
        if (p->state() != QProcess::NotRunning) {
            p->terminate();
            if (!p->waitForFinished(5000)) {
                p->kill();
                p->waitForFinished(2000);
            }
        }
    }
}

QString ServiceFixture::sourceDir() {
    return qEnvironmentVariable("ZC_SOURCE_DIR") + u"/tests/service"_s;
}

QString ServiceFixture::serviceProgram() const {
    return qEnvironmentVariable("ZC_BINARY_DIR") + u"/src/service/zorbel-controld"_s;
}

QString ServiceFixture::configFile() const {
    return dir_.filePath(u"controld.conf"_s);
}

bool ServiceFixture::start(QString* why) {
    if (QStandardPaths::findExecutable(u"dbus-daemon"_s).isEmpty() ||
        QProcess::execute(kPython, {u"-c"_s, u"import dbusmock"_s}) != 0) {
        *why = u"dbus-daemon or python3-dbusmock is not installed"_s;
        return false;
    }
    const QFile::Permissions readable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                        QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                        QFile::ExeOther;
    if (!QFile::setPermissions(shared_.path(), readable) ||
        !QFile::copy(sourceDir() + u"/client.py"_s, clientScript()) ||
        !QFile::setPermissions(clientScript(), QFile::ReadOwner | QFile::WriteOwner |
                                                   QFile::ReadGroup | QFile::ReadOther)) {
        *why = u"cannot copy client.py to %1"_s.arg(shared_.path());
        return false;
    }
    bus_.start(u"dbus-daemon"_s, {u"--config-file=%1/system-bus.conf"_s.arg(sourceDir()),
                                  u"--nofork"_s, u"--print-address=1"_s});
    if (!bus_.waitForStarted() || !bus_.waitForReadyRead(10000)) {
        *why = u"the private bus did not start"_s;
        return false;
    }
    address_ = QString::fromUtf8(bus_.readLine().trimmed());
    // Before the first use of the system bus in this process: the first
    // fixture's bus is the process's.
    static bool systemBusTaken = false;
    if (!std::exchange(systemBusTaken, true))
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", address_.toUtf8());

    log_ = dir_.filePath(u"logind.log"_s);
    logind_.setProcessChannelMode(QProcess::ForwardedChannels);
    QProcessEnvironment logindEnv = QProcessEnvironment::systemEnvironment();
    logindEnv.insert(u"DBUS_SYSTEM_BUS_ADDRESS"_s, address_);
    logind_.setProcessEnvironment(logindEnv);
    logind_.start(kPython, {u"-m"_s, u"dbusmock"_s, u"--template"_s,
                            sourceDir() + u"/logind_mock.py"_s, u"-l"_s, log_});
    if (!logind_.waitForStarted() || !wait_for_name(bus(), u"org.freedesktop.login1"_s, 20000)) {
        *why = u"logind's mock did not start"_s;
        return false;
    }
    addSession(u"c1"_s);
    setPidSession(QCoreApplication::applicationPid(), u"c1"_s);

    QFile config(configFile());
    if (!config.open(QIODevice::WriteOnly)) {
        *why = u"cannot write the configuration"_s;
        return false;
    }
    config.write("[control]\naccounts=" + configAccounts.join(u',').toUtf8() + "\n");
    if (!configStore.isEmpty())
        config.write("store=" + configStore.toUtf8() + "\n");
    if (!configSeat.isEmpty())
        config.write("seat=" + configSeat.toUtf8() + "\n");
    // Readable by everyone, written by the service alone.
    QFile::setPermissions(logsDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                         QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                         QFile::ExeOther);
    return true;
}

bool ServiceFixture::startService() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"DBUS_SYSTEM_BUS_ADDRESS"_s, address_);
    env.insert(u"ZORBEL_CONTROLD_TICK_MS"_s, QString::number(tickMs));
    env.insert(u"ZORBEL_CONTROLD_CLIENT_GRACE_MS"_s, QString::number(clientGraceMs));
    env.insert(u"ZORBEL_CONTROLD_SESSION_START_MS"_s, QString::number(sessionStartMs));
    env.insert(u"ZORBEL_CONTROLD_TERMINATE_WAIT_MS"_s, QString::number(terminateWaitMs));
    env.insert(u"ZORBEL_CONTROLD_ACTION_WAIT_MS"_s, QString::number(actionWaitMs));
    env.insert(u"ZORBEL_CONTROLD_PING_MS"_s, QString::number(pingMs));
    env.insert(u"ZORBEL_CONTROLD_PING_TIMEOUT_MS"_s, QString::number(pingTimeoutMs));
    // The service itself runs in no session.
    env.insert(u"ZC_TEST_SESSION"_s, QString());
    env.insert(serviceEnv);
    service_.setProcessEnvironment(env);
    QObject::disconnect(&service_, nullptr, nullptr, nullptr);
    QObject::connect(&service_, &QProcess::readyReadStandardError,
                     [this] { serviceErr_ += service_.readAllStandardError(); });
    QStringList args{u"--state"_s, stateDir(), u"--config"_s, configFile(), u"--logs"_s, logsDir()};
    if (configStore.isEmpty())
        args << u"--store"_s << storePath();
    service_.start(serviceProgram(), args);
    return service_.waitForStarted() && wait_for_name(bus(), kName, 10000);
}

void ServiceFixture::killService() {
    service_.kill();
    service_.waitForFinished(5000);
    serviceErr_ += service_.readAllStandardError();
    // The bus drops the name once the connection has gone.
    QTRY_VERIFY(!bus().interface()->isServiceRegistered(kName));
}

void ServiceFixture::stopService() {
    service_.terminate();
    service_.waitForFinished(5000);
    serviceErr_ += service_.readAllStandardError();
}

QString ServiceFixture::journal() {
    serviceErr_ += service_.readAllStandardError();
    return QString::fromUtf8(serviceErr_);
}

QDBusMessage ServiceFixture::mock(const QString& method, const QVariantList& args) {
    QDBusMessage m =
        QDBusMessage::createMethodCall(u"org.freedesktop.login1"_s, u"/org/freedesktop/login1"_s,
                                       u"org.freedesktop.DBus.Mock"_s, method);
    m.setArguments(args);
    return bus().call(m);
}

QDBusConnection ServiceFixture::bus() const {
    const QString name = u"zc-fixture-"_s + address_;
    const QDBusConnection named(name);
    return named.isConnected() ? named : QDBusConnection::connectToBus(address_, name);
}

void ServiceFixture::addSession(const QString& id, uint uid, const QString& user,
                                const QString& seat, const QString& type, bool remote,
                                bool active) {
    const QDBusMessage r = mock(u"NewSession"_s, {id, seat, uid, user, type, remote, active});
    QVERIFY2(r.type() == QDBusMessage::ReplyMessage, qPrintable(r.errorMessage()));
}

void ServiceFixture::removeSession(const QString& id) {
    mock(u"RemoveSession"_s, {id});
}

void ServiceFixture::setPidSession(qint64 pid, const QString& id) {
    mock(u"SetPidSession"_s, {uint(pid), id});
}

void ServiceFixture::setTerminateMode(const QString& mode) {
    mock(u"SetTerminateMode"_s, {mode});
}

void ServiceFixture::setRefused(const QStringList& methods) {
    const QDBusMessage r = mock(u"SetRefused"_s, {methods});
    QVERIFY2(r.type() == QDBusMessage::ReplyMessage, qPrintable(r.errorMessage()));
}

QString ServiceFixture::logindCalls() const {
    QFile f(log_);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

QDBusMessage ServiceFixture::call(const QString& iface, const QString& method,
                                  const QVariantList& args) {
    QDBusMessage m =
        QDBusMessage::createMethodCall(kName, u"/org/zorbel/Control1"_s, iface, method);
    m.setArguments(args);
    return QDBusConnection::systemBus().call(m, QDBus::Block, 60000);
}

std::unique_ptr<QProcess> ServiceFixture::spawn(const QString& program, const QStringList& args,
                                                const QString& session) {
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"DBUS_SYSTEM_BUS_ADDRESS"_s, address_);
    if (!session.isNull())
        env.insert(u"ZC_TEST_SESSION"_s, session);
    p->setProcessEnvironment(env);
    p->start(program, args);
    p->waitForStarted();
    return p;
}

std::unique_ptr<QProcess> ServiceFixture::client(const QStringList& args, const QString& session) {
    return spawn(kPython, QStringList{clientScript()} + args, session);
}

std::unique_ptr<QProcess> ServiceFixture::spawnAsNobody(const QString& program,
                                                        const QStringList& args,
                                                        const QString& session) {
    return spawn(u"setpriv"_s,
                 QStringList{u"--reuid=65534"_s, u"--regid=65534"_s, u"--clear-groups"_s, program} +
                     args,
                 session);
}

std::unique_ptr<QProcess> ServiceFixture::clientAsNobody(const QStringList& args,
                                                         const QString& session) {
    return spawnAsNobody(kPython, QStringList{clientScript()} + args, session);
}

QPair<int, QString> ServiceFixture::gdbusAsNobody(const QString& method, const QStringList& args,
                                                  const QString& session) {
    auto p =
        spawnAsNobody(u"gdbus"_s,
                      QStringList{u"call"_s, u"--system"_s, u"--dest"_s, kName, u"--object-path"_s,
                                  u"/org/zorbel/Control1"_s, u"--method"_s, method} +
                          args,
                      session);
    p->waitForFinished(60000);
    return {p->exitCode(),
            QString::fromUtf8(p->readAllStandardOutput() + p->readAllStandardError())};
}

} // namespace zc::test
