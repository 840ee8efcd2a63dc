// The PostgreSQL store module: the two functions of pg_store_module.h.

#include "pg_store_module.h"
#include "pg_store.h"

#include <type_traits>

#define ZC_MODULE_FUNCTION extern "C" __attribute__((visibility("default")))

ZC_MODULE_FUNCTION zc::StoreBackend*
zc_open_pg_store(const QString& uri, const QString& scratchFolder, QString& error, bool& canPass) {
    zc::PgStoreBackend::Opened opened = zc::PgStoreBackend::open(uri, scratchFolder);
    error = opened.error;
    canPass = opened.canPass;
    return opened.store.release();
}

ZC_MODULE_FUNCTION void zc_pg_store_refusal(const QString& uri, QString& refusal) {
    refusal = zc::postgres_uri_refusal(uri);
}

// The types the loader casts these functions to.
static_assert(std::is_same_v<decltype(&zc_open_pg_store), zc::PgStoreOpen>);
static_assert(std::is_same_v<decltype(&zc_pg_store_refusal), zc::PgStoreRefusal>);
