#pragma once

#include <QMap>
#include <QMetaType>
#include <QString>

namespace zc {

using BusValues = QMap<QString, QString>;

// Registers the types above with Qt D-Bus; call once before the first use.
void register_bus_types();

} // namespace zc
