#pragma once

#include "reply.h"

namespace zc {

// Ends the machine or the desktop session. Each call returns once the
// request has been made: done when it was taken, else why not (no logind,
// a refusal, a module that cannot be loaded). A request taken may still come
// to nothing; that cannot be seen here.
class PowerService {
public:
    virtual ~PowerService() = default;
    virtual Reply<bool> reboot() = 0;
    virtual Reply<bool> powerOff() = 0;
    virtual Reply<bool> logOff() = 0;
};

} // namespace zc
