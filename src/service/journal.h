#pragma once

#include <QString>

#include <cstdio>

namespace zc {

// One line of the service's journal: systemd keeps its standard error.
inline void journal(const QString& line) {
    std::fprintf(stderr, "zorbel-controld: %s\n", qPrintable(line));
}

} // namespace zc
