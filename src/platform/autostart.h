#pragma once

#include "reply.h"

#include <QString>

namespace zc {

// The entry that starts the program when a desktop session begins.
class Autostart {
public:
    virtual ~Autostart() = default;
    // enabled: the entry runs programPath; otherwise the entry stays but is
    // switched off. Why not, when it cannot be written.
    virtual Reply<bool> write(bool enabled, const QString& programPath) = 0;
};

} // namespace zc
