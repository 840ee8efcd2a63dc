#include "real_services.h"

namespace zc {

RealServices::RealServices(KeyLock& keyLock) {
    services_.clock = &clock_;
    services_.messages = &messages_;
    services_.files = &files_;
    services_.sound = &sound_;
    services_.editor = &editor_;
    services_.power = &power_;
    services_.keyLock = &keyLock;
}

RealServices::~RealServices() = default;

} // namespace zc
