#pragma once

#include "logging/logging.h"

#include <QString>

namespace zc {

// One line of the service's journal: systemd keeps its standard error.
inline void journal(const QString& line) {
    qCInfo(lcProgram, "%s", qUtf8Printable(line));
}

} // namespace zc
