#include "module_services.h"

#include "logging/logging.h"
#include "module_loader.h"

namespace zc {

void* module_factory(const char* file, const char* factory, const char* lost, QString& why) {
    void* make = module_function(file, factory, why);
    if (!make)
        qCWarning(lcProgram, "%s: the module %s cannot be loaded (%s)", lost, file,
                  qUtf8Printable(why));
    return make;
}

ModuleSoundService::ModuleSoundService(const char* file)
    : module_(file, kSoundFactory,
              "no sound will be played (install the package zorbel-control-sound)") {}

void ModuleSoundService::play(const QString& path) {
    if (SoundService* sound = module_.get())
        sound->play(path);
}

ModulePowerService::ModulePowerService(const char* file)
    : module_(file, kPowerFactory, "the machine cannot be rebooted, powered off or logged off") {}

Reply<bool> ModulePowerService::reboot() {
    if (PowerService* power = module_.get())
        return power->reboot();
    return Reply<bool>::failed(module_.failure());
}

Reply<bool> ModulePowerService::powerOff() {
    if (PowerService* power = module_.get())
        return power->powerOff();
    return Reply<bool>::failed(module_.failure());
}

Reply<bool> ModulePowerService::logOff() {
    if (PowerService* power = module_.get())
        return power->logOff();
    return Reply<bool>::failed(module_.failure());
}

} // namespace zc
