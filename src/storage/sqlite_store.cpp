#include "sqlite_store.h"

#include "logging/logging.h"
#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace zc {

namespace {

constexpr int kBusyTimeoutMs = 2000;

const char* const kSchema = "CREATE TABLE keys (path TEXT NOT NULL PRIMARY KEY COLLATE NOCASE);"
                            "CREATE TABLE vals (path TEXT NOT NULL COLLATE NOCASE,"
                            " name TEXT NOT NULL COLLATE NOCASE,"
                            " type INTEGER NOT NULL,"
                            " data BLOB NOT NULL,"
                            " PRIMARY KEY (path, name));";
// The accounts' versions (versions.h), beside the two tables of keys and
// values; a store made before it had them gets the table when it is opened.
const char* const kVersionsSchema = "CREATE TABLE versions (account INTEGER PRIMARY KEY,"
                                    " version INTEGER NOT NULL,"
                                    " seat TEXT NOT NULL);";

QString errnoText(int err) {
    return QString::fromLocal8Bit(std::strerror(err));
}

// Creates every missing folder of dir with mode 0700. canPass, when given,
// is set when a folder that may exist could not be looked at (no right to
// enter its parent, an I/O error).
bool makeFolders(const QString& dir, QString* why, bool* canPass = nullptr) {
    const QString clean = QDir::cleanPath(QDir(dir).absolutePath());
    const QStringList parts = clean.split(u'/', Qt::SkipEmptyParts);
    QString at;
    for (const QString& part : parts) {
        at += u'/' + part;
        const QByteArray native = QFile::encodeName(at);
        struct stat st {};
        if (::stat(native.constData(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) {
                *why = u"%1 is not a folder"_s.arg(at);
                return false;
            }
            continue;
        }
        if (errno != ENOENT) {
            *why = u"cannot reach the folder %1: %2"_s.arg(at, errnoText(errno));
            if (canPass)
                *canPass = true;
            return false;
        }
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
            *why = u"cannot create the folder %1: %2"_s.arg(at, errnoText(errno));
            return false;
        }
    }
    return true;
}

// The folder itself or the nearest one above it that exists: where creating
// it would begin. Empty when something other than a folder is in the way.
QString nearestFolder(const QString& dir) {
    QFileInfo at(QDir::cleanPath(QDir(dir).absolutePath()));
    while (!at.exists() && !at.isRoot())
        at.setFile(at.path());
    return at.isDir() ? at.filePath() : QString();
}

class Statement {
public:
    Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    sqlite3_stmt* get() const { return stmt_; }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

// Binds a text as UTF-8 for the duration of one statement run.
void bindText(sqlite3_stmt* stmt, int index, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    sqlite3_bind_text(stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

struct Reset {
    sqlite3_stmt* stmt;
    ~Reset() {
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
    }
};

QString sqliteReason(sqlite3* db, int rc) {
    switch (rc) {
    case SQLITE_NOTADB:
        return u"the file is not a SQLite database"_s;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return u"the file is locked by another program"_s;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_CANTOPEN:
        return u"the file cannot be written (%1)"_s.arg(QString::fromUtf8(sqlite3_errmsg(db)));
    default:
        return QString::fromUtf8(sqlite3_errmsg(db));
    }
}

// Checks the tables of an existing store. Empty when they are ours (or there
// are none yet); otherwise the reason the file is refused. versioned: the
// table of versions is there too.
QString checkTables(sqlite3* db, bool* empty, bool* versioned, int* rc) {
    Statement tables(db, "SELECT name FROM sqlite_master WHERE type = 'table'");
    if (!tables.get()) {
        *rc = sqlite3_errcode(db);
        return sqliteReason(db, *rc);
    }
    std::set<QString> names;
    while ((*rc = sqlite3_step(tables.get())) == SQLITE_ROW)
        names.insert(
            QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(tables.get(), 0))));
    if (*rc != SQLITE_DONE)
        return sqliteReason(db, *rc);
    *rc = SQLITE_OK;
    *empty = names.empty();
    if (names.empty())
        return {};
    *versioned = names.erase(u"versions"_s) > 0;
    const std::set<QString> ours{u"keys"_s, u"vals"_s};
    if (names != ours) {
        if (*versioned)
            names.insert(u"versions"_s);
        QStringList listed(names.begin(), names.end());
        return u"the database holds other tables than a settings store (%1)"_s.arg(
            listed.join(u", "));
    }
    auto columns = [db](const char* sql) {
        QStringList out;
        Statement info(db, sql);
        while (info.get() && sqlite3_step(info.get()) == SQLITE_ROW)
            out << QString::fromUtf8(
                       reinterpret_cast<const char*>(sqlite3_column_text(info.get(), 1)))
                       .toLower();
        return out;
    };
    if (columns("PRAGMA table_info(keys)") != QStringList{u"path"_s} ||
        columns("PRAGMA table_info(vals)") !=
            QStringList{u"path"_s, u"name"_s, u"type"_s, u"data"_s} ||
        (*versioned && columns("PRAGMA table_info(versions)") !=
                           QStringList{u"account"_s, u"version"_s, u"seat"_s}))
        return u"its tables keys and vals do not have the columns of a settings store"_s;
    return {};
}

// Makes the store and its journal files private before SQLite opens any of
// them: SQLite gives a new WAL and shared-memory file the store's own mode,
// so a store left readable by others would hand its changes (password
// records among them) to every user through its WAL. restore() puts the
// modes back, for a file that is then refused.
class PrivateFiles {
public:
    explicit PrivateFiles(const QByteArray& store) {
        for (const char* suffix : {"", "-wal", "-shm"}) {
            const QByteArray path = store + suffix;
            struct stat st {};
            if (::lstat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode) ||
                (st.st_mode & 077) == 0)
                continue;
            if (::chmod(path.constData(), 0600) == 0)
                changed_.push_back({path, st.st_mode & 07777});
            else
                qCWarning(lcProgram,
                          "warning: other users can read %s (mode %04o), and it cannot be made "
                          "private: %s",
                          path.constData(), unsigned(st.st_mode & 07777), std::strerror(errno));
        }
    }
    void restore() {
        for (const auto& [path, mode] : changed_)
            ::chmod(path.constData(), mode);
        changed_.clear();
    }

private:
    std::vector<std::pair<QByteArray, mode_t>> changed_;
};

// One line on stderr when other users can list, enter or change the store's
// folder. The store and its side files are kept 0600 whatever the folder's
// mode, so this is a warning, not a refusal: a store named with --store often
// lies in a folder that others may read (a home folder), and refusing it
// would leave the seat unlocked.
void warnAboutFolder(const QString& folder) {
    struct stat st {};
    const QByteArray native = QFile::encodeName(folder);
    if (::stat(native.constData(), &st) != 0 || (st.st_mode & 077) == 0)
        return;
    qCWarning(lcProgram,
              "warning: other users can read or enter the store's folder %s (mode %04o); the "
              "store and its side files are kept private (0600), but make the folder private "
              "too: chmod 700 %s",
              native.constData(), unsigned(st.st_mode & 07777), native.constData());
}

} // namespace

