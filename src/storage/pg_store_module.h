#pragma once

// The PostgreSQL store (libpq, and the two dozen libraries that libpq
// brings) lives in a module of its own, so that the program loads it only
// when its store is on a server (store_open.cpp).

#include "store_backend.h"

namespace zc {

inline constexpr char kPgStoreModule[] = "zorbel-pgstore.so";

// Opens the store a PostgreSQL URI names, as PgStoreBackend::open does: the
// store (a new object, owned by the caller), or nullptr with error set and
// canPass telling whether the reason can pass.
inline constexpr char kPgStoreOpen[] = "zc_open_pg_store";
using PgStoreOpen = StoreBackend* (*)(const QString& uri, const QString& scratchFolder,
                                      QString& error, bool& canPass);

// Sets refusal to why a PostgreSQL URI is refused before anything is opened,
// as postgres_uri_refusal says; empty when it may be used.
inline constexpr char kPgStoreRefusal[] = "zc_pg_store_refusal";
using PgStoreRefusal = void (*)(const QString& uri, QString& refusal);

} // namespace zc
