#pragma once

#include <QString>

namespace zc {

// The entry that starts the program when a desktop session begins.
class Autostart {
public:
    virtual ~Autostart() = default;
    // enabled: the entry runs programPath; otherwise the entry stays but is
    // switched off.
    virtual void write(bool enabled, const QString& programPath) = 0;
};

} // namespace zc
