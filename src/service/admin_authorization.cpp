#include "admin_authorization.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QMap>

using namespace Qt::StringLiterals;

namespace zc {

namespace {
// polkit's flag AllowUserInteraction.
constexpr uint kAllowUserInteraction = 1;
} // namespace

void PolkitAuthorization::check(const QString& busName, bool interactive,
                                std::function<void(bool allowed, const QString& why)> done) {
    QDBusMessage m = QDBusMessage::createMethodCall(
        u"org.freedesktop.PolicyKit1"_s, u"/org/freedesktop/PolicyKit1/Authority"_s,
        u"org.freedesktop.PolicyKit1.Authority"_s, u"CheckAuthorization"_s);
    // The subject (sa{sv}): the caller's connection, which polkitd looks up
    // on the bus itself.
    QDBusArgument subject;
    subject.beginStructure();
    subject << u"system-bus-name"_s;
    subject.beginMap(QMetaType::fromType<QString>(), QMetaType::fromType<QDBusVariant>());
    subject.beginMapEntry();
    subject << u"name"_s << QDBusVariant(busName);
    subject.endMapEntry();
    subject.endMap();
    subject.endStructure();
    m.setArguments({QVariant::fromValue(subject), QString::fromLatin1(kAction),
                    QVariant::fromValue(QMap<QString, QString>()),
                    interactive ? kAllowUserInteraction : 0u, QString()});
    auto* call = new QDBusPendingCallWatcher(
        bus_.asyncCall(m, interactive ? kInteractiveMs : kQuickMs), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, [call, done = std::move(done)] {
        call->deleteLater();
        const QDBusMessage reply = call->reply();
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty() ||
            !reply.arguments().first().canConvert<QDBusArgument>()) {
            done(false, u"polkit cannot be asked (%1)"_s.arg(reply.errorMessage().isEmpty()
                                                                 ? reply.errorName()
                                                                 : reply.errorMessage()));
            return;
        }
        // (bba{ss}): authorised, challenge, details.
        const QDBusArgument result = reply.arguments().first().value<QDBusArgument>();
        bool authorised = false;
        bool challenge = false;
        result.beginStructure();
        result >> authorised >> challenge;
        result.endStructure();
        done(authorised, {});
    });
}

} // namespace zc
