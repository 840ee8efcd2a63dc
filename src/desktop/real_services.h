#pragma once

#include "gui_services.h"
#include "modules/module_services.h"
#include "platform/clock.h"
#include "platform/services.h"

namespace zc {

class KeyLock;

// The real services of the running program, owned here for the life of the
// process. Needs the QApplication to exist. The store (the one-process
// mode's own), the administration, the window list and the
// start-with-the-desktop entry are filled in by the program's main from their
// own implementations. The key lock is the program's one lock of the input,
// which may already be held (while the store could not be opened) when these
// services are made.
class RealServices {
public:
    explicit RealServices(KeyLock& keyLock);
    ~RealServices();
    RealServices(const RealServices&) = delete;
    RealServices& operator=(const RealServices&) = delete;

    Services& services() { return services_; }

private:
    SystemClock clock_;
    QtMessageService messages_;
    QtFileDialog files_;
    ModuleSoundService sound_;
    DesktopTextEditor editor_;
    ModulePowerService power_;
    Services services_;
};

} // namespace zc