SqliteStoreBackend::Opened SqliteStoreBackend::open(const QString& path) {
    Opened out;
    const QString absolute = QFileInfo(path).absoluteFilePath();
    // canPass: the store is there (or may be) and cannot be used now for a
    // reason that can go away.
    auto fail = [&](const QString& reason, bool canPass = false) {
        out.error = u"Cannot open the store %1: %2"_s.arg(absolute, reason);
        out.canPass = canPass;
        return std::move(out);
    };

    QString why;
    const QString folder = QFileInfo(absolute).absolutePath();
    bool unreachable = false;
    if (!makeFolders(folder, &why, &unreachable))
        return fail(why, unreachable);

    const QByteArray native = QFile::encodeName(absolute);
    bool created = false;
    struct stat st {};
    if (::stat(native.constData(), &st) != 0) {
        if (errno != ENOENT)
            return fail(errnoText(errno), true);
        const int fd =
            ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return fail(u"cannot create the file: %1"_s.arg(errnoText(errno)));
        ::close(fd);
        created = true;
    } else {
        if (!S_ISREG(st.st_mode))
            return fail(u"it is not a regular file"_s);
        // No descriptor of our own on the file: closing one would drop every
        // SQLite lock this process holds on it. SQLite itself tells a file
        // that is not a database (checkTables below).
        if (::access(native.constData(), R_OK | W_OK) != 0)
            return fail(u"the file cannot be read and written: %1"_s.arg(errnoText(errno)), true);
    }
    PrivateFiles tightened(native);
    // Leaves a refused file as it was: a file this call made goes again.
    auto removeCreated = [&] {
        tightened.restore();
        if (created)
            ::unlink(native.constData());
    };
    // Whether a failure with this SQLite result can pass: everything but a
    // file that is no database, on a store that existed before.
    auto passing = [&](int rc) { return !created && rc != SQLITE_NOTADB; };

    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(native.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                             nullptr);
    if (rc != SQLITE_OK) {
        const QString reason = db ? sqliteReason(db, rc) : u"out of memory"_s;
        sqlite3_close(db);
        removeCreated();
        return fail(reason, passing(rc));
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    if (sqlite3_db_readonly(db, "main") == 1) {
        sqlite3_close(db);
        removeCreated();
        return fail(u"the file cannot be written"_s, !created);
    }

    bool empty = false;
    bool versioned = false;
    const QString refused = checkTables(db, &empty, &versioned, &rc);
    if (!refused.isEmpty()) {
        sqlite3_close(db);
        removeCreated();
        // Other tables or columns (rc is OK then) are no store of ours.
        return fail(refused, rc != SQLITE_OK && passing(rc));
    }

    std::unique_ptr<SqliteStoreBackend> store(new SqliteStoreBackend(db, absolute));
    // Nothing has been written so far; from here on the file becomes ours.
    auto pragma = [db](const char* sql, QString* result) {
        Statement s(db, sql);
        const int step = s.get() ? sqlite3_step(s.get()) : sqlite3_errcode(db);
        if (step == SQLITE_ROW && result)
            *result =
                QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0)));
        return step == SQLITE_ROW || step == SQLITE_DONE ? SQLITE_OK : step;
    };
    QString mode;
    rc = pragma("PRAGMA journal_mode=WAL", &mode);
    if (rc != SQLITE_OK || mode.compare(u"wal"_s, Qt::CaseInsensitive) != 0) {
        const QString reason =
            rc != SQLITE_OK ? sqliteReason(db, rc) : u"the file cannot be switched to WAL mode"_s;
        store.reset();
        removeCreated();
        return fail(reason, passing(rc));
    }
    pragma("PRAGMA synchronous=FULL", nullptr);
    // SQLite's own page cache (2 MB) and no memory map: the lists that show
    // every account read them in one pass over the table, page by page, so a
    // larger cache or a map of the file would only keep the whole store in
    // memory (100 MB at 20,000 accounts) for nothing.

    // Take the write lock once, so that a store another program holds is
    // refused now rather than failing later.
    rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK && empty)
        rc = sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK && !versioned)
        rc = sqlite3_exec(db, kVersionsSchema, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        const QString reason = sqliteReason(db, rc);
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        store.reset();
        removeCreated();
        return fail(reason, passing(rc));
    }
    rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK || !store->prepare()) {
        const int code = rc != SQLITE_OK ? rc : sqlite3_errcode(db);
        const QString reason = sqliteReason(db, code);
        store.reset();
        removeCreated();
        return fail(reason, passing(code));
    }
    warnAboutFolder(folder);
    out.store = std::move(store);
    return out;
}

