#include "bus_calls.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QDBusServiceWatcher>

using namespace Qt::StringLiterals;

QDBusArgument& operator<<(QDBusArgument& arg, const zc::StoreOp& op) {
    arg.beginStructure();
    arg << op.kind << op.key << op.name << op.data;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, zc::StoreOp& op) {
    arg.beginStructure();
    arg >> op.kind >> op.key >> op.name >> op.data;
    arg.endStructure();
    return arg;
}

namespace zc {

namespace {

// A call that waits this long for its answer; a logon longer, as the
// service holds back its answers to a run of wrong passwords.
constexpr int kCallMs = 10000;
constexpr int kLogonMs = 60000;

QString sentence(const QDBusMessage& reply) {
    if (reply.type() == QDBusMessage::ErrorMessage)
        return reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
    return u"the service gave an answer that cannot be read"_s;
}

class Caller {
public:
    Caller(const QDBusConnection& bus, const char* interface)
        : bus_(bus)
        , interface_(QString::fromLatin1(interface)) {}

    // The reply's arguments when it has at least count of them, else the
    // error's sentence.
    Reply<QList<QVariant>> call(const QString& method, const QList<QVariant>& args, int count,
                                int timeoutMs = kCallMs,
                                QDBus::CallMode mode = QDBus::Block) const {
        QDBusMessage message =
            QDBusMessage::createMethodCall(QString::fromLatin1(kServiceName),
                                           QString::fromLatin1(kServicePath), interface_, method);
        message.setArguments(args);
        const QDBusMessage reply = bus_.call(message, mode, timeoutMs);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < count)
            return Reply<QList<QVariant>>::failed(sentence(reply));
        return {reply.arguments(), {}};
    }

    template <typename T>
    Reply<T> one(const QString& method, const QList<QVariant>& args = {}) const {
        Reply<QList<QVariant>> r = call(method, args, 1);
        if (!r)
            return Reply<T>::failed(r.error);
        const QVariant& v = r.value->first();
        if (!v.canConvert<T>())
            return Reply<T>::failed(u"the service gave an answer that cannot be read"_s);
        return {v.value<T>(), {}};
    }

    Reply<bool> none(const QString& method, const QList<QVariant>& args = {}) const {
        Reply<QList<QVariant>> r = call(method, args, 0);
        if (!r)
            return Reply<bool>::failed(r.error);
        return {true, {}};
    }

    const QDBusConnection& bus() const { return bus_; }

private:
    QDBusConnection bus_;
    QString interface_;
};

// a(ssay): key, name, data.
QList<StoreBackend::Stored> storedList(const QVariant& v) {
    QList<StoreBackend::Stored> out;
    const QDBusArgument arg = v.value<QDBusArgument>();
    arg.beginArray();
    while (!arg.atEnd()) {
        StoreBackend::Stored s;
        arg.beginStructure();
        arg >> s.key >> s.name >> s.data;
        arg.endStructure();
        out.append(s);
    }
    arg.endArray();
    return out;
}

RemoteSession::Values valueMap(const QVariant& v) {
    return qdbus_cast<RemoteSession::Values>(v.value<QDBusArgument>());
}

class BusStoreCalls final : public StoreCalls {
public:
    explicit BusStoreCalls(const QDBusConnection& bus)
        : c_(bus, kStoreInterface) {
        qDBusRegisterMetaType<StoreOp>();
        qDBusRegisterMetaType<QList<StoreOp>>();
    }

