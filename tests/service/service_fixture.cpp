#include "service_fixture.h"

#include "rules/periods.h"

#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QTest>

#include <unistd.h>

#include <utility>

using namespace Qt::StringLiterals;

namespace zc::test {

namespace {
const QString kName = u"org.zorbel.Control1"_s;

bool wait_for_name(QDBusConnection bus, const QString& name, int ms) {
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
    if (service_.state() != QProcess::NotRunning) {
        service_.terminate();
        if (!service_.waitForFinished(5000)) {
            service_.kill();
            service_.waitForFinished(2000);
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
    if (!PrivateBus::available(why) || !bus_.start(PrivateBus::Policy::Package, why))
        return false;
    // Before the first use of the system bus in this process: the first
    // fixture's bus is the process's.
    static bool systemBusTaken = false;
    if (!std::exchange(systemBusTaken, true))
        bus_.useAsSystemBus();
    if (!bus_.startLogind(why))
        return false;
    clientScript_ = nobody_.copy(sourceDir() + u"/client.py"_s);
    if (clientScript_.isEmpty()) {
        *why = u"cannot copy client.py where every user can read it"_s;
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
    env.insert(u"DBUS_SYSTEM_BUS_ADDRESS"_s, bus_.address());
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
    return service_.waitForStarted() && wait_for_name(bus_.connection(), kName, 10000);
}

void ServiceFixture::killService() {
    service_.kill();
    service_.waitForFinished(5000);
    serviceErr_ += service_.readAllStandardError();
    // The bus drops the name once the connection has gone.
    QTRY_VERIFY(!bus_.connection().interface()->isServiceRegistered(kName));
}

void ServiceFixture::stopService() {
    service_.terminate();
    service_.waitForFinished(5000);
    serviceErr_ += service_.readAllStandardError();
}

QString ServiceFixture::journal() {
    // Fetches what the signal handler has not yet taken. The buffer is never cleared, so searches
    // should name a session or account.
    serviceErr_ += service_.readAllStandardError();
    return QString::fromUtf8(serviceErr_);
}

void ServiceFixture::addSession(const QString& id, uint uid, const QString& user,
                                const QString& seat, const QString& type, bool remote,
                                bool active) {
    QString why;
    QVERIFY2(bus_.addSession(id, uid, user, seat, type, remote, active, &why), qPrintable(why));
}

void ServiceFixture::removeSession(const QString& id) {
    bus_.removeSession(id);
}

void ServiceFixture::setPidSession(qint64 pid, const QString& id) {
    bus_.setPidSession(pid, id);
}

void ServiceFixture::setTerminateMode(const QString& mode) {
    bus_.mock(u"SetTerminateMode"_s, {mode});
}

void ServiceFixture::setRefused(const QStringList& methods) {
    const QDBusMessage r = bus_.mock(u"SetRefused"_s, {methods});
    QVERIFY2(r.type() == QDBusMessage::ReplyMessage, qPrintable(r.errorMessage()));
}

QString ServiceFixture::logindCalls() const {
    return bus_.logindCalls();
}

QDBusMessage ServiceFixture::call(const QString& iface, const QString& method,
                                  const QVariantList& args) {
    QDBusMessage m =
        QDBusMessage::createMethodCall(kName, u"/org/zorbel/Control1"_s, iface, method);
    m.setArguments(args);
    // A minute instead of D-Bus's usual shorter limit, as the service may hold back its answer to
    // a logon.
    return QDBusConnection::systemBus().call(m, QDBus::Block, 60000);
}

std::unique_ptr<QProcess> ServiceFixture::prepared(const QString& session) const {
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"DBUS_SYSTEM_BUS_ADDRESS"_s, bus_.address());
    if (!session.isNull())
        env.insert(u"ZC_TEST_SESSION"_s, session);
    p->setProcessEnvironment(env);
    return p;
}

std::unique_ptr<QProcess> ServiceFixture::spawn(const QString& program, const QStringList& args,
                                                const QString& session) {
    auto p = prepared(session);
    p->start(program, args);
    p->waitForStarted();
    return p;
}

std::unique_ptr<QProcess> ServiceFixture::client(const QStringList& args, const QString& session) {
    return spawn(PrivateBus::python(), QStringList{clientScript()} + args, session);
}

std::unique_ptr<QProcess> ServiceFixture::spawnAsNobody(const QString& program,
                                                        const QStringList& args,
                                                        const QString& session) {
    auto p = prepared(session);
    OtherUser::start(*p, program, args);
    p->waitForStarted();
    return p;
}

std::unique_ptr<QProcess> ServiceFixture::clientAsNobody(const QStringList& args,
                                                         const QString& session) {
    return spawnAsNobody(PrivateBus::python(), QStringList{clientScript()} + args, session);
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