SqliteStoreBackend::SqliteStoreBackend(sqlite3* db, QString path)
    : db_(db)
    , path_(std::move(path)) {}

SqliteStoreBackend::~SqliteStoreBackend() {
    while (depth_ > 0)
        rollback();
    for (sqlite3_stmt* s : {read_, readKey_, write_, writeUnder_, writeKey_, makeKey_, keyExists_,
                            highestSubkey_, version_, claim_, claimNew_, advance_})
        sqlite3_finalize(s);
    sqlite3_close(db_);
}

bool SqliteStoreBackend::prepare() {
    auto make = [this](const char* sql, sqlite3_stmt** out) {
        return sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, out, nullptr) ==
               SQLITE_OK;
    };
    return make("SELECT data FROM vals WHERE path = ?1 AND name = ?2", &read_) &&
           make("SELECT name, data FROM vals WHERE path = ?1", &readKey_) &&
           make("INSERT INTO vals (path, name, type, data)"
                " SELECT ?1, ?2, 1, ?3 WHERE EXISTS (SELECT 1 FROM keys WHERE path = ?1)"
                " ON CONFLICT (path, name) DO UPDATE SET type = 1, data = excluded.data",
                &write_) &&
           make("INSERT INTO vals (path, name, type, data) VALUES (?1, ?2, 1, ?3)"
                " ON CONFLICT (path, name) DO UPDATE SET type = 1, data = excluded.data",
                &writeUnder_) &&
           make("INSERT OR IGNORE INTO keys (path) VALUES (?1)", &makeKey_) &&
           make("SELECT 1 FROM keys WHERE path = ?1", &keyExists_) &&
           // Every path below ?1 lies between ?1 + "\" and ?1 + "]" in the
           // table's order, so the range is read from its index. A name
           // counts when it is the text of its own number: plain digits
           // without a leading zero. The whole path is compared, as SQLite's
           // text functions stop at a NUL.
           make("SELECT max(n) FROM ("
                " SELECT path, CAST(substr(path, length(?1) + 2) AS INTEGER) AS n FROM keys"
                "  WHERE path > ?1 || '\\' AND path < ?1 || ']')"
                " WHERE n > 0 AND path = (?1 || '\\' || n) COLLATE NOCASE",
                &highestSubkey_) &&
           make("SELECT version, seat FROM versions WHERE account = ?1", &version_) &&
           make("UPDATE versions SET version = version + 1, seat = ?3"
                " WHERE account = ?1 AND version = ?2 RETURNING version",
                &claim_) &&
           // An account without a row is at version 0.
           make("INSERT INTO versions (account, version, seat) VALUES (?1, 1, ?2)"
                " ON CONFLICT (account) DO NOTHING RETURNING version",
                &claimNew_) &&
           make("WITH RECURSIVE a (n) AS (SELECT ?1 WHERE ?1 <= ?2"
                "  UNION ALL SELECT n + 1 FROM a WHERE n < ?2)"
                " INSERT INTO versions (account, version, seat) SELECT n, 1, ?3 FROM a WHERE true"
                " ON CONFLICT (account) DO UPDATE SET version = version + 1, seat = excluded.seat",
                &advance_);
}

