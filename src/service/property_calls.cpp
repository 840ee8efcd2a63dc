// org.freedesktop.DBus.Properties of the service's object: the Session
// interface's properties of the caller's own session, read-only; the other
// interfaces have none.

#include "control_service.h"
#include "live_session.h"

#include <QDBusVariant>

using namespace Qt::StringLiterals;

namespace zc {

QDBusMessage ControlService::properties_call(const QDBusMessage& m, const Caller& caller) {
    const QString member = m.member();
    const QString sig = m.signature();
    const QVariantList args = m.arguments();
    const bool get = member == u"Get" && sig == u"ss";
    const bool getAll = member == u"GetAll" && sig == u"s";
    const bool set = member == u"Set" && sig == u"ssv";
    if (!get && !getAll && !set)
        return m.createErrorReply(QDBusError::UnknownMethod,
                                  u"no method %1 (%2) in %3"_s.arg(member, sig, m.interface()));
    const QString iface = args.value(0).toString();
    const bool session = iface == QLatin1String(kSessionInterface);
    if (!session && iface != QLatin1String(kAccountsInterface) &&
        iface != QLatin1String(kLiveInterface))
        return m.createErrorReply(QDBusError::UnknownInterface,
                                  u"no interface %1 on %2"_s.arg(iface, m.path()));
    if (session && !caller.local())
        return refuse_outside_session(m, caller);
    const QVariantMap properties =
        session ? LiveSession::properties(find(caller.session->id)) : QVariantMap();
    if (getAll)
        return m.createReply(QVariant::fromValue(properties));
    const QString name = args.value(1).toString();
    if (!properties.contains(name))
        return m.createErrorReply(QDBusError::UnknownProperty,
                                  u"no property %1 in %2"_s.arg(name, iface));
    if (set)
        return refuse(m, caller, QDBusError::errorString(QDBusError::PropertyReadOnly),
                      u"the property %1 of %2 is read-only"_s.arg(name, iface));
    return m.createReply(QVariant::fromValue(QDBusVariant(properties.value(name))));
}

} // namespace zc
