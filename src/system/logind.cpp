#include "logind.h"

#include "logind_names.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>

using namespace Qt::StringLiterals;

namespace zc {

namespace {
using logind::kManager;
using logind::kPath;
using logind::kService;
using logind::kSession;

// A (so) property: its string.
QString struct_string(const QVariant& v) {
    if (!v.canConvert<QDBusArgument>())
        return {};
    const QDBusArgument arg = v.value<QDBusArgument>();
    QString text;
    QDBusObjectPath path;
    arg.beginStructure();
    arg >> text >> path;
    arg.endStructure();
    return text;
}

QString refusal(const QString& method, const QDBusMessage& reply) {
    const QString why = reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
    return u"logind did not take %1: %2"_s.arg(method, why.isEmpty() ? u"no answer"_s : why);
}
} // namespace

Logind::Logind(const QDBusConnection& bus, QObject* parent)
    : QObject(parent)
    , bus_(bus) {}

void Logind::watch_sessions() {
    bus_.connect(kService, kPath, kManager, u"SessionNew"_s, this,
                 SLOT(onSessionNew(QDBusMessage)));
    bus_.connect(kService, kPath, kManager, u"SessionRemoved"_s, this,
                 SLOT(onSessionRemoved(QDBusMessage)));
}

void Logind::onSessionNew(const QDBusMessage& m) {
    Q_EMIT sessionNew(m.arguments().value(0).toString());
}

void Logind::onSessionRemoved(const QDBusMessage& m) {
    Q_EMIT sessionRemoved(m.arguments().value(0).toString());
}

Reply<QDBusMessage> Logind::call(const QString& method, const QVariantList& args) {
    if (!bus_.isConnected())
        return Reply<QDBusMessage>::failed(
            u"no system bus for logind's %1: %2"_s.arg(method, bus_.lastError().message()));
    QDBusMessage m = QDBusMessage::createMethodCall(kService, kPath, kManager, method);
    m.setArguments(args);
    const QDBusMessage reply = bus_.call(m, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage)
        return Reply<QDBusMessage>::failed(refusal(method, reply));
    return {reply, {}};
}

std::optional<LogindSession> Logind::read(const QString& path) {
    QDBusMessage m = QDBusMessage::createMethodCall(
        kService, path, u"org.freedesktop.DBus.Properties"_s, u"GetAll"_s);
    m.setArguments({kSession});
    const QDBusMessage reply = bus_.call(m, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    QVariantMap props;
    reply.arguments().first().value<QDBusArgument>() >> props;
    if (!props.contains(u"Id"_s))
        return std::nullopt;
    LogindSession s;
    s.path = path;
    s.id = props.value(u"Id"_s).toString();
    s.user = props.value(u"Name"_s).toString();
    s.seat = struct_string(props.value(u"Seat"_s));
    s.type = props.value(u"Type"_s).toString();
    s.sessionClass = props.value(u"Class"_s).toString();
    s.remote = props.value(u"Remote"_s).toBool();
    s.active = props.value(u"Active"_s).toBool();
    return s;
}

std::optional<LogindSession> Logind::sessionOfPid(quint32 pid) {
    const Reply<QDBusMessage> reply = call(u"GetSessionByPID"_s, {QVariant::fromValue(pid)});
    if (!reply)
        return std::nullopt;
    const QDBusReply<QDBusObjectPath> path = *reply.value;
    if (!path.isValid())
        return std::nullopt;
    return read(path.value().path());
}

std::optional<LogindSession> Logind::session(const QString& id) {
    const Reply<QDBusMessage> reply = call(u"GetSession"_s, {id});
    if (!reply)
        return std::nullopt;
    const QDBusReply<QDBusObjectPath> path = *reply.value;
    if (!path.isValid())
        return std::nullopt;
    // Listed and still readable: a session whose object is gone has ended.
    return read(path.value().path());
}

QStringList Logind::sessionIds() {
    QStringList ids;
    const Reply<QDBusMessage> reply = call(u"ListSessions"_s, {});
    if (!reply || reply.value->arguments().isEmpty())
        return ids;
    // a(susso): id, uid, user, seat, path.
    const QDBusArgument list = reply.value->arguments().first().value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
        QString id, user, seat;
        uint uid = 0;
        QDBusObjectPath path;
        list.beginStructure();
        list >> id >> uid >> user >> seat >> path;
        list.endStructure();
        ids << id;
    }
    list.endArray();
    return ids;
}

Reply<QString> Logind::ownSessionId() {
    const QString named = qEnvironmentVariable("XDG_SESSION_ID");
    if (!named.isEmpty())
        return {named, {}};
    if (const std::optional<LogindSession> own =
            sessionOfPid(quint32(QCoreApplication::applicationPid())))
        return {own->id, {}};
    return Reply<QString>::failed(
        u"logind names no session for this process, and XDG_SESSION_ID is not set"_s);
}

namespace {
Reply<bool> done(const Reply<QDBusMessage>& reply) {
    return reply ? Reply<bool>{true, {}} : Reply<bool>::failed(reply.error);
}
} // namespace

Reply<bool> Logind::reboot() {
    return done(call(u"Reboot"_s, {false}));
}

Reply<bool> Logind::powerOff() {
    return done(call(u"PowerOff"_s, {false}));
}

Reply<bool> Logind::terminateSession(const QString& id) {
    return done(call(u"TerminateSession"_s, {id}));
}

Reply<bool> Logind::killSession(const QString& id) {
    return done(call(u"KillSession"_s, {id, u"all"_s, 9}));
}

} // namespace zc
