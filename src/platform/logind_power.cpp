/*
 * Reboots, powers off or ends the desktop session through logind on the system bus. The requests
 * go through call(), which addresses the manager object, and on to send(), which waits for the
 * reply and reports a failure on stderr. Logging off needs the session's id first, taken from the
 * environment or else asked of logind in two steps.
 */
#include "logind_power.h"

#include "logind_names.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace zc {

namespace {
using logind::kManager;
using logind::kPath;
using logind::kService;

bool send(const QDBusMessage& message, QVariant* result) {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "tarnvex: no system bus for %s: %s\n", qPrintable(message.member()),
                     qPrintable(bus.lastError().message()));
        return false;
    }
    const QDBusMessage reply = bus.call(message);
    // An error reply and a timeout both arrive as a message of another type.
    if (reply.type() != QDBusMessage::ReplyMessage) {
        std::fprintf(stderr, "tarnvex: %s failed: %s\n", qPrintable(message.member()),
                     qPrintable(reply.errorMessage()));
        return false;
    }
    if (result)
        *result = reply.arguments().value(0);
    return true;
}
} // namespace

bool LogindPowerService::call(const QString& method, const QVariantList& args, QVariant* result) {
    QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kManager, method);
    message.setArguments(args);
    return send(message, result);
}

void LogindPowerService::reboot() {
    // False is logind's interactive argument: the user is not to be asked to authenticate.
    call(u"Reboot"_s, {false});
}

void LogindPowerService::powerOff() {
    call(u"PowerOff"_s, {false});
}

QString LogindPowerService::session_id() {
    QString id = qEnvironmentVariable("XDG_SESSION_ID");
    if (!id.isEmpty())
        return id;
    QVariant path;
    // The cast matters: D-Bus arguments are typed, and this method takes an unsigned 32-bit
    // number.
    if (!call(u"GetSessionByPID"_s, {uint(QCoreApplication::applicationPid())}, &path))
        return {};
    // The answer was an object path, while TerminateSession takes an id, so the Id property is
    // read from that object.
    QDBusMessage get =
        QDBusMessage::createMethodCall(kService, path.value<QDBusObjectPath>().path(),
                                       u"org.freedesktop.DBus.Properties"_s, u"Get"_s);
    get.setArguments({u"org.freedesktop.login1.Session"_s, u"Id"_s});
    QVariant value;
    if (!send(get, &value))
        return {};
    // Properties.Get wraps its value in a D-Bus variant, which has to be unwrapped before the text
    // can be read.
    return value.value<QDBusVariant>().variant().toString();
}

void LogindPowerService::logOff() {
    const QString id = session_id();
    if (id.isEmpty()) {
        std::fprintf(stderr, "tarnvex: cannot log off: the desktop session is not known\n");
        return;
    }
    call(u"TerminateSession"_s, {id});
}

} // namespace zc

// The logind module's service.
extern "C" __attribute__((visibility("default"))) zc::PowerService* zc_new_power_service() {
    return new zc::LogindPowerService;
}
