#include "real_services.h"

#include "xcb_key_lock.h"

namespace zc {

RealServices::RealServices(SettingsStore& store)
    : keyLock_(make_key_lock()) {
    services_.store = &store;
    services_.clock = &clock_;
    services_.messages = &messages_;
    services_.files = &files_;
    services_.sound = &sound_;
    services_.editor = &editor_;
    services_.power = &power_;
    services_.keyLock = keyLock_.get();
}

RealServices::~RealServices() = default;

} // namespace zc
