#pragma once

#include "remote_session.h"
#include "store_calls.h"

#include <QDBusArgument>
#include <QDBusConnection>

#include <memory>

namespace zc {

// The service's name on the system bus, its one object, its interfaces.
inline constexpr const char* kServiceName = "org.zorbel.Control1";
inline constexpr const char* kServicePath = "/org/zorbel/Control1";
inline constexpr const char* kSessionInterface = "org.zorbel.Control1.Session";
inline constexpr const char* kStoreInterface = "org.zorbel.Control1.Store";

// Whether the service is installed on the system bus: its name owned now,
// or activatable. False when the bus cannot be reached. Asked on a
// connection of its own, so that it may run before the application exists.
bool service_installed();

// The service's calls over the bus (the system bus in the program; the
// tests' DBUS_SYSTEM_BUS_ADDRESS names a private one).
std::unique_ptr<StoreCalls> make_bus_store_calls(const QDBusConnection& bus);
// The session's calls, and the service's signals to this program.
std::unique_ptr<RemoteSession> make_bus_session(const QDBusConnection& bus);

} // namespace zc

// One change of an Apply on the bus: (issay).
QDBusArgument& operator<<(QDBusArgument& arg, const zc::StoreOp& op);
const QDBusArgument& operator>>(const QDBusArgument& arg, zc::StoreOp& op);
Q_DECLARE_METATYPE(zc::StoreOp)
