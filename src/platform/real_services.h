#pragma once

#include "clock.h"
#include "gui_services.h"
#include "logind_power.h"
#include "services.h"

#include <memory>

namespace zc {

class KeyLock;

// The real services of the running program, owned here for the life of the
// process. Needs the QApplication to exist. The window list and the
// start-with-the-desktop entry are filled in by the program's main from their
// own implementations.
class RealServices {
public:
    explicit RealServices(SettingsStore& store);
    ~RealServices();
    RealServices(const RealServices&) = delete;
    RealServices& operator=(const RealServices&) = delete;

    Services& services() { return services_; }

private:
    SystemClock clock_;
    QtMessageService messages_;
    QtFileDialog files_;
    QtSoundService sound_;
    DesktopTextEditor editor_;
    LogindPowerService power_;
    std::unique_ptr<KeyLock> keyLock_;
    Services services_;
};

} // namespace zc
