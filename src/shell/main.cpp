#include "platform/sqlite_store.h"
#include "store/settings_store.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

const char* const kUsage =
    "Usage: tarnvex [--store FILE]\n"
    "\n"
    "Zorbel Control: logon screen, time allowances and activity log for a shared\n"
    "desktop computer.\n"
    "\n"
    "  --store FILE  use the settings store FILE (also: ZORBEL_STORE)\n"
    "  --help        show this text and the store in use, then exit\n"
    "  --version     show the version, then exit\n"
    "\n"
    "This build opens (or creates) the store, prints which store it uses and\n"
    "exits; the logon screen and the settings window are not part of it yet.\n";

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QString storePath = qEnvironmentVariable("ZORBEL_STORE");
    bool help = false;
    const QStringList args = app.arguments().mid(1);
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == u"--help" || a == u"-h") {
            help = true;
        } else if (a == u"--version") {
            std::printf("tarnvex %s\n", ZC_VERSION);
            return 0;
        } else if (a == u"--store" && i + 1 < args.size()) {
            storePath = args[++i];
        } else if (a.startsWith(u"--store=")) {
            storePath = a.mid(8);
        } else {
            std::fprintf(stderr, "tarnvex: unknown argument %s\n%s", qPrintable(a), kUsage);
            return 2;
        }
    }
    if (storePath.isEmpty())
        storePath = zc::default_store_path();
    if (help) {
        std::printf("%s\nStore in use: %s\n", kUsage, qPrintable(storePath));
        return 0;
    }
    auto opened = zc::SqliteStoreBackend::open(storePath);
    if (!opened.store) {
        std::fprintf(stderr, "tarnvex: %s\n", qPrintable(opened.error));
        return 1;
    }
    std::printf("tarnvex: using the store %s\n", qPrintable(opened.store->location()));
    return 0;
}
