// zorbelctl: the administration command of the Zorbel Control service.

#include "bus/bus_names.h"
#include "bus/wire.h"
#include "command.h"
#include "text_agent.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusSignature>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>

#include <cstdio>
#include <memory>

#include <unistd.h>

using namespace Qt::StringLiterals;
using zc::ctl::Command;

namespace {

constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

// A call that may wait for a password typed at the agent.
constexpr int kAskingMs = 6 * 60 * 1000;
constexpr int kCallMs = 60 * 1000;

constexpr char kConnection[] = "zorbelctl";

void say(const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stdout);
}

int fail(const QString& why) {
    std::fprintf(stderr, "zorbelctl: %s\n", why.toLocal8Bit().constData());
    return kFailed;
}

// Why the service did not do it, in one line.
QString why_not(const QDBusMessage& reply) {
    const QString name = reply.errorName();
    if (name == u"org.freedesktop.DBus.Error.ServiceUnknown" ||
        name == u"org.freedesktop.DBus.Error.NameHasNoOwner")
        return u"the Zorbel Control service is not running (%1)"_s.arg(reply.errorMessage());
    if (name == u"org.freedesktop.DBus.Error.NoReply")
        return u"the Zorbel Control service did not answer in time; what was asked may or may "
               u"not have been done"_s;
    if (name.startsWith(u"org.zorbel.Control1.Error."))
        return reply.errorMessage();
    return u"%1 (%2)"_s.arg(reply.errorMessage(), name);
}

int run(const QCoreApplication& app);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Qt registers its own bus types when it first needs them, and the
    // bus's thread may do so while the main thread reads a reply: one of them
    // then finds a type not yet valid and prints a warning. Registered here,
    // before any connection, they are valid everywhere.
    qRegisterMetaType<QDBusArgument>();
    qRegisterMetaType<QDBusObjectPath>();
    qRegisterMetaType<QDBusSignature>();
    qRegisterMetaType<QDBusVariant>();
    qRegisterMetaType<QDBusUnixFileDescriptor>();
    qRegisterMetaType<QDBusMessage>();
    qRegisterMetaType<QDBusError>();
    const int status = run(app);
    // The bus's thread is done with the connection before the program ends:
    // a message it still handled while the program's statics went would
    // print warnings.
    QDBusConnection::disconnectFromBus(QString::fromLatin1(kConnection));
    return status;
}

namespace {

int run(const QCoreApplication& app) {
    const Command c = zc::ctl::parse_command(app.arguments().mid(1));
    if (c.help) {
        say(zc::ctl::help_text());
        return kDone;
    }
    if (c.version) {
        say(u"zorbelctl %1\n"_s.arg(QStringLiteral(ZC_VERSION)));
        return kDone;
    }
    if (!c.usageError.isEmpty()) {
        std::fprintf(stderr, "zorbelctl: %s\nTry 'zorbelctl --help'.\n",
                     c.usageError.toLocal8Bit().constData());
        return kUsage;
    }

    QDBusConnection bus =
        QDBusConnection::connectToBus(QDBusConnection::SystemBus, QString::fromLatin1(kConnection));
    if (!bus.isConnected())
        return fail(u"cannot reach the system bus (%1)"_s.arg(bus.lastError().message()));

    QString method;
    QVariantList args;
    switch (c.verb) {
    case Command::Verb::Sessions:
        method = u"Sessions"_s;
        break;
    case Command::Verb::Accounts:
        method = u"Accounts"_s;
        break;
    case Command::Verb::Grant:
        method = u"Grant"_s;
        args = {c.target, QVariant::fromValue(c.minutes)};
        break;
    case Command::Verb::End:
        method = u"End"_s;
        args = {c.target};
        break;
    case Command::Verb::Message:
        method = u"Message"_s;
        args = {c.target, c.text};
        break;
    case Command::Verb::Requests:
        method = u"Requests"_s;
        break;
    case Command::Verb::Answer:
        method = u"Answer"_s;
        args = {QVariant::fromValue(c.request), QVariant::fromValue(c.minutes)};
        break;
    case Command::Verb::None:
        return kUsage;
    }

    // Root needs no password; anyone else may be asked for one by polkit,
    // at the terminal through the text agent when no other agent runs.
    std::unique_ptr<zc::ctl::TextAgent> agent;
    const bool asking = c.askPassword && ::getuid() != 0 && ::isatty(STDIN_FILENO);
    if (asking) {
        agent = std::make_unique<zc::ctl::TextAgent>();
        agent->start();
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(zc::kServiceName), QString::fromLatin1(zc::kServicePath),
        QString::fromLatin1(zc::kLiveInterface), method);
    call.setArguments(args);
    call.setInteractiveAuthorizationAllowed(asking);
    const QDBusMessage reply = bus.call(call, QDBus::Block, asking ? kAskingMs : kCallMs);
    agent.reset();
    if (reply.type() != QDBusMessage::ReplyMessage)
        return fail(why_not(reply));

    const QVariantList out = reply.arguments();
    switch (c.verb) {
    case Command::Verb::Sessions:
        say(zc::ctl::sessions_text(zc::wire::rows_of(out.value(0)), c.json));
        break;
    case Command::Verb::Accounts:
        say(zc::ctl::accounts_text(zc::wire::rows_of(out.value(0)), c.json));
        break;
    case Command::Verb::Grant:
        say(zc::ctl::granted_text(out.value(0).toLongLong(), out.value(1).toString(),
                                  out.value(2).toLongLong(), out.value(3).toString(), c.json));
        break;
    case Command::Verb::End:
        say(zc::ctl::ended_text(out.value(0).toString(), out.value(1).toLongLong(),
                                out.value(2).toString(), out.value(3).toString(), c.json));
        break;
    case Command::Verb::Message:
        say(zc::ctl::messaged_text(out.value(0).toString(), c.json));
        break;
    case Command::Verb::Requests:
        say(zc::ctl::requests_text(zc::wire::rows_of(out.value(0)), c.json));
        break;
    case Command::Verb::Answer:
        say(zc::ctl::answered_text(c.request, out.value(0).toString(), out.value(1).toLongLong(),
                                   out.value(2).toString(), out.value(3).toLongLong(),
                                   out.value(4).toLongLong(), c.json));
        break;
    case Command::Verb::None:
        break;
    }
    return kDone;
}

} // namespace
