#include "module_loader.h"

#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

namespace zc {

void* module_function(const char* file, const char* function, QString& why) {
    // dlopen is called from here, in the program itself, so that it is the
    // program's run path that counts.
    void* module = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        // The installed folder, as the run path names it. A loader that
        // intercepts dlopen (AddressSanitizer's) makes the dynamic loader
        // search another object's run path than the program's.
        const QString program = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
        const QByteArray installed = QFile::encodeName(QFileInfo(program).path() +
                                                       QStringLiteral("/" ZC_BIN_TO_MODULES "/") +
                                                       QString::fromLocal8Bit(file));
        module = dlopen(installed.constData(), RTLD_NOW | RTLD_LOCAL);
    }
    void* found = module ? dlsym(module, function) : nullptr;
    if (!found) {
        const char* reason = dlerror();
        why = reason ? QString::fromLocal8Bit(reason) : QStringLiteral("no reason given");
    }
    return found;
}

} // namespace zc