void SqliteStoreBackend::report(const char* what) const {
    failed_ = true;
    qCWarning(lcProgram, "store %s: %s failed: %s", qUtf8Printable(path_), what,
              sqlite3_errmsg(db_));
}

bool SqliteStoreBackend::exec(const char* sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK)
        return true;
    report(sql);
    return false;
}

std::optional<QByteArray> SqliteStoreBackend::read(const QString& keyPath, const QString& name) {
    // The texts are bound without a copy; they outlive the statement's run.
    const QByteArray path = keyPath.toUtf8();
    const QByteArray value = name.toUtf8();
    Reset reset{read_};
    sqlite3_bind_text(read_, 1, path.constData(), int(path.size()), SQLITE_STATIC);
    sqlite3_bind_text(read_, 2, value.constData(), int(value.size()), SQLITE_STATIC);
    const int rc = sqlite3_step(read_);
    if (rc != SQLITE_ROW) {
        if (rc != SQLITE_DONE)
            report("read");
        return std::nullopt;
    }
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(read_, 0));
    const int size = sqlite3_column_bytes(read_, 0);
    return QByteArray(bytes ? bytes : "", size);
}

namespace {

// The bytes of a column, valid until the statement steps on.
QByteArrayView columnView(sqlite3_stmt* stmt, int column) {
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt, column));
    return QByteArrayView(bytes ? bytes : "", sqlite3_column_bytes(stmt, column));
}

QByteArray columnBytes(sqlite3_stmt* stmt, int column) {
    return columnView(stmt, column).toByteArray();
}

// The text of UTF-8 bytes, or nothing when they are no valid UTF-8: no
// QString given to read() turns into such bytes.
std::optional<QString> exactText(QByteArrayView utf8) {
    if (!utf8.isValidUtf8())
        return std::nullopt;
    return QString::fromUtf8(utf8);
}

// Whether a and b are equal as SQLite's NOCASE compares them: ASCII letters
// without regard to case, every other byte (a NUL too) as it is.
bool sameWithoutCase(QByteArrayView a, QByteArrayView b) {
    if (a.size() != b.size())
        return false;
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c; };
    for (qsizetype i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

} // namespace

