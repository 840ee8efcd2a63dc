// Writes a store with the first-run global values and N accounts with every
// value, for the start-up figures.
//
//   make_store FILE N

#include "bench_store.h"

#include "storage/sqlite_store.h"
#include "store/settings_store.h"

#include <QString>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    using namespace zc;
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s FILE N\n", argv[0]);
        return 2;
    }
    auto opened = SqliteStoreBackend::open(QString::fromLocal8Bit(argv[1]));
    if (!opened.store) {
        std::fprintf(stderr, "%s\n", qPrintable(opened.error));
        return 1;
    }
    SettingsStore store(*opened.store);
    return bench::write_bench_store(store, std::atoi(argv[2])) ? 0 : 1;
}
