#include "bus_calls.h"

#include "bus/wire.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QDBusServiceWatcher>

using namespace Qt::StringLiterals;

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

RemoteSession::Values valueMap(const QVariant& v) {
    return qdbus_cast<RemoteSession::Values>(v.value<QDBusArgument>());
}

class BusSession final : public RemoteSession {
    Q_OBJECT
public:
    explicit BusSession(const QDBusConnection& bus)
        : c_(bus, kSessionInterface)
        , live_(bus, kLiveInterface) {
        // The service sends its signals to this connection only.
        QDBusConnection b = bus;
        const QString service = QString::fromLatin1(kServiceName);
        const QString path = QString::fromLatin1(kServicePath);
        const QString interface = QString::fromLatin1(kSessionInterface);
        b.connect(service, path, interface, u"Tick"_s, this, SLOT(onTick(qlonglong)));
        b.connect(service, path, interface, u"Warning"_s, this, SLOT(onWarning(QString)));
        b.connect(service, path, interface, u"TimedOut"_s, this,
                  SLOT(onTimedOut(QString, QString)));
        b.connect(service, path, interface, u"Message"_s, this, SLOT(onMessage(QString)));
        b.connect(
            service, path, interface, u"TimeRequested"_s, this,
            SLOT(onTimeRequested(qlonglong, QString, qlonglong, QString, qlonglong, QString)));
        b.connect(service, path, interface, u"RequestAnswered"_s, this,
                  SLOT(onRequestAnswered(qlonglong, qlonglong, qlonglong)));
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
    Reply<qint64> askForTime(qint64 minutes, const QString& reason) override {
        return c_.one<qint64>(u"AskForTime"_s, {QVariant::fromValue(minutes), reason});
    }
    Reply<QList<TimeRequest>> timeRequests() override {
        Reply<QList<QVariant>> r = live_.call(u"Requests"_s, {}, 1);
        if (!r)
            return Reply<QList<TimeRequest>>::failed(r.error);
        QList<TimeRequest> out;
        for (const QVariantMap& row : wire::rows_of(r.value->first()))
            out << wire::request_of(row);
        return {out, {}};
    }
    Reply<bool> answerTimeRequest(qint64 number, qint64 minutes) override {
        return live_.none(u"Answer"_s, {QVariant::fromValue(number), QVariant::fromValue(minutes)});
    }

private Q_SLOTS:
    void onTick(qlonglong minutes) { Q_EMIT tick(minutes); }
    void onWarning(const QString& text) { Q_EMIT warning(text); }
    void onTimedOut(const QString& action, const QString& message) {
        Q_EMIT timedOut(action, message);
    }
    void onMessage(const QString& text) { Q_EMIT message(text); }
    void onTimeRequested(qlonglong number, const QString& seat, qlonglong account,
                         const QString& logonId, qlonglong minutes, const QString& reason) {
        TimeRequest r;
        r.number = number;
        r.seat = seat;
        r.account = account;
        r.logonId = logonId;
        r.minutes = minutes;
        r.reason = reason;
        Q_EMIT timeRequested(r);
    }
    void onRequestAnswered(qlonglong number, qlonglong asked, qlonglong given) {
        Q_EMIT requestAnswered(number, asked, given);
    }

private:
    Caller c_;
    Caller live_;
};

} // namespace

Reply<qint64> RemoteSession::askForTime(qint64, const QString&) {
    return Reply<qint64>::failed(u"the service's client cannot ask for more time"_s);
}

Reply<QList<TimeRequest>> RemoteSession::timeRequests() {
    return Reply<QList<TimeRequest>>::failed(u"the service's client cannot list requests"_s);
}

Reply<bool> RemoteSession::answerTimeRequest(qint64, qint64) {
    return Reply<bool>::failed(u"the service's client cannot answer requests"_s);
}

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

std::unique_ptr<RemoteSession> make_bus_session(const QDBusConnection& bus) {
    return std::make_unique<BusSession>(bus);
}

} // namespace zc

#include "bus_calls.moc"
