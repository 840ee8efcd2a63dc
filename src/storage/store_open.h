#pragma once

#include "pg_store_module.h"
#include "store_backend.h"

#include <QString>

#include <memory>

namespace zc {

struct OpenedStore {
    std::unique_ptr<StoreBackend> store; // null when error is set
    QString error;
    // With error: the store cannot be used now for a reason that can pass
    // (see SqliteStoreBackend::Opened and PgStoreBackend::Opened).
    bool canPass = false;
};

// Opens the store a name from the command line or the environment stands
// for: a PostgreSQL connection URI (postgresql://... or postgres://...),
// refused when it carries a password, or else a store file. seat names the
// seat whose local folder keeps the scratch files of a store on a server.
// A store on a server is opened by the PostgreSQL store module, pgModule
// (another file only in tests), loaded then; one that cannot be loaded is
// a refusal that does not pass.
OpenedStore open_store(const QString& name, const QString& seat,
                       const char* pgModule = kPgStoreModule);

// Whether the name is a store on a server (a PostgreSQL connection URI)
// rather than a file.
bool is_server_store(const QString& name);
// Why open_store refuses the name before it opens anything (a URI that
// cannot be read or carries a password, or the module that would read it
// cannot be loaded); empty when it does not.
QString store_name_refusal(const QString& name, const char* pgModule = kPgStoreModule);

// The local folder of a seat's side files (its lock file, the scratch file
// of a deletion) when its store is on a server: $XDG_RUNTIME_DIR/
// zorbel-control/SEAT, or the state folder's zorbel-control/SEAT where the
// runtime folder is not set; SEAT percent-encoded, "/" and "." included.
QString seat_folder(const QString& seat);

// The lock file that keeps a second program off the store: beside a store
// file, or in the seat's folder for a store on a server (where every seat
// of the room runs one program).
QString store_lock_path(const QString& name, const QString& seat);

} // namespace zc

namespace zc {

struct CopyOutcome {
    bool ok = false;
    QString summary; // one line: what was copied, or why nothing was
};

// Copies every key and value of the store source into the store target
// (each a file or a URI, as open_store takes them), types kept, in one
// transaction on the target. A missing source file, or a target that holds
// keys already, is refused, and the target is left as it was.
CopyOutcome copy_store(const QString& source, const QString& target, const QString& seat);

} // namespace zc
