#pragma once

#include <QByteArray>
#include <QDBusArgument>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QString>

namespace zc {

// (ssay): one value of the store as Store.ReadKey and Store.ReadBelow give it.
struct BusStored {
    QString key;
    QString name;
    QByteArray data;
};

// (issay): one step of Store.Apply.
struct BusOp {
    int kind = 0; // 0 make the key, 1 write name = data under it
    QString key;
    QString name;
    QByteArray data;
};

inline QDBusArgument& operator<<(QDBusArgument& a, const BusStored& s) {
    a.beginStructure();
    a << s.key << s.name << s.data;
    a.endStructure();
    return a;
}
inline const QDBusArgument& operator>>(const QDBusArgument& a, BusStored& s) {
    a.beginStructure();
    a >> s.key >> s.name >> s.data;
    a.endStructure();
    return a;
}
inline QDBusArgument& operator<<(QDBusArgument& a, const BusOp& o) {
    a.beginStructure();
    a << o.kind << o.key << o.name << o.data;
    a.endStructure();
    return a;
}
inline const QDBusArgument& operator>>(const QDBusArgument& a, BusOp& o) {
    a.beginStructure();
    a >> o.kind >> o.key >> o.name >> o.data;
    a.endStructure();
    return a;
}

using BusValues = QMap<QString, QString>;

// Registers the types above with Qt D-Bus; call once before the first use.
void register_bus_types();

} // namespace zc

Q_DECLARE_METATYPE(zc::BusStored)
Q_DECLARE_METATYPE(zc::BusOp)
