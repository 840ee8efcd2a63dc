#include "bus_types.h"

#include <QDBusMetaType>
#include <QList>

namespace zc {

void register_bus_types() {
    qDBusRegisterMetaType<BusValues>();
    qDBusRegisterMetaType<QList<qint64>>();
}

} // namespace zc
