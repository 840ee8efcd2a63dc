#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

struct pg_conn;

namespace zc::test {

// The socket folder of the tests' private PostgreSQL server (the CTest
// fixture tests/support/pg-server.sh starts), or the empty text when there
// is none: tests of the PostgreSQL store then skip.
QString test_pg_host();
// The connection URI of a database on that server, as the test user.
QString test_pg_uri(const QString& database);

// A raw connection to a database on the test server, as an administrator's
// psql would have: statements with their texts as parameters.
class PgConnection {
public:
    explicit PgConnection(const QString& database);
    // A connection to the server and database a URI names.
    static PgConnection at_uri(const QString& uri);
    ~PgConnection();
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    // Runs sql with params ($1, $2... as texts; without any, several
    // statements may go at once); fatal when it fails. The rows of the last
    // result, each column as text.
    QList<QList<QByteArray>> exec(const char* sql, const QList<QByteArray>& params = {});

private:
    struct Uri {
        QByteArray text;
    };
    explicit PgConnection(const Uri& uri);
    pg_conn* conn_ = nullptr;
};

// A fresh, empty database on the test server, dropped with the object.
class PgTestDatabase {
public:
    PgTestDatabase();
    ~PgTestDatabase();
    PgTestDatabase(const PgTestDatabase&) = delete;
    PgTestDatabase& operator=(const PgTestDatabase&) = delete;
    const QString& name() const { return name_; }
    QString uri() const { return test_pg_uri(name_); }

private:
    QString name_;
};

} // namespace zc::test
