#include "remote_administration.h"

#include "bus/bus_types.h"
#include "bus/wire.h"
#include "bus_calls.h"
#include "system/memory_file.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusUnixFileDescriptor>

using namespace Qt::StringLiterals;

namespace zc {

namespace {

const QString kService = u"the Zorbel Control service (org.zorbel.Control1)"_s;
// The most a list of accounts can take: far beyond the count of accounts
// the program reads.
constexpr qsizetype kMostListBytes = qsizetype(256) << 20;

class BusCalls final : public ServiceCalls {
public:
    explicit BusCalls(const QDBusConnection& bus)
        : bus_(bus) {}
    QDBusMessage call(const QDBusMessage& message, int timeoutMs) override {
        return bus_.call(message, QDBus::Block, timeoutMs);
    }
    bool listen(const QString& interface, const QString& member, QObject* receiver,
                const char* slot) override {
        return bus_.connect(QString::fromLatin1(kServiceName), QString::fromLatin1(kServicePath),
                            interface, member, receiver, slot);
    }

private:
    QDBusConnection bus_;
};

// What became of a call.
enum class Fate {
    Answered,   // a reply
    Refused,    // the service (or the bus) refused it: nothing was done
    Changed,    // refused: another change of the account came first
    Away,       // nobody owns the service's name: it never arrived
    Outdated,   // the service does not know the call
    Unanswered, // no answer came: it may or may not have been done
};

Fate fate_of(const QDBusMessage& reply) {
    if (reply.type() == QDBusMessage::ReplyMessage)
        return Fate::Answered;
    if (reply.type() != QDBusMessage::ErrorMessage)
        return Fate::Unanswered;
    const QString name = reply.errorName();
    if (name == u"org.freedesktop.DBus.Error.UnknownMethod" ||
        name == u"org.freedesktop.DBus.Error.UnknownInterface" ||
        name == u"org.freedesktop.DBus.Error.UnknownObject" ||
        name == u"org.freedesktop.DBus.Error.InvalidArgs" ||
        name == u"org.freedesktop.DBus.Error.InvalidSignature")
        return Fate::Outdated;
    if (name == u"org.zorbel.Control1.Error.Changed")
        return Fate::Changed;
    if (name == u"org.freedesktop.DBus.Error.ServiceUnknown" ||
        name == u"org.freedesktop.DBus.Error.NameHasNoOwner")
        return Fate::Away;
    if (name == u"org.freedesktop.DBus.Error.NoReply" ||
        name == u"org.freedesktop.DBus.Error.Timeout" ||
        name == u"org.freedesktop.DBus.Error.TimedOut" ||
        name == u"org.freedesktop.DBus.Error.Disconnected" ||
        name == u"org.freedesktop.DBus.Error.NoServer")
        return Fate::Unanswered;
    return Fate::Refused;
}

QString sentence(const QDBusMessage& reply) {
    if (reply.type() != QDBusMessage::ErrorMessage)
        return u"no answer came"_s;
    return reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
}

QString no_answer(const QDBusMessage& reply) {
    return u"The Zorbel Control service does not answer (%1)"_s.arg(sentence(reply));
}

const QString kOutdated =
    u"The Zorbel Control service does not know this program's calls: it was updated after "
    u"Zorbel Control started. Restart Zorbel Control (log off and on again)."_s;
const QString kUnreadable = u"The Zorbel Control service gave an answer that cannot be read"_s;

template <typename T> T take(const QVariant& v) {
    return qdbus_cast<T>(v);
}

template <typename T> Reply<T> ok(T value) {
    Reply<T> r;
    r.value = std::move(value);
    return r;
}

} // namespace

// Hears the service's SessionChanged and tells the watch.
class RemoteAdministration::Listener final : public QObject {
    Q_OBJECT
public:
    explicit Listener(std::function<void(const SessionInUse&)> tell)
        : tell_(std::move(tell)) {}

public Q_SLOTS:
    void onSessionChanged(qlonglong account, const QString& logonId, const QString& seat,
                          bool counted, qlonglong minutesLeft) {
        tell_({account, logonId, seat, counted, minutesLeft});
    }

private:
    std::function<void(const SessionInUse&)> tell_;
};

struct RemoteAdministration::Answer {
    Fate fate = Fate::Unanswered;
    QDBusMessage reply;
    // The failure as the caller gets it, for a call that was not answered.
    template <typename T> Reply<T> failure() const {
        switch (fate) {
        case Fate::Outdated:
            return Reply<T>::failed(kOutdated);
        case Fate::Away:
        case Fate::Unanswered:
            return Reply<T>::failed(no_answer(reply));
        case Fate::Changed: {
            Reply<T> stale = Reply<T>::failed(sentence(reply));
            stale.stale = true;
            return stale;
        }
        case Fate::Refused:
        case Fate::Answered:
            break;
        }
        // The service's sentence, with its number when it gives one.
        const auto [text, number] = wire::error_number_of(sentence(reply));
        return Reply<T>::failed(text, number);
    }
};

std::unique_ptr<ServiceCalls> make_bus_calls(const QDBusConnection& bus) {
    return std::make_unique<BusCalls>(bus);
}

RemoteAdministration::RemoteAdministration(ServiceCalls& calls)
    : RemoteAdministration(calls, Timing{}) {}

RemoteAdministration::RemoteAdministration(ServiceCalls& calls, Timing timing)
    : calls_(calls)
    , timing_(timing) {
    register_bus_types();
}

RemoteAdministration::~RemoteAdministration() = default;

QString RemoteAdministration::location() const {
    return location_.isEmpty() ? kService : location_;
}

RemoteAdministration::Answer RemoteAdministration::ask(const QString& method,
                                                       const QList<QVariant>& args, int timeoutMs,
                                                       const char* interface) {
    QDBusMessage message = QDBusMessage::createMethodCall(QString::fromLatin1(kServiceName),
                                                          QString::fromLatin1(kServicePath),
                                                          QString::fromLatin1(interface), method);
    message.setArguments(args);
    const QDBusMessage reply = calls_.call(message, timeoutMs);
    return {fate_of(reply), reply};
}

Reply<QList<QVariant>> RemoteAdministration::read(const QString& method,
                                                  const QList<QVariant>& args,
                                                  const char* interface) {
    const Answer answer = ask(method, args, timing_.callMs, interface);
    if (answer.fate != Fate::Answered)
        return answer.failure<QList<QVariant>>();
    return ok(answer.reply.arguments());
}

template <typename T, typename Parse>
Reply<T> RemoteAdministration::change(const ChangeId& id, const QString& method,
                                      const QList<QVariant>& args, Parse parse) {
    const Answer answer = ask(method, QList<QVariant>{id} + args, timing_.callMs);
    if (answer.fate == Fate::Answered) {
        if (std::optional<T> value = parse(answer.reply.arguments()))
            return ok(std::move(*value));
    } else if (answer.fate != Fate::Unanswered) {
        // Refused, or it never reached the service: nothing was changed.
        return answer.failure<T>();
    }
    // No answer: whether the change was kept is asked by its id. The
    // service takes its calls in order, so a change it still works on is
    // answered first.
    const Answer asked = ask(u"ChangeKept"_s, {id}, timing_.checkMs);
    const QList<QVariant> kept = asked.reply.arguments();
    if (asked.fate == Fate::Answered && kept.size() >= 2) {
        switch (Kept(kept[0].toInt())) {
        case Kept::Yes:
            return ok(change_value<T>(kept[1].toString()));
        case Kept::No:
            return Reply<T>::failed(
                u"The change was not stored: the Zorbel Control service did not answer in time "
                u"(%1)."_s.arg(sentence(answer.reply)));
        case Kept::Unknown:
            break;
        }
    }
    Reply<T> lost = Reply<T>::failed(
        u"It is not known whether the change was kept: the Zorbel Control service did not "
        u"answer (%1)."_s.arg(sentence(answer.reply)));
    lost.unknown = true;
    return lost;
}

Reply<qint64> RemoteAdministration::count() {
    const Reply<QList<QVariant>> r = read(u"Count"_s);
    if (!r)
        return r.failure<qint64>();
    if (r->size() < 2)
        return Reply<qint64>::failed(kUnreadable);
    location_ = (*r)[1].toString();
    return ok(take<qint64>((*r)[0]));
}

Reply<QList<StoredText>> RemoteAdministration::logonIds() {
    const Reply<QList<QVariant>> r = read(u"LogonIds"_s);
    if (!r)
        return r.failure<QList<StoredText>>();
    if (r->size() < 2)
        return Reply<QList<StoredText>>::failed(kUnreadable);
    return ok(wire::stored_ids({take<QStringList>((*r)[0]), take<QList<qint64>>((*r)[1])}));
}

Reply<ChangeOutcome> RemoteAdministration::changeKept(const ChangeId& id) {
    const Reply<QList<QVariant>> r = read(u"ChangeKept"_s, {id});
    if (!r)
        return r.failure<ChangeOutcome>();
    if (r->size() < 2)
        return Reply<ChangeOutcome>::failed(kUnreadable);
    return ok(ChangeOutcome{Kept((*r)[0].toInt()), (*r)[1].toString()});
}

Reply<AccountTable> RemoteAdministration::accounts(const QStringList& columns) {
    const Reply<QList<QVariant>> r = read(u"ListAccounts"_s, {columns});
    if (!r)
        return r.failure<AccountTable>();
    if (r->size() < 2)
        return Reply<AccountTable>::failed(kUnreadable);
    // The rows come in a file: no message of the bus need hold them.
    const QDBusUnixFileDescriptor fd = take<QDBusUnixFileDescriptor>((*r)[1]);
    QString why;
    const std::optional<QByteArray> bytes =
        fd.isValid() ? read_memory_file(fd.fileDescriptor(), kMostListBytes, &why) : std::nullopt;
    std::optional<AccountTable> table = bytes ? wire::table_of(*bytes) : std::nullopt;
    if (!table)
        return Reply<AccountTable>::failed(
            u"The list of accounts the Zorbel Control service gave cannot be read%1"_s.arg(
                why.isEmpty() ? QString() : u": "_s + why));
    return ok(std::move(*table));
}

Reply<AccountValues> RemoteAdministration::account(qint64 n) {
    const Reply<QList<QVariant>> r = read(u"ReadAccount"_s, {QVariant::fromValue(n)});
    if (!r)
        return r.failure<AccountValues>();
    if (r->size() < 5)
        return Reply<AccountValues>::failed(kUnreadable);
    AccountValues account;
    account.count = take<qint64>((*r)[0]);
    account.values = wire::stored_values({take<wire::Texts>((*r)[1]), take<QStringList>((*r)[2])});
    account.password = (*r)[3].toBool();
    account.version = take<qint64>((*r)[4]);
    return ok(std::move(account));
}

namespace {

// The parsers of the changes' answers.
auto nothing = [](const QList<QVariant>&) { return std::optional<bool>(true); };
auto number = [](const QList<QVariant>& a) {
    return a.isEmpty() ? std::nullopt : std::optional<qint64>(qdbus_cast<qint64>(a[0]));
};
auto flag = [](const QList<QVariant>& a) {
    return a.isEmpty() ? std::nullopt : std::optional<bool>(a[0].toBool());
};

} // namespace

Reply<Added> RemoteAdministration::add(const ChangeId& id, const AccountRecord& record,
                                       const QString& password, const Added& again) {
    return change<Added>(id, u"AddAccount"_s,
                         {QVariant::fromValue(wire::record_texts(record)), password,
                          QVariant::fromValue(again.number), QVariant::fromValue(again.version)},
                         [](const QList<QVariant>& a) -> std::optional<Added> {
                             if (a.size() < 2)
                                 return std::nullopt;
                             return Added{qdbus_cast<qint64>(a[0]), qdbus_cast<qint64>(a[1])};
                         });
}

Reply<qint64> RemoteAdministration::save(const ChangeId& id, qint64 n, qint64 version,
                                         const AccountRecord& record) {
    return change<qint64>(id, u"SaveAccount"_s,
                          {QVariant::fromValue(n), QVariant::fromValue(version),
                           QVariant::fromValue(wire::record_texts(record))},
                          number);
}

Reply<Deleted> RemoteAdministration::remove(const ChangeId& id, qint64 n, qint64 version) {
    return change<Deleted>(
        id, u"DeleteAccount"_s, {QVariant::fromValue(n), QVariant::fromValue(version)},
        [](const QList<QVariant>& a) -> std::optional<Deleted> {
            if (a.size() < 3)
                return std::nullopt;
            return Deleted{qdbus_cast<qint64>(a[0]), a[1].toString(), a[2].toInt()};
        });
}

Reply<qint64> RemoteAdministration::resetDate(const ChangeId& id, qint64 n, qint64 version) {
    return change<qint64>(id, u"ResetDate"_s,
                          {QVariant::fromValue(n), QVariant::fromValue(version)}, number);
}

Reply<qint64> RemoteAdministration::resetTime(const ChangeId& id, qint64 n, qint64 version,
                                              qint64 minutes) {
    return change<qint64>(
        id, u"ResetTime"_s,
        {QVariant::fromValue(n), QVariant::fromValue(version), QVariant::fromValue(minutes)},
        number);
}

Reply<bool> RemoteAdministration::verifyPassword(qint64 n, const QString& password) {
    const Reply<QList<QVariant>> r = read(u"VerifyPassword"_s, {QVariant::fromValue(n), password});
    if (!r)
        return r.failure<bool>();
    if (r->isEmpty())
        return Reply<bool>::failed(kUnreadable);
    return ok(r->first().toBool());
}

Reply<bool> RemoteAdministration::setPassword(const ChangeId& id, qint64 n,
                                              const QString& password) {
    return change<bool>(id, u"SetPassword"_s, {QVariant::fromValue(n), password}, nothing);
}

Reply<StoredValues> RemoteAdministration::settings() {
    const Reply<QList<QVariant>> r = read(u"Settings"_s);
    if (!r)
        return r.failure<StoredValues>();
    if (r->size() < 2)
        return Reply<StoredValues>::failed(kUnreadable);
    return ok(wire::stored_values({take<wire::Texts>((*r)[0]), take<QStringList>((*r)[1])}));
}

Reply<bool> RemoteAdministration::writeFirstRunSettings(const ChangeId& id) {
    return change<bool>(id, u"WriteFirstRunSettings"_s, {}, flag);
}

Reply<bool> RemoteAdministration::applySettings(const ChangeId& id,
                                                const QList<NamedText>& values) {
    wire::Texts texts;
    for (const NamedText& v : values)
        texts.insert(v.name, v.value);
    return change<bool>(id, u"ApplySettings"_s, {QVariant::fromValue(texts)}, nothing);
}

Reply<std::optional<Leases::Holder>> RemoteAdministration::leaseElsewhere(qint64 n) {
    using Holder = std::optional<Leases::Holder>;
    const Reply<QList<QVariant>> r = read(u"LeaseElsewhere"_s, {QVariant::fromValue(n)});
    if (!r)
        return r.failure<Holder>();
    if (r->size() < 3)
        return Reply<Holder>::failed(kUnreadable);
    if (!(*r)[0].toBool())
        return ok(Holder());
    return ok(Holder(Leases::Holder{(*r)[1].toString(), take<qint64>((*r)[2])}));
}

Reply<bool> RemoteAdministration::endLease(const ChangeId& id, qint64 n, qint64 number) {
    return change<bool>(id, u"EndLease"_s, {QVariant::fromValue(n), QVariant::fromValue(number)},
                        nothing);
}

Reply<QList<SessionInUse>> RemoteAdministration::liveSessions() {
    const Reply<QList<QVariant>> r = read(u"Sessions"_s, {}, kLiveInterface);
    if (!r)
        return r.failure<QList<SessionInUse>>();
    if (r->isEmpty())
        return Reply<QList<SessionInUse>>::failed(kUnreadable);
    QList<SessionInUse> sessions;
    // The seats at the logon screen, with a client and no logon, are not
    // accounts in use.
    for (const QVariantMap& row : wire::rows_of(r->first())) {
        if (!row.value(u"logged_on"_s).toBool())
            continue;
        sessions.append({row.value(u"account"_s).toLongLong(), row.value(u"logon_id"_s).toString(),
                         row.value(u"seat"_s).toString(), row.value(u"counted"_s).toBool(),
                         row.value(u"minutes_left"_s).toLongLong()});
    }
    return ok(std::move(sessions));
}

Reply<Granted> RemoteAdministration::addTime(qint64 n, qint64 minutes) {
    const Answer answer = ask(u"Grant"_s, {QString::number(n), QVariant::fromValue(minutes)},
                              timing_.callMs, kLiveInterface);
    if (answer.fate == Fate::Unanswered) {
        Reply<Granted> lost = Reply<Granted>::failed(
            u"It is not known whether the time was given: the Zorbel Control service did not "
            u"answer (%1)."_s.arg(sentence(answer.reply)));
        lost.unknown = true;
        return lost;
    }
    if (answer.fate != Fate::Answered)
        return answer.failure<Granted>();
    const QList<QVariant> a = answer.reply.arguments();
    if (a.size() < 4)
        return Reply<Granted>::failed(kUnreadable);
    return ok(Granted{take<qint64>(a[2]), a[3].toString()});
}

Reply<QString> RemoteAdministration::endSession(qint64 n) {
    const Reply<QList<QVariant>> r = read(u"End"_s, {QString::number(n)}, kLiveInterface);
    if (!r)
        return r.failure<QString>();
    if (r->isEmpty())
        return Reply<QString>::failed(kUnreadable);
    return ok(r->first().toString());
}

Reply<QString> RemoteAdministration::sendMessage(qint64 n, const QString& text) {
    const Reply<QList<QVariant>> r = read(u"Message"_s, {QString::number(n), text}, kLiveInterface);
    if (!r)
        return r.failure<QString>();
    if (r->isEmpty())
        return Reply<QString>::failed(kUnreadable);
    return ok(r->first().toString());
}

Reply<bool> RemoteAdministration::watchSessions() {
    if (!listener_) {
        auto listener =
            std::make_unique<Listener>([this](const SessionInUse& s) { tell_session(s); });
        if (!calls_.listen(QString::fromLatin1(kLiveInterface), u"SessionChanged"_s, listener.get(),
                           SLOT(onSessionChanged(qlonglong, QString, QString, bool, qlonglong))))
            return Reply<bool>::failed(
                u"the changes of the live sessions cannot be heard from the Zorbel Control "
                u"service"_s);
        listener_ = std::move(listener);
    }
    // Asked every time: a service started again has forgotten its watchers.
    const Reply<QList<QVariant>> r = read(u"Watch"_s, {}, kLiveInterface);
    if (!r)
        return r.failure<bool>();
    return ok(true);
}

} // namespace zc

#include "remote_administration.moc"
