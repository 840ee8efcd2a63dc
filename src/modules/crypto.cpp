#include "crypto.h"

#include "logging/logging.h"
#include "module_loader.h"

#include <mutex>

namespace zc {

namespace {

struct Loaded {
    const CryptoFunctions* functions = nullptr;
    QString failure;
};

// The service checks passwords on more than one thread.
Loaded& loaded() {
    static Loaded once = [] {
        Loaded l;
        QString why;
        if (void* get = module_function(kCryptoModule, kCryptoFunctions, why))
            l.functions = reinterpret_cast<CryptoFunctionsGet>(get)();
        if (!l.functions) {
            l.failure = QStringLiteral("no password can be checked or set: the module %1 cannot "
                                       "be loaded (%2)")
                            .arg(QString::fromLatin1(kCryptoModule), why);
            qCCritical(lcProgram, "%s", qUtf8Printable(l.failure));
        }
        return l;
    }();
    return once;
}

} // namespace

const CryptoFunctions* crypto_functions() {
    return loaded().functions;
}

QString crypto_failure() {
    return loaded().failure;
}

} // namespace zc
