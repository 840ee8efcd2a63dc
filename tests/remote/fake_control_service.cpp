// A stand-in for a service from before an upgrade, on a private bus, for
// tst_bus_calls: a Logon that answers with fixed values and sends a Tick to
// its caller, and an Accounts interface that knows only LiftLock. Prints
// "ready" once it owns the name.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVirtualObject>
#include <QMap>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

class Service final : public QDBusVirtualObject {
public:
    explicit Service(QDBusConnection bus)
        : bus_(std::move(bus)) {}
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& m, const QDBusConnection&) override {
        const QList<QVariant> a = m.arguments();
        const QString method = m.member();
        QDBusMessage reply;
        if (m.interface() == u"org.zorbel.Control1.Session" && method == u"Logon") {
            const QMap<QString, QString> values{{u"countdown"_s, u"30"_s},
                                                {u"countdown_started"_s, u"1"_s}};
            reply = m.createReply(
                {a[1].toString() == u"secret" ? 0 : 1, QString(), QVariant::fromValue(values)});
            bus_.send(reply);
            QDBusMessage tick =
                QDBusMessage::createTargetedSignal(m.service(), u"/org/zorbel/Control1"_s,
                                                   u"org.zorbel.Control1.Session"_s, u"Tick"_s);
            tick << qlonglong(29);
            bus_.send(tick);
            return true;
        }
        if (m.interface() == u"org.zorbel.Control1.Accounts" && method == u"LiftLock")
            reply = m.createReply(false);
        else if (m.interface() == u"org.zorbel.Control1.Accounts")
            reply = m.createErrorReply(
                u"org.freedesktop.DBus.Error.UnknownMethod"_s,
                u"no method %1 (%2) in %3"_s.arg(method, m.signature(), m.interface()));
        else
            reply = m.createErrorReply(u"org.zorbel.Control1.Error.NotAdministrator"_s,
                                       u"an administrator's rights are needed for this"_s);
        bus_.send(reply);
        return true;
    }

private:
    QDBusConnection bus_;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    qDBusRegisterMetaType<QMap<QString, QString>>();
    QDBusConnection bus =
        QDBusConnection::connectToBus(QString::fromLocal8Bit(argv[1]), u"service"_s);
    Service service(bus);
    if (!bus.registerVirtualObject(u"/org/zorbel/Control1"_s, &service) ||
        !bus.registerService(u"org.zorbel.Control1"_s))
        return 1;
    std::puts("ready");
    std::fflush(stdout);
    return app.exec();
}
