#pragma once

// Services that only some sessions need (sound, the machine actions through
// logind) live in modules of their own, so that their libraries are not
// loaded when the program starts. Each module is loaded the first time its
// service is used; a module that cannot be loaded leaves a service that does
// nothing, and says so once on stderr.

#include "platform/power.h"
#include "platform/sound.h"

#include <QString>

#include <memory>

namespace zc {

// Module files and the C function in each that makes its service (a new
// object, owned by the caller).
inline constexpr char kSoundModule[] = "zorbel-sound.so";
inline constexpr char kSoundFactory[] = "zc_new_sound_service";
inline constexpr char kPowerModule[] = "zorbel-logind.so";
inline constexpr char kPowerFactory[] = "zc_new_power_service";

// The module's factory, looked up in the program's module folder (the
// program's run path: beside the other modules in the build tree, the
// package's private library folder once installed); nullptr, with one line
// on stderr naming what is lost, when it cannot be loaded (and why, in
// why). A loaded module stays loaded for the life of the process.
void* module_factory(const char* file, const char* factory, const char* lost, QString& why);

// The service of one module, made at the first call of get().
template <class Service> class ModuleService {
public:
    ModuleService(const char* file, const char* factory, const char* lost)
        : file_(file)
        , factory_(factory)
        , lost_(lost) {}

    Service* get() {
        if (!tried_) {
            tried_ = true;
            if (void* make = module_factory(file_, factory_, lost_, why_))
                service_.reset(reinterpret_cast<Service* (*)()>(make)());
        }
        return service_.get();
    }
    // Why get() gives nothing.
    QString failure() const {
        return QStringLiteral("the module %1 cannot be loaded (%2)")
            .arg(QString::fromLatin1(file_), why_);
    }

private:
    const char* file_;
    const char* factory_;
    const char* lost_;
    bool tried_ = false;
    QString why_;
    std::unique_ptr<Service> service_;
};

// Sound through the sound module.
class ModuleSoundService final : public SoundService {
public:
    explicit ModuleSoundService(const char* file = kSoundModule);
    void play(const QString& path) override;

private:
    ModuleService<SoundService> module_;
};

// Reboot, power off and log off through the logind module; without the
// module every request fails, saying so.
class ModulePowerService final : public PowerService {
public:
    explicit ModulePowerService(const char* file = kPowerModule);
    Reply<bool> reboot() override;
    Reply<bool> powerOff() override;
    Reply<bool> logOff() override;

private:
    ModuleService<PowerService> module_;
};

} // namespace zc
