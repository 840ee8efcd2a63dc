#pragma once

namespace zc {

// Ends the machine or the desktop session. Failures are not reported to the
// caller.
class PowerService {
public:
    virtual ~PowerService() = default;
    virtual void reboot() = 0;
    virtual void powerOff() = 0;
    virtual void logOff() = 0;
};

} // namespace zc
