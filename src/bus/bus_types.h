#pragma once

#include <QMap>
#include <QMetaType>
#include <QString>

namespace zc {

// Named texts (a{ss}): a session's values, an account's record, the global
// settings.
using BusValues = QMap<QString, QString>;

// Registers the types that cross the bus (BusValues, and the account
// numbers as ax) with Qt D-Bus; call before the first use, on either side.
void register_bus_types();

} // namespace zc
