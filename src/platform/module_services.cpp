#include "module_services.h"

#include <dlfcn.h>

#include <cstdio>

namespace zc {

void* module_factory(const char* file, const char* factory, const char* lost) {
    // A bare file name: the dynamic loader looks in this program's run path,
    // which names the module folder. dlopen is called from here, in the
    // program itself, so that it is the program's run path that counts.
    void* module = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    void* make = module ? dlsym(module, factory) : nullptr;
    if (!make) {
        const char* why = dlerror();
        std::fprintf(stderr, "tarnvex: %s: the module %s cannot be loaded (%s)\n", lost, file,
                     why ? why : "no reason given");
    }
    return make;
}

ModuleSoundService::ModuleSoundService(const char* file)
    : module_(file, kSoundFactory, "no sound will be played") {}

void ModuleSoundService::play(const QString& path) {
    if (SoundService* sound = module_.get())
        sound->play(path);
}

ModulePowerService::ModulePowerService(const char* file)
    : module_(file, kPowerFactory, "the machine cannot be rebooted, powered off or logged off") {}

void ModulePowerService::reboot() {
    if (PowerService* power = module_.get())
        power->reboot();
}

void ModulePowerService::powerOff() {
    if (PowerService* power = module_.get())
        power->powerOff();
}

void ModulePowerService::logOff() {
    if (PowerService* power = module_.get())
        power->logOff();
}

} // namespace zc
