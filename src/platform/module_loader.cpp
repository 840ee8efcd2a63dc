#include "module_loader.h"

#include <dlfcn.h>

namespace zc {

void* module_function(const char* file, const char* function, QString& why) {
    // dlopen is called from here, in the program itself, so that it is the
    // program's run path that counts.
    void* module = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    void* found = module ? dlsym(module, function) : nullptr;
    if (!found) {
        const char* reason = dlerror();
        why = reason ? QString::fromLocal8Bit(reason) : QStringLiteral("no reason given");
    }
    return found;
}

} // namespace zc
