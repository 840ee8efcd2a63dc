#include "logind_power.h"

using namespace Qt::StringLiterals;

namespace zc {

Logind& LogindPowerService::logind() {
    if (!logind_)
        logind_ = std::make_unique<Logind>(QDBusConnection::systemBus());
    return *logind_;
}

Reply<bool> LogindPowerService::reboot() {
    return logind().reboot();
}

Reply<bool> LogindPowerService::powerOff() {
    return logind().powerOff();
}

Reply<bool> LogindPowerService::logOff() {
    const Reply<QString> id = logind().ownSessionId();
    if (!id)
        return Reply<bool>::failed(u"the desktop session is not known: "_s + id.error);
    return logind().terminateSession(*id.value);
}

} // namespace zc

// The logind module's service.
extern "C" __attribute__((visibility("default"))) zc::PowerService* zc_new_power_service() {
    return new zc::LogindPowerService;
}
