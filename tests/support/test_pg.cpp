#include "support/test_pg.h"

#include <QFileInfo>

#include <libpq-fe.h>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace zc::test {

QString test_pg_host() {
    const QString host = qEnvironmentVariable("ZC_TEST_PG_HOST");
    // With the variable set to /tmp/pg, the file /tmp/pg/.s.PGSQL.5432 must exist. Only its
    // presence is tested; no connection is made.
    if (host.isEmpty() || !QFileInfo::exists(host + u"/.s.PGSQL.5432"_s))
        return {};
    return host;
}

QString test_pg_uri(const QString& database) {
    // The host is a folder path with slashes, so it goes in the query part and the place before
    // the database name stays empty.
    return u"postgresql:///%1?host=%2&user=zc"_s.arg(database, test_pg_host());
}

PgConnection::PgConnection(const QString& database) {
    conn_ = PQconnectdb(test_pg_uri(database).toUtf8().constData());
    if (PQstatus(conn_) != CONNECTION_OK)
        qFatal("cannot reach the test server: %s", PQerrorMessage(conn_));
    PQsetNoticeProcessor(
        conn_, [](void*, const char*) {}, nullptr);
}

PgConnection::~PgConnection() {
    PQfinish(conn_);
}

QList<QList<QByteArray>> PgConnection::exec(const char* sql, const QList<QByteArray>& params) {
    QList<const char*> values;
    QList<int> lengths;
    for (const QByteArray& p : params) {
        values << p.constData();
        lengths << int(p.size());
    }
    // Without parameters several statements may go at once.
    PGresult* r = params.isEmpty()
                      ? PQexec(conn_, sql)
                      : PQexecParams(conn_, sql, int(params.size()), nullptr, values.constData(),
                                     lengths.constData(), nullptr, 0);
    const ExecStatusType status = PQresultStatus(r);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        qFatal("%s failed: %s", sql, PQerrorMessage(conn_));
    QList<QList<QByteArray>> rows;
    for (int i = 0; i < PQntuples(r); ++i) {
        QList<QByteArray> row;
        for (int c = 0; c < PQnfields(r); ++c)
            row << QByteArray(PQgetvalue(r, i, c), PQgetlength(r, i, c));
        rows << row;
    }
    PQclear(r);
    return rows;
}

PgTestDatabase::PgTestDatabase() {
    static int made = 0;
    // The process id keeps parallel test programs apart and the counter keeps databases within one
    // program apart: process 4242 names its second one zc_test_4242_2.
    name_ = u"zc_test_%1_%2"_s.arg(::getpid()).arg(++made);
    // The name is made of digits and letters only.
    PgConnection(u"postgres"_s).exec(QByteArray("CREATE DATABASE " + name_.toLatin1()).constData());
}

PgTestDatabase::~PgTestDatabase() {
    // A session cannot drop the database it is connected to, hence the connection to postgres.
    // FORCE ends sessions that a test left open.
    PgConnection(u"postgres"_s)
        .exec(QByteArray("DROP DATABASE IF EXISTS " + name_.toLatin1() + " WITH (FORCE)")
                  .constData());
}

} // namespace zc::test