    Reply<std::optional<QByteArray>> read(const QString& key, const QString& name) override {
        Reply<QList<QVariant>> r = c_.call(u"Read"_s, {key, name}, 2);
        if (!r)
            return Reply<std::optional<QByteArray>>::failed(r.error);
        if (!(*r.value)[0].toBool())
            return {std::optional<QByteArray>(), {}};
        return {std::optional<QByteArray>((*r.value)[1].toByteArray()), {}};
    }
    Reply<QList<StoreBackend::Stored>> readKey(const QString& key) override {
        return stored(c_.call(u"ReadKey"_s, {key}, 1));
    }
    Reply<QList<StoreBackend::Stored>> readBelow(const QString& key,
                                                 const QStringList& names) override {
        return stored(c_.call(u"ReadBelow"_s, {key, names}, 1));
    }
    Reply<bool> keyExists(const QString& key) override {
        return c_.one<bool>(u"KeyExists"_s, {key});
    }
    Reply<qint64> highestSubkey(const QString& key) override {
        return c_.one<qint64>(u"HighestSubkey"_s, {key});
    }
    Reply<QString> location() override { return c_.one<QString>(u"Location"_s); }
    Reply<bool> apply(const QList<StoreOp>& ops) override {
        Reply<QList<QVariant>> r = c_.call(u"Apply"_s, {QVariant::fromValue(ops)}, 0);
        if (!r)
            return Reply<bool>::failed(r.error);
        return {true, {}};
    }
    Reply<bool> verifyPassword(qint64 account, const QString& password) override {
        return c_.one<bool>(u"VerifyPassword"_s, {QVariant::fromValue(account), password});
    }

private:
    static Reply<QList<StoreBackend::Stored>> stored(const Reply<QList<QVariant>>& r) {
        if (!r)
            return Reply<QList<StoreBackend::Stored>>::failed(r.error);
        return {storedList(r.value->first()), {}};
    }
    Caller c_;
};

class BusSession final : public RemoteSession {
    Q_OBJECT
public:
    explicit BusSession(const QDBusConnection& bus)
        : c_(bus, kSessionInterface) {
        // The service sends its signals to this connection only.
        QDBusConnection b = bus;
        const QString service = QString::fromLatin1(kServiceName);
        const QString path = QString::fromLatin1(kServicePath);
        const QString interface = QString::fromLatin1(kSessionInterface);
        b.connect(service, path, interface, u"Tick"_s, this, SLOT(onTick(qlonglong)));
        b.connect(service, path, interface, u"Warning"_s, this, SLOT(onWarning(QString)));
        b.connect(service, path, interface, u"TimedOut"_s, this,
                  SLOT(onTimedOut(QString, QString)));
        auto* watch =
            new QDBusServiceWatcher(service, b, QDBusServiceWatcher::WatchForRegistration, this);
        connect(watch, &QDBusServiceWatcher::serviceRegistered, this,
                &RemoteSession::serviceReturned);
    }

    Reply<int> attach() override { return c_.one<int>(u"Attach"_s); }
    Reply<State> state() override {
        Reply<QList<QVariant>> r = c_.call(u"State"_s, {}, 2);
        if (!r)
            return Reply<State>::failed(r.error);
        return {State{(*r.value)[0].toInt(), valueMap((*r.value)[1])}, {}};
    }
    Reply<Logon> logon(qint64 account, const QString& password) override {
        // The window keeps painting while a slowed answer is awaited.
        Reply<QList<QVariant>> r = c_.call(u"Logon"_s, {QVariant::fromValue(account), password}, 3,
                                           kLogonMs, QDBus::BlockWithGui);
        if (!r)
            return Reply<Logon>::failed(r.error);
        return {Logon{(*r.value)[0].toInt(), (*r.value)[1].toString(), valueMap((*r.value)[2])},
                {}};
    }
    Reply<bool> logonAsAnotherUser() override { return c_.none(u"LogonAsAnotherUser"_s); }
    Reply<bool> timeOutShown() override { return c_.none(u"TimeOutShown"_s); }
    Reply<bool> detach() override { return c_.none(u"Detach"_s); }
    Reply<bool> logApplications(const QStringList& titles) override {
        return c_.none(u"LogApplications"_s, {titles});
    }
    Reply<bool> logUnlockedSeat() override { return c_.none(u"LogUnlockedSeat"_s); }
    Reply<QString> logFolder() override { return c_.one<QString>(u"LogFolder"_s); }
    Reply<QStringList> logFailures() override { return c_.one<QStringList>(u"LogFailures"_s); }

private Q_SLOTS:
    void onTick(qlonglong minutes) { Q_EMIT tick(minutes); }
    void onWarning(const QString& text) { Q_EMIT warning(text); }
    void onTimedOut(const QString& action, const QString& message) {
        Q_EMIT timedOut(action, message);
    }

private:
    Caller c_;
};

} // namespace

bool service_installed() {
    const QString probe = u"zorbel-control-probe"_s;
    const QString name = QString::fromLatin1(kServiceName);
    bool installed = false;
    {
        const QDBusConnection bus =
            QDBusConnection::connectToBus(QDBusConnection::SystemBus, probe);
        // The bus's own answer to method, or nothing.
        auto ask = [&bus](const QString& method, const QList<QVariant>& args) {
            QDBusMessage call = QDBusMessage::createMethodCall(u"org.freedesktop.DBus"_s,
                                                               u"/org/freedesktop/DBus"_s,
                                                               u"org.freedesktop.DBus"_s, method);
            call.setArguments(args);
            const QDBusMessage reply = bus.call(call, QDBus::Block, kCallMs);
            return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
                       ? reply.arguments().first()
                       : QVariant();
        };
        installed =
            bus.isConnected() && (ask(u"NameHasOwner"_s, {name}).toBool() ||
                                  ask(u"ListActivatableNames"_s, {}).toStringList().contains(name));
    }
    QDBusConnection::disconnectFromBus(probe);
    return installed;
}

std::unique_ptr<StoreCalls> make_bus_store_calls(const QDBusConnection& bus) {
    return std::make_unique<BusStoreCalls>(bus);
}

std::unique_ptr<RemoteSession> make_bus_session(const QDBusConnection& bus) {
    return std::make_unique<BusSession>(bus);
}

} // namespace zc

#include "bus_calls.moc"