QList<StoreBackend::Stored> SqliteStoreBackend::readKey(const QString& keyPath) {
    const QByteArray path = keyPath.toUtf8();
    Reset reset{readKey_};
    sqlite3_bind_text(readKey_, 1, path.constData(), int(path.size()), SQLITE_STATIC);
    QList<Stored> out;
    int rc;
    while ((rc = sqlite3_step(readKey_)) == SQLITE_ROW)
        if (std::optional<QString> name = exactText(columnView(readKey_, 0)))
            out.append({QString(), *name, columnBytes(readKey_, 1)});
    if (rc != SQLITE_DONE) {
        report("read");
        return {};
    }
    return out;
}

QList<StoreBackend::Stored> SqliteStoreBackend::readBelow(const QString& keyPath,
                                                          const QStringList& names) {
    if (names.isEmpty())
        return {};
    // One pass over the table, which holds little but the accounts: walking
    // the index of (path, name) over the range below the key and fetching
    // each row from there took twice as long. The path is compared here,
    // as the store compares it: ASCII letters without regard to case.
    QByteArray sql = "SELECT path, name, data FROM vals WHERE name IN (?";
    for (qsizetype i = 1; i < names.size(); ++i)
        sql += ", ?";
    sql += ')';
    Statement query(db_, sql.constData());
    if (!query.get()) {
        report("read");
        return {};
    }
    for (int i = 0; i < int(names.size()); ++i)
        bindText(query.get(), i + 1, names[i]);
    const QByteArray prefix = keyPath.toUtf8() + '\\';
    // The rows of one key mostly come one after another, and their names are
    // mostly spelt as asked: both texts are shared rather than made anew for
    // every row. So are the bytes of a value that holds what the last one of
    // its name held (a flag, a count, a date).
    QList<QByteArray> asked;
    for (const QString& name : names)
        asked << name.toUtf8();
    QList<QByteArray> lastData(asked.size());
    QByteArray lastPath;
    std::optional<QString> key;
    QList<Stored> out;
    int rc;
    while ((rc = sqlite3_step(query.get())) == SQLITE_ROW) {
        const QByteArrayView path = columnView(query.get(), 0);
        if (path != lastPath) {
            lastPath = path.toByteArray();
            key.reset();
            if (path.size() <= prefix.size() || !sameWithoutCase(path.first(prefix.size()), prefix))
                continue;
            const QByteArrayView last = path.sliced(prefix.size());
            if (last.contains('\\'))
                continue;
            key = exactText(last);
        }
        if (!key)
            continue;
        const QByteArrayView stored = columnView(query.get(), 1);
        const qsizetype spelt = asked.indexOf(stored);
        if (spelt < 0) {
            if (std::optional<QString> name = exactText(stored))
                out.append({*key, *name, columnBytes(query.get(), 2)});
            continue;
        }
        const QByteArrayView data = columnView(query.get(), 2);
        if (data != lastData[spelt] || lastData[spelt].isNull())
            lastData[spelt] = data.toByteArray();
        out.append({*key, names[spelt], lastData[spelt]});
    }
    if (rc != SQLITE_DONE) {
        report("read");
        return {};
    }
    return out;
}

