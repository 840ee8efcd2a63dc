/*
 * Talks to logind over D-Bus: it looks up sessions, passes on their coming and going as Qt
 * signals, and sends the requests that end a session or stop the machine. Calls block the caller
 * until logind answers or kCallTimeoutMs passes. The two single-session lookups first get an
 * object path and then share read to turn its properties into a LogindSession. A failed lookup
 * gives an empty result, while a refused request is written to the journal.
 */
#include "logind.h"

#include "journal.h"
#include "platform/logind_names.h"

#include <QDBusArgument>
#include <QDBusMessage>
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
// logind's calls are quick; a hung logind must not stall every client.
constexpr int kCallTimeoutMs = 10000;

// A (so) property: its string.
QString struct_string(const QVariant& v) {
    // A missing property arrives as an invalid variant and gives an empty string, the same as a
    // session without a seat; Caller::local() then says no.
    if (!v.canConvert<QDBusArgument>())
        return {};
    // Must be const: the non-const beginStructure is the one for writing. Both fields are read in
    // order though only the first is kept, so ("seat0", path) gives "seat0".
    const QDBusArgument arg = v.value<QDBusArgument>();
    QString text;
    QDBusObjectPath path;
    arg.beginStructure();
    arg >> text >> path;
    arg.endStructure();
    return text;
}
} // namespace

Logind::Logind(const QDBusConnection& bus, QObject* parent)
    : QObject(parent)
    , bus_(bus) {
    // SLOT names are matched as text at run time, so renaming a slot still compiles but its signal
    // is no longer delivered.
    bus_.connect(kService, kPath, kManager, u"SessionNew"_s, this,
                 SLOT(onSessionNew(QDBusMessage)));
    bus_.connect(kService, kPath, kManager, u"SessionRemoved"_s, this,
                 SLOT(onSessionRemoved(QDBusMessage)));
}

void Logind::onSessionNew(const QDBusMessage& m) {
    // value(0) on an empty argument list gives an invalid variant, hence an empty id rather than a
    // crash.
    Q_EMIT sessionNew(m.arguments().value(0).toString());
}

void Logind::onSessionRemoved(const QDBusMessage& m) {
    Q_EMIT sessionRemoved(m.arguments().value(0).toString());
}

std::optional<LogindSession> Logind::read(const QString& path) {
    // GetAll fetches the properties in one reply instead of one call for each. The session may end
    // between the path lookup and this call; the error reply then becomes nullopt.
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
    QDBusMessage m =
        QDBusMessage::createMethodCall(kService, kPath, kManager, u"GetSessionByPID"_s);
    // The quint32 type has to be kept, since logind expects an unsigned 32-bit argument and a
    // signed one would not match the signature.
    m.setArguments({QVariant::fromValue(pid)});
    const QDBusReply<QDBusObjectPath> reply = bus_.call(m, QDBus::Block, kCallTimeoutMs);
    if (!reply.isValid())
        return std::nullopt;
    // A second blocking call, so a lookup can take up to 2 x 10000 ms = 20 s if logind hangs.
    return read(reply.value().path());
}

std::optional<LogindSession> Logind::session(const QString& id) {
    QDBusMessage m = QDBusMessage::createMethodCall(kService, kPath, kManager, u"GetSession"_s);
    m.setArguments({id});
    const QDBusReply<QDBusObjectPath> reply = bus_.call(m, QDBus::Block, kCallTimeoutMs);
    if (!reply.isValid())
        return std::nullopt;
    // Listed and still readable: a session whose object is gone has ended.
    return read(reply.value().path());
}

QStringList Logind::sessionIds() {
    const QDBusMessage reply =
        bus_.call(QDBusMessage::createMethodCall(kService, kPath, kManager, u"ListSessions"_s),
                  QDBus::Block, kCallTimeoutMs);
    QStringList ids;
    // A failed call gives the same empty list as a machine without sessions.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return ids;
    // a(susso): id, uid, user, seat, path.
    const QDBusArgument list = reply.arguments().first().value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
        QString id, user, seat;
        uint uid = 0;
        QDBusObjectPath path;
        list.beginStructure();
        // All five fields must be taken in this order to keep the reader in step, though only the
        // id is kept.
        list >> id >> uid >> user >> seat >> path;
        list.endStructure();
        ids << id;
    }
    list.endArray();
    return ids;
}

bool Logind::call(const QString& method, const QVariantList& args) {
    QDBusMessage m = QDBusMessage::createMethodCall(kService, kPath, kManager, method);
    m.setArguments(args);
    const QDBusMessage reply = bus_.call(m, QDBus::Block, kCallTimeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return true;
    journal(u"logind refused %1: %2"_s.arg(method, reply.errorMessage()));
    return false;
}

void Logind::reboot() {
    // false means not interactive: logind refuses at once rather than asking a user to
    // authenticate.
    call(u"Reboot"_s, {false});
}

void Logind::powerOff() {
    call(u"PowerOff"_s, {false});
}

void Logind::terminateSession(const QString& id) {
    // A refusal is only logged here; LiveSession checks later whether the session has gone.
    call(u"TerminateSession"_s, {id});
}

void Logind::killSession(const QString& id) {
    // "all" reaches every process of the session, not just its leader, and signal 9 (SIGKILL)
    // cannot be caught or ignored.
    call(u"KillSession"_s, {id, u"all"_s, 9});
}

} // namespace zc
