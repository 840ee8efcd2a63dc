#include "bus_names.h"

#include "bus_interface_xml.h"

using namespace Qt::StringLiterals;

namespace zc {

QString interface_xml() {
    const QString xml = QString::fromUtf8(kControlIntrospection);
    const qsizetype from = xml.indexOf(u"<interface"_s);
    const qsizetype to = xml.lastIndexOf(u"</interface>"_s);
    return from < 0 || to < 0 ? QString() : xml.mid(from, to + 12 - from);
}

} // namespace zc