bool SqliteStoreBackend::write(const QString& keyPath, const QString& name,
                               const QByteArray& data) {
    // Writes in a transaction mostly come key by key: the key's existence
    // is looked up at its first write only.
    const bool known = depth_ > 0 && !written_key_.isEmpty() && keyPath == written_key_;
    sqlite3_stmt* const write = known ? writeUnder_ : write_;
    Reset reset{write};
    bindText(write, 1, keyPath);
    bindText(write, 2, name);
    sqlite3_bind_blob(write, 3, data.constData(), int(data.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(write) != SQLITE_DONE) {
        report("write");
        return false;
    }
    const bool written = sqlite3_changes(db_) == 1;
    if (written && depth_ > 0)
        written_key_ = keyPath;
    return written;
}

bool SqliteStoreBackend::writeKeys(const QList<KeyValues>& keys) {
    // No savepoint inside the caller's transaction: SQLite would copy every
    // page the writes touch (for a deletion, most of the table) into its
    // sub-journal, an eighth of a deletion's time. Every key is looked up
    // before the first write instead, so that a missing one stores nothing.
    const bool own = depth_ == 0;
    if (own && !begin())
        return false;
    bool ok = true;
    for (qsizetype i = 0; ok && i < keys.size(); ++i) {
        const QString& keyPath = keys[i].keyPath;
        const bool known = i > 0 ? keyPath == keys[i - 1].keyPath
                                 : !written_key_.isEmpty() && keyPath == written_key_;
        ok = known || keyExists(keyPath);
    }
    for (qsizetype i = 0; ok && i < keys.size(); ++i)
        ok = writeKey(keys[i].keyPath, keys[i].values);
    if (own) {
        if (ok)
            return commit();
        rollback();
    }
    return ok;
}

// One key's values, the key known to exist, in the open transaction.
bool SqliteStoreBackend::writeKey(const QString& keyPath, const QList<Named>& values) {
    // One statement for all of them, the path bound once. Past a few
    // hundred values (far more than any key here holds) the statement would
    // outgrow SQLite's parameters: they go one by one then.
    constexpr qsizetype kMostRows = 500;
    if (values.size() > kMostRows) {
        for (const Named& v : values)
            if (!write(keyPath, v.name, v.data))
                return false;
        return true;
    }
    if (values.isEmpty())
        return true;
    if (values.size() != writeKeyRows_) {
        sqlite3_finalize(writeKey_);
        writeKey_ = nullptr;
        writeKeyRows_ = 0;
        // A name given twice meets its own earlier row and updates it.
        QByteArray sql = "INSERT INTO vals (path, name, type, data) VALUES ";
        for (qsizetype i = 0; i < values.size(); ++i)
            sql += (i ? ", (?1, ?" : "(?1, ?") + QByteArray::number(2 * i + 2) + ", 1, ?" +
                   QByteArray::number(2 * i + 3) + ')';
        sql += " ON CONFLICT (path, name) DO UPDATE SET type = 1, data = excluded.data";
        if (sqlite3_prepare_v3(db_, sql.constData(), int(sql.size()), SQLITE_PREPARE_PERSISTENT,
                               &writeKey_, nullptr) != SQLITE_OK) {
            report("write");
            return false;
        }
        writeKeyRows_ = values.size();
    }
    // The texts are bound without a copy; they outlive the statement's run.
    const QByteArray path = keyPath.toUtf8();
    QList<QByteArray> names;
    names.reserve(values.size());
    Reset reset{writeKey_};
    sqlite3_bind_text(writeKey_, 1, path.constData(), int(path.size()), SQLITE_STATIC);
    for (qsizetype i = 0; i < values.size(); ++i) {
        names.append(values[i].name.toUtf8());
        sqlite3_bind_text(writeKey_, int(2 * i + 2), names[i].constData(), int(names[i].size()),
                          SQLITE_STATIC);
        const QByteArray& data = values[i].data;
        sqlite3_bind_blob(writeKey_, int(2 * i + 3), data.constData(), int(data.size()),
                          SQLITE_STATIC);
    }
    if (sqlite3_step(writeKey_) != SQLITE_DONE) {
        report("write");
        return false;
    }
    written_key_ = keyPath;
    return true;
}

bool SqliteStoreBackend::makeKey(const QString& keyPath) {
    const QStringList parts = keyPath.split(u'\\', Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return false;
    const bool own = depth_ == 0;
    if (own && !begin())
        return false;
    QString level;
    bool ok = true;
    for (const QString& part : parts) {
        level = level.isEmpty() ? part : level + u'\\' + part;
        Reset reset{makeKey_};
        bindText(makeKey_, 1, level);
        if (sqlite3_step(makeKey_) != SQLITE_DONE) {
            report("key creation");
            ok = false;
            break;
        }
    }
    if (own) {
        if (ok)
            return commit();
        rollback();
    }
    return ok;
}

bool SqliteStoreBackend::keyExists(const QString& keyPath) {
    Reset reset{keyExists_};
    bindText(keyExists_, 1, keyPath);
    return sqlite3_step(keyExists_) == SQLITE_ROW;
}

qint64 SqliteStoreBackend::highestSubkey(const QString& keyPath) {
    Reset reset{highestSubkey_};
    bindText(highestSubkey_, 1, keyPath);
    const int rc = sqlite3_step(highestSubkey_);
    if (rc != SQLITE_ROW) {
        report("subkey query");
        return 0;
    }
    return sqlite3_column_int64(highestSubkey_, 0);
}

bool SqliteStoreBackend::begin() {
    if (depth_ == 0)
        failed_ = false;
    const bool ok = depth_ == 0 ? exec("BEGIN IMMEDIATE")
                                : exec(QByteArray("SAVEPOINT s" + QByteArray::number(depth_)));
    if (ok)
        ++depth_;
    return ok;
}

bool SqliteStoreBackend::commit() {
    if (depth_ == 0)
        return false;
    --depth_;
    if (depth_ > 0)
        return exec(QByteArray("RELEASE s" + QByteArray::number(depth_)));
    written_key_.clear();
    if (exec("COMMIT"))
        return true;
    // A failed COMMIT may leave the transaction open; never keep it half done.
    if (!sqlite3_get_autocommit(db_))
        exec("ROLLBACK");
    return false;
}

void SqliteStoreBackend::rollback() {
    if (depth_ == 0)
        return;
    written_key_.clear();
    --depth_;
    if (depth_ > 0) {
        const QByteArray name = "s" + QByteArray::number(depth_);
        exec(QByteArray("ROLLBACK TO " + name));
        exec(QByteArray("RELEASE " + name));
        return;
    }
    if (!sqlite3_get_autocommit(db_))
        exec("ROLLBACK");
}

QString SqliteStoreBackend::pragma(const char* name) const {
    const QByteArray sql = QByteArray("PRAGMA ") + name;
    Statement s(db_, sql.constData());
    if (!s.get() || sqlite3_step(s.get()) != SQLITE_ROW)
        return {};
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0)));
}

