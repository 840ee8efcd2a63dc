// A stand-in for the service on a private bus, for tst_bus_calls: the Store
// interface answered from a store file, and a Logon that answers with
// fixed values and sends a Tick to its caller. Prints "ready" once it owns
// the name.

#include "platform/sqlite_store.h"
#include "remote/bus_calls.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVirtualObject>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

struct Entry {
    QString key, name;
    QByteArray data;
};

} // namespace

Q_DECLARE_METATYPE(Entry)

QDBusArgument& operator<<(QDBusArgument& arg, const Entry& e) {
    arg.beginStructure();
    arg << e.key << e.name << e.data;
    arg.endStructure();
    return arg;
}
const QDBusArgument& operator>>(const QDBusArgument& arg, Entry& e) {
    arg.beginStructure();
    arg >> e.key >> e.name >> e.data;
    arg.endStructure();
    return arg;
}

namespace {

class Service final : public QDBusVirtualObject {
public:
    Service(QDBusConnection bus, zc::StoreBackend& store)
        : bus_(std::move(bus))
        , store_(store) {}
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& m, const QDBusConnection&) override {
        const QList<QVariant> a = m.arguments();
        const QString method = m.member();
        auto entries = [](const QList<zc::StoreBackend::Stored>& list) {
            QList<Entry> out;
            for (const auto& s : list)
                out.append({s.key, s.name, s.data});
            return QVariant::fromValue(out);
        };
        QDBusMessage reply;
        if (method == u"Read") {
            const auto data = store_.read(a[0].toString(), a[1].toString());
            reply = m.createReply({data.has_value(), data.value_or(QByteArray())});
        } else if (method == u"ReadKey") {
            reply = m.createReply(entries(store_.readKey(a[0].toString())));
        } else if (method == u"ReadBelow") {
            reply = m.createReply(entries(store_.readBelow(a[0].toString(), a[1].toStringList())));
        } else if (method == u"KeyExists") {
            reply = m.createReply(store_.keyExists(a[0].toString()));
        } else if (method == u"HighestSubkey") {
            reply = m.createReply(QVariant::fromValue(store_.highestSubkey(a[0].toString())));
        } else if (method == u"Location") {
            reply = m.createReply(u"/var/lib/zorbel-control/store.db"_s);
        } else if (method == u"Apply") {
            const auto ops = qdbus_cast<QList<zc::StoreOp>>(a[0].value<QDBusArgument>());
            bool ok = store_.begin();
            for (const zc::StoreOp& op : ops)
                ok = ok &&
                     (op.kind == zc::StoreOp::MakeKey ? store_.makeKey(op.key)
                                                      : store_.write(op.key, op.name, op.data));
            ok = ok ? store_.commit() : (store_.rollback(), false);
            reply = ok ? m.createReply()
                       : m.createErrorReply(u"org.zorbel.Control1.Error.StoreFailed"_s,
                                            u"the store refused a change"_s);
        } else if (method == u"Logon") {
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
        } else {
            reply = m.createErrorReply(u"org.zorbel.Control1.Error.NotAdministrator"_s,
                                       u"an administrator's rights are needed for this"_s);
        }
        bus_.send(reply);
        return true;
    }

private:
    QDBusConnection bus_;
    zc::StoreBackend& store_;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return 2;
    qDBusRegisterMetaType<Entry>();
    qDBusRegisterMetaType<QList<Entry>>();
    qDBusRegisterMetaType<QMap<QString, QString>>();
    qDBusRegisterMetaType<zc::StoreOp>();
    qDBusRegisterMetaType<QList<zc::StoreOp>>();
    auto opened = zc::SqliteStoreBackend::open(QString::fromLocal8Bit(argv[2]));
    if (!opened.store)
        return 1;
    QDBusConnection bus =
        QDBusConnection::connectToBus(QString::fromLocal8Bit(argv[1]), u"service"_s);
    Service service(bus, *opened.store);
    if (!bus.registerVirtualObject(u"/org/zorbel/Control1"_s, &service) ||
        !bus.registerService(u"org.zorbel.Control1"_s))
        return 1;
    std::puts("ready");
    std::fflush(stdout);
    return app.exec();
}
