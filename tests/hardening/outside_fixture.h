#pragma once

// What another program can do to the store and the files around it, and how
// to see whether the accounts survived it.

#include "logging/logging.h"
#include "support/test_store.h"

#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <QTemporaryFile>

#include <sqlite3.h>

#include <cstdio>
#include <unistd.h>

namespace zc::test {

// The store seen through a connection of its own, as another program sees
// it: rows written with SQL, and every row read back for comparison.
class OtherProgram {
public:
    explicit OtherProgram(const QString& storePath) {
        sqlite3_open_v2(QFile::encodeName(storePath).constData(), &db_, SQLITE_OPEN_READWRITE,
                        nullptr);
        sqlite3_busy_timeout(db_, 2000);
    }
    ~OtherProgram() { sqlite3_close(db_); }
    OtherProgram(const OtherProgram&) = delete;
    OtherProgram& operator=(const OtherProgram&) = delete;

    enum Storage { Blob, Text, Integer, Real };

    // Writes one row of vals with the data as given, for a key path below
    // the root (a key row is not made).
    bool putValue(const QString& keyPath, const QString& name, Storage storage,
                  const QByteArray& data, qint64 type = 1) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db_,
                           "INSERT OR REPLACE INTO vals (path, name, type, data)"
                           " VALUES (?1, ?2, ?3, ?4)",
                           -1, &s, nullptr);
        const QByteArray path = full(keyPath);
        const QByteArray value = name.toUtf8();
        sqlite3_bind_text(s, 1, path.constData(), int(path.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 2, value.constData(), int(value.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(s, 3, type);
        switch (storage) {
        case Blob:
            sqlite3_bind_blob(s, 4, data.constData(), int(data.size()), SQLITE_TRANSIENT);
            break;
        case Text:
            sqlite3_bind_text(s, 4, data.constData(), int(data.size()), SQLITE_TRANSIENT);
            break;
        case Integer:
            sqlite3_bind_int64(s, 4, data.toLongLong());
            break;
        case Real:
            sqlite3_bind_double(s, 4, data.toDouble());
            break;
        }
        const bool ok = sqlite3_step(s) == SQLITE_DONE;
        sqlite3_finalize(s);
        return ok;
    }
    // Adds a key row for a full path (the root's name included), and no
    // other level.
    bool putKey(const QByteArray& fullPath) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db_, "INSERT OR IGNORE INTO keys (path) VALUES (?1)", -1, &s, nullptr);
        sqlite3_bind_text(s, 1, fullPath.constData(), int(fullPath.size()), SQLITE_TRANSIENT);
        const bool ok = sqlite3_step(s) == SQLITE_DONE;
        sqlite3_finalize(s);
        return ok;
    }
    // Every row of both tables, one text each, in a fixed order.
    QStringList rows() const {
        QStringList out;
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(
            db_,
            "SELECT 'key ' || hex(path) FROM keys UNION ALL"
            " SELECT 'val ' || hex(path) || ' ' || hex(name) || ' ' || type || ' ' ||"
            " typeof(data) || ' ' || hex(data) FROM vals ORDER BY 1",
            -1, &s, nullptr);
        while (sqlite3_step(s) == SQLITE_ROW)
            out << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
        sqlite3_finalize(s);
        return out;
    }

    static QByteArray full(const QString& keyPath) {
        return QByteArrayLiteral("HKEY_LOCAL_MACHINE\\") + keyPath.toUtf8();
    }

private:
    sqlite3* db_ = nullptr;
};

// What the program writes to stderr while the object lives, in the form
// the program's main gives its lines.
class StderrCapture {
public:
    StderrCapture() {
        zc::start_logging(zc::LogAs::Control);
        std::fflush(stderr);
        file_.open();
        saved_ = ::dup(STDERR_FILENO);
        ::dup2(int(file_.handle()), STDERR_FILENO);
    }
    ~StderrCapture() { restore(); }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // The lines written so far; the capture ends.
    QStringList lines() {
        restore();
        QFile read(file_.fileName());
        read.open(QIODevice::ReadOnly);
        return QString::fromLocal8Bit(read.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

private:
    void restore() {
        if (saved_ < 0)
            return;
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
    }
    QTemporaryFile file_;
    int saved_ = -1;
};

} // namespace zc::test