std::optional<StoreContents> SqliteStoreBackend::contents() {
    StoreContents out;
    auto text = [](sqlite3_stmt* s, int col) {
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, col)),
                                 sqlite3_column_bytes(s, col));
    };
    Statement keys(db_, "SELECT path FROM keys ORDER BY path");
    int rc = SQLITE_ERROR;
    while (keys.get() && (rc = sqlite3_step(keys.get())) == SQLITE_ROW)
        out.keys << text(keys.get(), 0);
    if (rc != SQLITE_DONE) {
        report("reading the keys");
        return std::nullopt;
    }
    Statement vals(db_, "SELECT path, name, type, data FROM vals ORDER BY path, name");
    rc = SQLITE_ERROR;
    while (vals.get() && (rc = sqlite3_step(vals.get())) == SQLITE_ROW) {
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(vals.get(), 3));
        out.values.push_back({text(vals.get(), 0), text(vals.get(), 1),
                              sqlite3_column_int(vals.get(), 2),
                              QByteArray(bytes ? bytes : "", sqlite3_column_bytes(vals.get(), 3))});
    }
    if (rc != SQLITE_DONE) {
        report("reading the values");
        return std::nullopt;
    }
    Statement versions(db_, "SELECT account, version, seat FROM versions ORDER BY account");
    rc = SQLITE_ERROR;
    while (versions.get() && (rc = sqlite3_step(versions.get())) == SQLITE_ROW)
        out.versions.push_back({sqlite3_column_int64(versions.get(), 0),
                                sqlite3_column_int64(versions.get(), 1), text(versions.get(), 2)});
    if (rc != SQLITE_DONE) {
        report("reading the versions");
        return std::nullopt;
    }
    return out;
}

