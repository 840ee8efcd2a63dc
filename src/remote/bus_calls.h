#pragma once

#include "bus/bus_names.h"
#include "remote_session.h"

#include <QDBusConnection>

#include <memory>

namespace zc {

// Whether the service is installed on the system bus: its name owned now,
// or activatable. False when the bus cannot be reached. Asked on a
// connection of its own, so that it may run before the application exists.
bool service_installed();

// The session's calls over the bus (the system bus in the program; the
// tests' DBUS_SYSTEM_BUS_ADDRESS names a private one), and the service's
// signals to this program. The administration's are remote_administration.h's.
std::unique_ptr<RemoteSession> make_bus_session(const QDBusConnection& bus);

} // namespace zc