bool SqliteStoreBackend::add(const StoreContents& contents) {
    Statement key(db_, "INSERT INTO keys (path) VALUES (?1)");
    Statement value(db_, "INSERT INTO vals (path, name, type, data) VALUES (?1, ?2, ?3, ?4)");
    if (!key.get() || !value.get()) {
        report("adding to the store");
        return false;
    }
    for (const QString& path : contents.keys) {
        Reset reset{key.get()};
        bindText(key.get(), 1, path);
        if (sqlite3_step(key.get()) != SQLITE_DONE) {
            report("adding a key");
            return false;
        }
    }
    for (const StoreContents::Value& v : contents.values) {
        Reset reset{value.get()};
        bindText(value.get(), 1, v.keyPath);
        bindText(value.get(), 2, v.name);
        sqlite3_bind_int(value.get(), 3, v.type);
        sqlite3_bind_blob(value.get(), 4, v.data.constData(), int(v.data.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(value.get()) != SQLITE_DONE) {
            report("adding a value");
            return false;
        }
    }
    Statement version(db_, "INSERT INTO versions (account, version, seat) VALUES (?1, ?2, ?3)");
    for (const StoreContents::AccountVersion& v : contents.versions) {
        Reset reset{version.get()};
        sqlite3_bind_int64(version.get(), 1, v.account);
        sqlite3_bind_int64(version.get(), 2, v.version);
        bindText(version.get(), 3, v.seat);
        if (!version.get() || sqlite3_step(version.get()) != SQLITE_DONE) {
            report("adding a version");
            return false;
        }
    }
    return true;
}

std::optional<Versions::Version> SqliteStoreBackend::version(qint64 account) {
    Reset reset{version_};
    sqlite3_bind_int64(version_, 1, account);
    const int rc = sqlite3_step(version_);
    if (rc == SQLITE_DONE)
        return Version{};
    if (rc != SQLITE_ROW) {
        report("reading a version");
        return std::nullopt;
    }
    return Version{sqlite3_column_int64(version_, 0),
                   QString::fromUtf8(columnView(version_, 1).toByteArray())};
}

std::optional<QList<qint64>> SqliteStoreBackend::numbers(qint64 from, qint64 to) {
    QList<qint64> out(qMax<qint64>(to - from + 1, 0), 0);
    Statement rows(db_, "SELECT account, version FROM versions WHERE account BETWEEN ?1 AND ?2");
    if (!rows.get()) {
        report("reading the versions");
        return std::nullopt;
    }
    sqlite3_bind_int64(rows.get(), 1, from);
    sqlite3_bind_int64(rows.get(), 2, to);
    int rc;
    while ((rc = sqlite3_step(rows.get())) == SQLITE_ROW)
        out[sqlite3_column_int64(rows.get(), 0) - from] = sqlite3_column_int64(rows.get(), 1);
    if (rc != SQLITE_DONE) {
        report("reading the versions");
        return std::nullopt;
    }
    return out;
}

Versions::Claim SqliteStoreBackend::claim(qint64 account, qint64 expected, const QString& seat) {
    // Counted up where it stands at expected, or made at version 1 from 0.
    sqlite3_stmt* const claim = expected == 0 ? claimNew_ : claim_;
    {
        Reset reset{claim};
        sqlite3_bind_int64(claim, 1, account);
        if (expected == 0) {
            bindText(claim, 2, seat);
        } else {
            sqlite3_bind_int64(claim, 2, expected);
            bindText(claim, 3, seat);
        }
        const int rc = sqlite3_step(claim);
        if (rc == SQLITE_ROW)
            return {Claim::Claimed, {sqlite3_column_int64(claim, 0), seat}};
        if (rc != SQLITE_DONE) {
            report("claiming a version");
            return {};
        }
    }
    const std::optional<Version> standing = version(account);
    if (!standing)
        return {};
    return {Claim::Changed, *standing};
}

bool SqliteStoreBackend::advance(qint64 from, qint64 to, const QString& seat) {
    Reset reset{advance_};
    sqlite3_bind_int64(advance_, 1, from);
    sqlite3_bind_int64(advance_, 2, to);
    bindText(advance_, 3, seat);
    if (sqlite3_step(advance_) != SQLITE_DONE) {
        report("counting versions up");
        return false;
    }
    return true;
}

QString default_store_path(StoreFolder folder, const QString& system) {
    const auto writable = [](const QString& dir) {
        return ::access(QFile::encodeName(dir).constData(), W_OK | X_OK) == 0;
    };
    bool usable = false;
    if (QFileInfo(system).isDir()) {
        usable = writable(system);
    } else if (folder == StoreFolder::Create) {
        QString why;
        usable = makeFolders(system, &why) && writable(system);
    } else {
        const QString start = nearestFolder(system);
        usable = !start.isEmpty() && writable(start);
    }
    if (usable)
        return system + u"/store.db"_s;
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || !QDir::isAbsolutePath(state))
        state = QDir::homePath() + u"/.local/state"_s;
    return state + u"/zorbel-control/store.db"_s;
}

void SqliteStoreBackend::releaseMemory() {
    if (db_)
        sqlite3_db_release_memory(db_);
}

} // namespace zc
