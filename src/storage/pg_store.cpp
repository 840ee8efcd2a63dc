#include "pg_store.h"

#include "logging/logging.h"
#include "pg_schema.h" // kPgSchema: packaging/zorbel-control-schema.sql

#include <QDeadlineTimer>
#include <QHash>
#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>

#include <libpq-fe.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <set>
#include <utility>
#include <vector>

#include <cerrno>
#include <climits>
#include <poll.h>
#include <sys/socket.h>

using namespace Qt::StringLiterals;

namespace zc {

namespace {

// Type oids of the parameters.
constexpr Oid kTextOid = 25;
constexpr Oid kByteaOid = 17;
constexpr Oid kInt4Oid = 23;
constexpr Oid kInt8Oid = 20;
constexpr Oid kTextArrayOid = 1009;
constexpr Oid kByteaArrayOid = 1001;

// How long the server may work on one statement before it stops it, unless
// ZORBEL_STORE_LIMIT_MS says otherwise (the tests shorten it). The program
// waits half as long again for the answer, and for a connection; past that
// the call fails and the connection is dropped.
constexpr int kStatementMs = 10000;

int statement_ms() {
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("ZORBEL_STORE_LIMIT_MS", &ok);
    return ok && ms >= 100 ? ms : kStatementMs;
}

// What the kernel does for a connection over TCP whose server went silent:
// probes after 10 s of quiet, every 5 s, given up after 3 unanswered; and
// data not acknowledged within the wait drops the connection.
constexpr const char* kKeepalivesIdle = "10";
constexpr const char* kKeepalivesInterval = "5";
constexpr const char* kKeepalivesCount = "3";

// Statement names, prepared once a connection.
constexpr const char* kRead = "zc_read";
constexpr const char* kReadKey = "zc_read_key";
constexpr const char* kReadBelow = "zc_read_below";
constexpr const char* kWrite = "zc_write";
constexpr const char* kWriteKeys = "zc_write_keys";
constexpr const char* kMakeKey = "zc_make_key";
constexpr const char* kKeyExists = "zc_key_exists";
constexpr const char* kHighest = "zc_highest_subkey";
constexpr const char* kAllKeys = "zc_all_keys";
constexpr const char* kAllValues = "zc_all_values";
constexpr const char* kAddKey = "zc_add_key";
constexpr const char* kAddValue = "zc_add_value";
constexpr const char* kLeaseTake = "zc_lease_take";
constexpr const char* kLeaseHolder = "zc_lease_holder";
constexpr const char* kLeasesLive = "zc_leases_live";
constexpr const char* kLeaseRenew = "zc_lease_renew";
constexpr const char* kLeaseEnd = "zc_lease_end";
constexpr const char* kLeaseLiveFrom = "zc_lease_live_from";
constexpr const char* kLeaseDrop = "zc_lease_drop";
constexpr const char* kLeaseDown = "zc_lease_down";
constexpr const char* kLeaseBack = "zc_lease_back";
constexpr const char* kVersion = "zc_version";
constexpr const char* kVersionClaim = "zc_version_claim";
constexpr const char* kVersionNumbers = "zc_version_numbers";
constexpr const char* kVersionClaimNew = "zc_version_claim_new";
constexpr const char* kVersionAdvance = "zc_version_advance";
constexpr const char* kAllVersions = "zc_all_versions";
constexpr const char* kAddVersion = "zc_add_version";
constexpr const char* kNotify = "zc_notify";
constexpr const char* kOrderPost = "zc_order_post";
constexpr const char* kOrderTake = "zc_order_take";

// The channel on which the seats are told of each other's changes.
constexpr const char* kListen = "LISTEN zorbel_control";
#define ZC_ORDER_LIFE "interval '600 seconds'"

// A name compared as SQLite's NOCASE does: A-Z folded, nothing else.
#define ZC_FOLD(x) "lower(" x " COLLATE \"C\")"

struct Prepared {
    const char* name;
    const char* sql;
    std::vector<Oid> types;
};

const Prepared kStatements[] = {
    {kRead,
     "SELECT data FROM vals WHERE " ZC_FOLD("path") " = " ZC_FOLD("$1") " AND " ZC_FOLD(
         "name") " = " ZC_FOLD("$2"),
     {kTextOid, kTextOid}},
    {kReadKey,
     "SELECT name, data FROM vals WHERE " ZC_FOLD("path") " = " ZC_FOLD("$1"),
     {kTextOid}},
    // The values called one of the names in $2 of every key directly below
    // $1, with the key's last level; the range is the one of kHighest. The
    // range is read in one pass, whatever the server knows of the table:
    // with the names in the index condition, a server without statistics
    // (a store just filled) planned a pass over the range for each name.
    {kReadBelow,
     "SELECT r, name, data FROM (SELECT substr(path, length($1) + 2) AS r, name, data FROM vals"
     "  WHERE " ZC_FOLD("path") " > " ZC_FOLD(
         "$1") " || E'\\\\'"
               "  AND " ZC_FOLD("path") " < " ZC_FOLD(
                   "$1") " || ']' OFFSET 0) s"
                         " WHERE strpos(r, E'\\\\') = 0"
                         "  AND " ZC_FOLD("name") " = ANY (ARRAY(SELECT " ZC_FOLD(
                             "n") " FROM unnest($2::text[]) n))",
     {kTextOid, kTextArrayOid}},
    {kWrite,
     "INSERT INTO vals (path, name, type, data) SELECT $1, $2, 1, $3"
     " WHERE EXISTS (SELECT 1 FROM keys WHERE " ZC_FOLD("path") " = " ZC_FOLD(
         "$1") ")"
               " ON CONFLICT ((" ZC_FOLD("path") "), (" ZC_FOLD(
                   "name") "))"
                           " DO UPDATE SET type = 1, data = excluded.data",
     {kTextOid, kTextOid, kByteaOid}},
    // kWrite for every row of the paths in $1, the names in $2 and the data
    // in $3, in one statement, with each of the keys in $4 looked up once:
    // all of them, or none when one of the keys is missing, which the one row
    // it gives says. A row that holds the data already is left as it is (and
    // locked, as an update would lock it): an update would add a row version
    // all the same. The arrays are unnested in the select list: from FROM,
    // the server gathered every row first, on disk once they were many.
    {kWriteKeys,
     "WITH missing (m) AS (SELECT EXISTS (SELECT 1 FROM unnest($4::text[]) k (p)"
     "  WHERE NOT EXISTS (SELECT 1 FROM keys WHERE " ZC_FOLD("path") " = " ZC_FOLD(
         "k.p") "))),"
                " w AS (INSERT INTO vals AS o (path, name, type, data)"
                "  SELECT unnest($1::text[]), unnest($2::text[]), 1, unnest($3::bytea[])"
                "  WHERE NOT (SELECT m FROM missing)"
                "  ON CONFLICT ((" ZC_FOLD("path") "), (" ZC_FOLD(
                    "name") "))"
                            "  DO UPDATE SET type = 1, data = excluded.data"
                            "  WHERE o.type <> 1 OR o.data <> excluded.data)"
                            " SELECT m FROM missing",
     {kTextArrayOid, kTextArrayOid, kByteaArrayOid, kTextArrayOid}},
    // $1 is the key path with single backslashes; a row for each level.
    {kMakeKey,
     "INSERT INTO keys (path)"
     " SELECT array_to_string(p[1:n], E'\\\\')"
     " FROM (SELECT string_to_array($1, E'\\\\') AS p) s, generate_series(1, cardinality(p)) n"
     " ON CONFLICT DO NOTHING",
     {kTextOid}},
    {kKeyExists, "SELECT 1 FROM keys WHERE " ZC_FOLD("path") " = " ZC_FOLD("$1"), {kTextOid}},
    // Every path below $1 lies between $1 + "\" and $1 + "]" in the index's
    // byte order. A name counts when it is the text of its own number: plain
    // digits without a leading zero, within 64 bits.
    {kHighest,
     "SELECT coalesce(max(CASE WHEN r ~ '^[1-9][0-9]{0,18}$'"
     "  AND (length(r) < 19 OR r COLLATE \"C\" <= '9223372036854775807') THEN r::bigint END), 0)"
     " FROM (SELECT substr(path, length($1) + 2) AS r FROM keys"
     "  WHERE " ZC_FOLD("path") " > " ZC_FOLD("$1") " || E'\\\\'"
                                                    "  AND " ZC_FOLD("path") " < " ZC_FOLD(
                                                        "$1") " || ']') s",
     {kTextOid}},
    {kAllKeys, "SELECT path FROM keys ORDER BY path", {}},
    {kAllValues, "SELECT path, name, type, data FROM vals ORDER BY path, name", {}},
    {kAddKey, "INSERT INTO keys (path) VALUES ($1)", {kTextOid}},
    {kAddValue,
     "INSERT INTO vals (path, name, type, data) VALUES ($1, $2, $3, $4)",
     {kTextOid, kTextOid, kInt4Oid, kByteaOid}},
    // A new lease unless one lives that is not the seat's own lease
    // numbered $4; the row stays locked to the end of the transaction
    // either way.
    {kLeaseTake,
     "INSERT INTO leases AS l (account, seat, number, expires)"
     " VALUES ($1, $2, 1, now() + $3 * interval '1 second')"
     " ON CONFLICT (account) DO UPDATE SET seat = excluded.seat, number = l.number + 1,"
     "  expires = excluded.expires"
     " WHERE l.expires <= now() OR (l.seat = excluded.seat AND l.number = $4)"
     " RETURNING number",
     {kInt8Oid, kTextOid, kInt4Oid, kInt8Oid}},
    {kLeaseHolder,
     "SELECT seat, number FROM leases WHERE account = $1 AND expires > now()",
     {kInt8Oid}},
    {kLeaseRenew,
     "UPDATE leases SET expires = now() + $3 * interval '1 second'"
     " WHERE account = $1 AND number = $2",
     {kInt8Oid, kInt8Oid, kInt4Oid}},
    {kLeaseEnd,
     "UPDATE leases SET number = number + 1, expires = '-infinity'"
     " WHERE account = $1 AND number = $2",
     {kInt8Oid, kInt8Oid}},
    {kLeaseLiveFrom,
     "SELECT account, seat, number FROM leases"
     " WHERE account >= $1 AND seat <> $2 AND expires > now() ORDER BY account LIMIT 1",
     {kInt8Oid, kTextOid}},
    // The move down by one goes through the negative numbers, as the key
    // is checked row by row.
    {kLeaseDrop, "DELETE FROM leases WHERE account = $1", {kInt8Oid}},
    {kLeaseDown, "UPDATE leases SET account = -(account - 1) WHERE account > $1", {kInt8Oid}},
    {kLeaseBack, "UPDATE leases SET account = -account WHERE account < 0", {}},
    {kVersion, "SELECT version, seat FROM versions WHERE account = $1", {kInt8Oid}},
    {kVersionNumbers,
     "SELECT account, version FROM versions WHERE account BETWEEN $1 AND $2",
     {kInt8Oid, kInt8Oid}},
    // The row stays locked to the end of the transaction; a claim that
    // waited for it compares the version that transaction left.
    {kVersionClaim,
     "UPDATE versions SET version = version + 1, seat = $3"
     " WHERE account = $1 AND version = $2 RETURNING version",
     {kInt8Oid, kInt8Oid, kTextOid}},
    // An account without a row is at version 0. One made meanwhile by
    // another transaction is waited for, and then left as it is.
    {kVersionClaimNew,
     "INSERT INTO versions (account, version, seat) VALUES ($1, 1, $2)"
     " ON CONFLICT (account) DO NOTHING RETURNING version",
     {kInt8Oid, kTextOid}},
    {kVersionAdvance,
     "INSERT INTO versions AS v (account, version, seat)"
     " SELECT a, 1, $3 FROM generate_series($1::bigint, $2::bigint) a"
     " ON CONFLICT (account) DO UPDATE SET version = v.version + 1, seat = excluded.seat",
     {kInt8Oid, kInt8Oid, kTextOid}},
    {kAllVersions, "SELECT account, version, seat FROM versions ORDER BY account", {}},
    {kAddVersion,
     "INSERT INTO versions (account, version, seat) VALUES ($1, $2, $3)",
     {kInt8Oid, kInt8Oid, kTextOid}},
    {kLeasesLive,
     "SELECT account, seat, number FROM leases WHERE expires > now() ORDER BY seat, account",
     {}},
    // Sent at the commit of the caller's transaction, once for each text.
    {kNotify, "SELECT pg_notify('zorbel_control', $1)", {kTextOid}},
    // The seat's new order, with the orders nobody took in time dropped,
    // and the seat told.
    {kOrderPost,
     "WITH gone AS (DELETE FROM actions WHERE made < now() - " ZC_ORDER_LIFE "),"
     " added AS (INSERT INTO actions (seat, account, kind, body) VALUES ($1, $2, $3, $4)"
     "  RETURNING seat)"
     " SELECT pg_notify('zorbel_control', 'o ' || seat) FROM added",
     {kTextOid, kInt8Oid, kTextOid, kTextOid}},
    {kOrderTake,
     "DELETE FROM actions WHERE seat = $1"
     " RETURNING id, account, kind, body, made >= now() - " ZC_ORDER_LIFE,
     {kTextOid}},
};

#undef ZC_FOLD
#undef ZC_ORDER_LIFE

} // namespace

namespace pg {

// A PGresult, cleared with the object.
class Result {
public:
    explicit Result(PGresult* r = nullptr)
        : r_(r) {}
    ~Result() { PQclear(r_); }
    Result(Result&& o) noexcept
        : r_(std::exchange(o.r_, nullptr)) {}
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    Result& operator=(Result&& o) noexcept {
        std::swap(r_, o.r_);
        return *this;
    }
    PGresult* get() const { return r_; }
    ExecStatusType status() const { return r_ ? PQresultStatus(r_) : PGRES_FATAL_ERROR; }
    bool ok() const { return status() == PGRES_COMMAND_OK || status() == PGRES_TUPLES_OK; }
    int rows() const { return r_ ? PQntuples(r_) : 0; }
    QByteArray bytes(int row, int col) const { return view(row, col).toByteArray(); }
    QByteArrayView view(int row, int col) const {
        return QByteArrayView(PQgetvalue(r_, row, col), PQgetlength(r_, row, col));
    }
    QString text(int row, int col) const { return QString::fromUtf8(bytes(row, col)); }

private:
    PGresult* r_;
};

// One parameter: a text (UTF-8, sent as text) or bytes (sent as binary).
struct Param {
    QByteArray bytes;
    bool binary = false;
};

Param text(const QString& s) {
    return {s.toUtf8(), false};
}
Param blob(const QByteArray& b) {
    return {b, true};
}

} // namespace pg

using pg::blob;
using pg::Param;
using pg::Result;
using pg::text;

namespace {

// "Line one\nline two\n" as one line.
QString oneLine(const char* message) {
    QStringList lines = QString::fromUtf8(message).split(u'\n', Qt::SkipEmptyParts);
    for (QString& line : lines)
        line = line.simplified();
    lines.removeAll(QString());
    return lines.join(u"; "_s);
}

// The server as messages name it: host or socket folder, port, database
// and user; never the password.
QString describe(PGconn* conn) {
    auto field = [](const char* v) { return v && *v ? QString::fromUtf8(v) : u"?"_s; };
    const QString host = field(PQhost(conn));
    const QString where = host.startsWith(u'/') || host.startsWith(u'@')
                              ? u"at the socket folder %1"_s.arg(host)
                              : host;
    return u"database %1 on the PostgreSQL server %2, port %3, user %4"_s.arg(
        field(PQdb(conn)), where, field(PQport(conn)), field(PQuser(conn)));
}

void ignoreNotice(void*, const char*) {}

enum class Waited { Ready, Lost, TimedOut };

// Waits until the connection's socket is ready for events, at most until
// the deadline.
Waited wait_socket(PGconn* conn, short events, const QDeadlineTimer& deadline) {
    const int fd = PQsocket(conn);
    if (fd < 0)
        return Waited::Lost;
    for (;;) {
        const qint64 left = deadline.remainingTime();
        if (left == 0)
            return Waited::TimedOut;
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, int(std::min<qint64>(left, INT_MAX)));
        if (n > 0)
            return Waited::Ready;
        if (n == 0)
            return Waited::TimedOut;
        if (errno != EINTR)
            return Waited::Lost;
    }
}

// Finishes a connection that PQconnectStartParams or PQresetStart began,
// polling with poll (PQconnectPoll or PQresetPoll), by the deadline.
// libpq's own connect_timeout only bounds its blocking calls.
bool finish_connect(PGconn* conn, PostgresPollingStatusType (*poll)(PGconn*),
                    const QDeadlineTimer& deadline, bool& timedOut) {
    timedOut = false;
    PostgresPollingStatusType status = PGRES_POLLING_WRITING;
    for (;;) {
        if (status == PGRES_POLLING_OK)
            return PQstatus(conn) == CONNECTION_OK;
        if (status == PGRES_POLLING_FAILED)
            return false;
        const Waited w =
            wait_socket(conn, status == PGRES_POLLING_READING ? POLLIN : POLLOUT, deadline);
        if (w != Waited::Ready) {
            timedOut = w == Waited::TimedOut;
            return false;
        }
        status = poll(conn);
    }
}

// The answer to what a PQsend... call sent (sent: what it returned), read
// by the deadline: the first result that failed, or else the last one. A
// null result when the connection failed or the deadline passed
// (timedOut); the connection is then in the middle of the call, and only
// good for dropping.
Result await_result(PGconn* conn, bool sent, const QDeadlineTimer& deadline, bool& timedOut) {
    timedOut = false;
    if (!sent)
        return Result();
    auto wait = [&](short events) {
        const Waited w = wait_socket(conn, events, deadline);
        timedOut = w == Waited::TimedOut;
        return w == Waited::Ready && PQconsumeInput(conn);
    };
    for (;;) {
        const int flushed = PQflush(conn);
        if (flushed < 0)
            return Result();
        if (flushed == 0)
            break;
        if (!wait(POLLIN | POLLOUT))
            return Result();
    }
    Result out;
    for (;;) {
        while (PQisBusy(conn))
            if (!wait(POLLIN))
                return Result();
        PGresult* r = PQgetResult(conn);
        if (!r)
            return out;
        if (out.get() && !out.ok())
            PQclear(r);
        else
            out = Result(r);
    }
}

// Drops a connection whose server did not answer in time: its socket is
// shut, so that libpq sees it closed; the server's side ends its
// transaction once it runs again.
void drop(PGconn* conn) {
    if (PQsocket(conn) >= 0)
        ::shutdown(PQsocket(conn), SHUT_RDWR);
    PQconsumeInput(conn);
}

} // namespace

QString postgres_uri_refusal(const QString& uri) {
    const QByteArray utf8 = uri.toUtf8();
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(utf8.constData(), &error);
    if (!options) {
        // libpq's message quotes no part of the address.
        const QString why = error ? oneLine(error) : u"out of memory"_s;
        PQfreemem(error);
        return u"The PostgreSQL address cannot be read: %1"_s.arg(why);
    }
    bool password = false;
    for (const PQconninfoOption* o = options; o->keyword; ++o)
        if (std::strcmp(o->keyword, "password") == 0 && o->val)
            password = true;
    PQconninfoFree(options);
    if (password)
        return u"The PostgreSQL address carries a password, which every user of this computer "
               "could read on the command line or in the environment. Give the address "
               "without it and put the password into libpq's password file (~/.pgpass, or the "
               "file PGPASSFILE names), readable by its owner only."_s;
    return {};
}

PgStoreBackend::Opened PgStoreBackend::open(const QString& uri, const QString& scratchFolder) {
    Opened out;
    const QByteArray utf8 = uri.toUtf8();
    char* parseError = nullptr;
    PQconninfoOption* options = PQconninfoParse(utf8.constData(), &parseError);
    if (!options) {
        out.error = u"Cannot open the PostgreSQL store: the address cannot be read: %1"_s.arg(
            parseError ? oneLine(parseError) : u"out of memory"_s);
        PQfreemem(parseError);
        return out;
    }
    // The address's own settings, then ours: texts in UTF-8, a program name
    // for the server's lists, limits on the waits for a server that does
    // not answer (libpq's own for its blocking calls, TCP's keepalives and
    // user time-out), and a statement time-out on the server.
    const int limitMs = statement_ms();
    const int waitMs = limitMs + limitMs / 2;
    std::vector<QByteArray> keywords, values;
    QByteArray serverOptions;
    for (const PQconninfoOption* o = options; o->keyword; ++o) {
        if (!o->val || std::strcmp(o->keyword, "client_encoding") == 0)
            continue;
        if (std::strcmp(o->keyword, "options") == 0) {
            serverOptions = o->val;
            continue;
        }
        keywords.emplace_back(o->keyword);
        values.emplace_back(o->val);
    }
    PQconninfoFree(options);
    auto add = [&](const char* keyword, const QByteArray& value) {
        if (std::none_of(keywords.cbegin(), keywords.cend(),
                         [&](const QByteArray& k) { return k == keyword; })) {
            keywords.emplace_back(keyword);
            values.push_back(value);
        }
    };
    add("client_encoding", "UTF8");
    add("fallback_application_name", "tarnvex");
    add("connect_timeout", QByteArray::number(std::max(2, (waitMs + 999) / 1000)));
    add("keepalives", "1");
    add("keepalives_idle", kKeepalivesIdle);
    add("keepalives_interval", kKeepalivesInterval);
    add("keepalives_count", kKeepalivesCount);
    add("tcp_user_timeout", QByteArray::number(waitMs));
    // The address's own server options come after ours, and win.
    add("options", "-c statement_timeout=" + QByteArray::number(limitMs) +
                       (serverOptions.isEmpty() ? QByteArray() : ' ' + serverOptions));
    std::vector<const char*> kw, vl;
    for (size_t i = 0; i < keywords.size(); ++i) {
        kw.push_back(keywords[i].constData());
        vl.push_back(values[i].constData());
    }
    kw.push_back(nullptr);
    vl.push_back(nullptr);

    PGconn* conn = PQconnectStartParams(kw.data(), vl.data(), 0);
    if (!conn) {
        out.error = u"Cannot open the PostgreSQL store: out of memory"_s;
        return out;
    }
    const QString server = describe(conn);
    auto fail = [&](const QString& reason, bool canPass) {
        PQfinish(conn);
        out.error = u"Cannot open the store %1: %2"_s.arg(server, reason);
        out.canPass = canPass;
        return std::move(out);
    };
    const QString noAnswer = u"the server did not answer within %1 s"_s.arg(waitMs / 1000.0);
    bool timedOut = false;
    if (!finish_connect(conn, PQconnectPoll, QDeadlineTimer(waitMs), timedOut)) {
        if (timedOut)
            return fail(u"the server cannot be reached: %1"_s.arg(noAnswer), true);
        const QString why = oneLine(PQerrorMessage(conn));
        // A server that answers and refuses the login, or has no such
        // database, is a set-up to correct; one that cannot be reached, or is
        // starting or stopping, may be there later.
        const PGPing ping = PQpingParams(kw.data(), vl.data(), 0);
        if (ping == PQPING_NO_RESPONSE || ping == PQPING_REJECT)
            return fail(u"the server cannot be reached: %1"_s.arg(why), true);
        return fail(u"the server refused the connection: %1"_s.arg(why), false);
    }
    PQsetNoticeProcessor(conn, ignoreNotice, nullptr);
    PQsetnonblocking(conn, 1);

    // Looks at the tables and makes them in an empty database, in one
    // transaction under a lock of its own, so that seats starting together
    // on a new database make them once.
    auto query = [conn, waitMs, &timedOut](const char* sql) {
        Result r = await_result(conn, PQsendQuery(conn, sql), QDeadlineTimer(waitMs), timedOut);
        if (timedOut)
            drop(conn);
        return r;
    };
    auto serverError = [conn, &timedOut, &noAnswer] {
        return timedOut ? noAnswer : oneLine(PQerrorMessage(conn));
    };
    // Whether a failure may pass: the connection went, or the server is
    // going down.
    auto lost = [conn] { return PQstatus(conn) != CONNECTION_OK; };
    if (!query("BEGIN").ok() || !query("SELECT pg_advisory_xact_lock(7205129061)").ok())
        return fail(serverError(), lost());
    Result tables = query("SELECT n.nspname, c.relname, n.nspname = current_schema()"
                          " FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace"
                          " WHERE c.relkind IN ('r', 'p', 'v', 'm', 'f')"
                          " AND n.nspname <> 'information_schema'"
                          " AND n.nspname NOT LIKE 'pg\\_%' ORDER BY 1, 2");
    if (!tables.ok())
        return fail(serverError(), lost());
    std::set<QString> ours;
    QStringList others;
    for (int i = 0; i < tables.rows(); ++i) {
        const QString name = tables.text(i, 1);
        if (tables.text(i, 2) == u"t" && (name == u"keys" || name == u"vals" || name == u"leases" ||
                                          name == u"versions" || name == u"actions"))
            ours.insert(name);
        else
            others << tables.text(i, 0) + u'.' + name;
    }
    if (!others.isEmpty())
        return fail(u"the database holds other tables than a settings store (%1)"_s.arg(
                        others.join(u", "_s)),
                    false);
    if (!ours.count(u"keys"_s) && !ours.count(u"vals"_s)) {
        if (!query(kPgSchema).ok())
            return fail(u"cannot create the tables: %1"_s.arg(serverError()), lost());
    } else {
        Result columns = query("SELECT c.relname, a.attname FROM pg_attribute a"
                               " JOIN pg_class c ON c.oid = a.attrelid"
                               " WHERE c.relnamespace = current_schema()::regnamespace"
                               " AND c.relname IN ('keys', 'vals')"
                               " AND a.attnum > 0 AND NOT a.attisdropped"
                               " ORDER BY c.relname, a.attnum");
        if (!columns.ok())
            return fail(serverError(), lost());
        QStringList found;
        for (int i = 0; i < columns.rows(); ++i)
            found << columns.text(i, 0) + u'.' + columns.text(i, 1);
        if (found != QStringList{u"keys.path"_s, u"vals.path"_s, u"vals.name"_s, u"vals.type"_s,
                                 u"vals.data"_s})
            return fail(u"its tables keys and vals do not have the columns of a settings store"_s,
                        false);
        // A store made before it had leases, versions or actions gets the
        // tables now.
        if ((!ours.count(u"leases"_s) || !ours.count(u"versions"_s) || !ours.count(u"actions"_s)) &&
            !query(kPgSchema).ok())
            return fail(
                u"cannot create the tables leases, versions and actions: %1"_s.arg(serverError()),
                lost());
        Result rights =
            query("SELECT bool_and(has_table_privilege(t, p))"
                  " AND has_sequence_privilege('actions_id_seq', 'USAGE')"
                  " FROM unnest(ARRAY['keys', 'vals', 'leases', 'versions', 'actions']) t,"
                  " unnest(ARRAY['SELECT', 'INSERT', 'UPDATE', 'DELETE']) p");
        if (!rights.ok())
            return fail(serverError(), lost());
        if (rights.text(0, 0) != u"t")
            return fail(u"the user may not read and write the tables keys, vals, leases, versions "
                        u"and actions"_s,
                        false);
    }
    if (!query("COMMIT").ok())
        return fail(serverError(), lost());

    std::unique_ptr<PgStoreBackend> store(new PgStoreBackend(conn, server, scratchFolder, waitMs));
    if (!store->prepare()) {
        out.error = u"Cannot open the store %1: %2"_s.arg(server, store->why());
        out.canPass = PQstatus(conn) != CONNECTION_OK;
        return out;
    }
    out.store = std::move(store);
    return out;
}

PgStoreBackend::PgStoreBackend(PGconn* conn, QString server, QString scratch, int waitMs)
    : conn_(conn)
    , server_(std::move(server))
    , scratch_(std::move(scratch))
    , waitMs_(waitMs) {}

PgStoreBackend::~PgStoreBackend() {
    notifier_.reset();
    // An open transaction goes with the connection.
    PQfinish(conn_);
}

Result PgStoreBackend::answer(bool sent) {
    Result r = await_result(conn_, sent, QDeadlineTimer(waitMs_), timedOut_);
    if (timedOut_) {
        // The connection is made again at a later call, not for this one:
        // the server that did not answer may not answer the next either.
        drop(conn_);
        nextTry_ = QDeadlineTimer(waitMs_);
    }
    // What came for the listeners while the call waited for its answer.
    if (notifier_)
        collect_news();
    return r;
}

bool PgStoreBackend::prepare() {
    for (const Prepared& p : kStatements) {
        if (!answer(PQsendPrepare(conn_, p.name, p.sql, int(p.types.size()), p.types.data())).ok())
            return false;
    }
    return true;
}

// Connects again to a server that went away, between transactions only:
// inside one, what it wrote is gone and the caller has to roll it back.
// After a server that did not answer in time, no connection is tried until
// the wait for an answer has passed once more: a server out of reach costs
// the calls in between no wait.
bool PgStoreBackend::usable() {
    if (PQstatus(conn_) == CONNECTION_OK)
        return true;
    if (depth_ > 0 || !nextTry_.hasExpired())
        return false;
    const bool ok = PQresetStart(conn_) &&
                    finish_connect(conn_, PQresetPoll, QDeadlineTimer(waitMs_), timedOut_);
    if (!ok) {
        // A server that refuses at once is asked again at the next call.
        if (timedOut_)
            nextTry_ = QDeadlineTimer(waitMs_);
        return false;
    }
    PQsetnonblocking(conn_, 1);
    if (!prepare())
        return false;
    // What the seat was told on the old connection is lost, and so is its
    // LISTEN: the listeners catch up from the store.
    notifier_.reset();
    if (!listeners_.empty() && start_listening()) {
        news_.missed = true;
        collect_news();
    }
    return true;
}

QString PgStoreBackend::why() const {
    return timedOut_ ? u"the server did not answer within %1 s"_s.arg(waitMs_ / 1000.0)
                     : oneLine(PQerrorMessage(conn_));
}

bool PgStoreBackend::readFailed() const {
    // A statement that failed has aborted the transaction, or the connection
    // went with it.
    return depth_ > 0 &&
           (PQstatus(conn_) != CONNECTION_OK || PQtransactionStatus(conn_) == PQTRANS_INERROR);
}

void PgStoreBackend::report(const char* what) const {
    qCWarning(lcProgram, "store %s: %s failed: %s", qUtf8Printable(server_), what,
              qUtf8Printable(why()));
}

bool PgStoreBackend::reconnected() {
    return PQstatus(conn_) != CONNECTION_OK && depth_ == 0 && !timedOut_ && usable();
}

bool PgStoreBackend::exec(const char* sql) {
    if (usable() && answer(PQsendQuery(conn_, sql)).ok())
        return true;
    if (reconnected() && answer(PQsendQuery(conn_, sql)).ok())
        return true;
    report(sql);
    return false;
}

// Runs a prepared statement. A text with a NUL in it never reaches the
// server (libpq would cut it there): the result is then empty.
Result PgStoreBackend::run(const char* statement, std::initializer_list<Param> params,
                           bool binaryResult) {
    std::vector<const char*> values;
    std::vector<int> lengths, formats;
    for (const Param& p : params) {
        if (!p.binary && p.bytes.contains('\0'))
            return Result();
        values.push_back(p.bytes.constData());
        lengths.push_back(int(p.bytes.size()));
        formats.push_back(p.binary ? 1 : 0);
    }
    timedOut_ = false;
    return answer(PQsendQueryPrepared(conn_, statement, int(values.size()), values.data(),
                                      lengths.data(), formats.data(), binaryResult ? 1 : 0));
}

template <typename... Params>
auto PgStoreBackend::query(const char* statement, bool binaryResult, Params... params) {
    Result r = run(statement, {params...}, binaryResult);
    if (!r.ok() && reconnected())
        r = run(statement, {params...}, binaryResult);
    return r;
}

std::optional<QByteArray> PgStoreBackend::read(const QString& keyPath, const QString& name) {
    if (!usable())
        return std::nullopt;
    if (!held_.isEmpty() && PQtransactionStatus(conn_) == PQTRANS_INTRANS) {
        const auto at = held_.constFind(Row{fold_case(keyPath), fold_case(name)});
        if (at != held_.cend())
            return at->data;
    }
    Result r = query(kRead, true, text(keyPath), text(name));
    if (!r.ok()) {
        if (r.get())
            report("read");
        return std::nullopt;
    }
    if (r.rows() == 0)
        return std::nullopt;
    return r.bytes(0, 0);
}

namespace {
// A text array parameter in the server's literal form: every element
// quoted, with its quotes and backslashes escaped.
QString text_array(const QStringList& items) {
    QStringList quoted;
    for (QString item : items)
        quoted << u'"' + item.replace(u'\\', u"\\\\"_s).replace(u'"', u"\\\""_s) + u'"';
    return u'{' + quoted.join(u',') + u'}';
}

void append_int32(QByteArray& out, qint32 n) {
    const auto u = quint32(n);
    const char bytes[] = {char(u >> 24), char(u >> 16), char(u >> 8), char(u)};
    out.append(bytes, sizeof bytes);
}

// An array parameter in the server's binary form, sent as it is: one
// dimension from 1, no NULL, each element its length and its bytes (a text
// in UTF-8). As literals, a bulk write's arrays were twice the size of their
// data, and both sides wrote and read every byte of them as text.
template <class Items, class Bytes>
Param binary_array(Oid element, const Items& items, Bytes bytes) {
    qsizetype size = 20;
    for (const auto& item : items)
        size += 4 + bytes(item).size();
    Param out{{}, true};
    out.bytes.reserve(size);
    append_int32(out.bytes, 1); // dimensions
    append_int32(out.bytes, 0); // no NULL
    append_int32(out.bytes, qint32(element));
    append_int32(out.bytes, qint32(items.size()));
    append_int32(out.bytes, 1); // the first index
    for (const auto& item : items) {
        const QByteArray b = bytes(item);
        append_int32(out.bytes, qint32(b.size()));
        out.bytes.append(b);
    }
    return out;
}

Param text_array_param(const QStringList& items) {
    return binary_array(kTextOid, items, [](const QString& s) { return s.toUtf8(); });
}

Param bytea_array_param(const QList<QByteArray>& items) {
    return binary_array(kByteaOid, items,
                        [](const QByteArray& b) -> const QByteArray& { return b; });
}
} // namespace

QList<StoreBackend::Stored> PgStoreBackend::readKey(const QString& keyPath) {
    if (!usable() || !flush())
        return {};
    Result r = query(kReadKey, true, text(keyPath));
    if (!r.ok()) {
        if (r.get())
            report("read");
        return {};
    }
    QList<Stored> out;
    for (int i = 0; i < r.rows(); ++i)
        out.append({QString(), r.text(i, 0), r.bytes(i, 1)});
    return out;
}

QList<StoreBackend::Stored> PgStoreBackend::readBelow(const QString& keyPath,
                                                      const QStringList& names) {
    if (names.isEmpty() || !usable() || !flush())
        return {};
    Result r = query(kReadBelow, true, text(keyPath), text(text_array(names)));
    if (!r.ok()) {
        if (r.get())
            report("read");
        return {};
    }
    // A key's rows come one after another, and the same few names come
    // again under every key: a text the rows before had is shared.
    QList<Stored> out;
    out.reserve(r.rows());
    QString key;
    std::vector<std::pair<QByteArrayView, QString>> seen; // the names so far
    for (int i = 0; i < r.rows(); ++i) {
        const QByteArrayView k = r.view(i, 0);
        if (i == 0 || k != r.view(i - 1, 0))
            key = QString::fromUtf8(k);
        const QByteArrayView n = r.view(i, 1);
        auto name =
            std::find_if(seen.begin(), seen.end(), [&](const auto& s) { return s.first == n; });
        if (name == seen.end())
            name = seen.insert(seen.end(), {n, QString::fromUtf8(n)});
        out.append({key, name->second, r.bytes(i, 2)});
    }
    return out;
}

namespace {
// Held-back writes sent at once when there are this many.
constexpr qsizetype kHeldAtMost = 1000;
// Values stored in a transaction that are remembered, at most.
constexpr qsizetype kWrittenAtMost = 10000;
} // namespace

bool PgStoreBackend::write(const QString& keyPath, const QString& name, const QByteArray& data) {
    if (!usable())
        return false;
    Row row{fold_case(keyPath), fold_case(name)};
    // Stored by this transaction already: the key is there, the row is
    // locked, and only the new data is left to send.
    if (depth_ > 0 && PQtransactionStatus(conn_) == PQTRANS_INTRANS && written_.contains(row)) {
        held_.insert(row, {keyPath, name, data});
        return held_.size() < kHeldAtMost || flush();
    }
    Result r = query(kWrite, false, text(keyPath), text(name), blob(data));
    if (!r.ok()) {
        if (r.get())
            report("write");
        return false;
    }
    if (std::strcmp(PQcmdTuples(r.get()), "1") != 0)
        return false;
    if (depth_ > 0) {
        if (written_.size() >= kWrittenAtMost) {
            written_.clear();
            for (auto at = held_.keyBegin(); at != held_.keyEnd(); ++at)
                written_.insert(*at);
        }
        written_.insert(std::move(row));
    }
    return true;
}

bool PgStoreBackend::writeRows(const QStringList& keys, const QStringList& keyPaths,
                               const QStringList& names, const QList<QByteArray>& data) {
    // A text with a NUL in it never reaches the server, as in run().
    const auto hasNul = [](const QString& s) { return s.contains(QChar(u'\0')); };
    if (std::any_of(keys.cbegin(), keys.cend(), hasNul) ||
        std::any_of(names.cbegin(), names.cend(), hasNul))
        return false;
    Result r = query(kWriteKeys, false, text_array_param(keyPaths), text_array_param(names),
                     bytea_array_param(data), text_array_param(keys));
    if (!r.ok() || r.rows() != 1) {
        if (r.get())
            report("write");
        return false;
    }
    return r.bytes(0, 0) == "f";
}

bool PgStoreBackend::flush() {
    if (held_.isEmpty())
        return !heldLost_;
    QStringList keys, paths, names;
    QList<QByteArray> data;
    QSet<QString> folded;
    for (auto at = held_.cbegin(); at != held_.cend(); ++at) {
        if (!folded.contains(at.key().first)) {
            folded.insert(at.key().first);
            keys << at->keyPath;
        }
        paths << at->keyPath;
        names << at->name;
        data << at->data;
    }
    held_.clear();
    // Their keys were there when this transaction first wrote them, and are
    // still unless another program took them away.
    if (!writeRows(keys, paths, names, data))
        heldLost_ = true;
    return !heldLost_;
}

void PgStoreBackend::forget() {
    written_.clear();
    held_.clear();
    heldAtSavepoint_.clear();
    heldLost_ = false;
}

bool PgStoreBackend::writeKeys(const QList<KeyValues>& keys) {
    if (!usable() || !flush())
        return false;
    // One row a value: the server refuses a statement that would update one
    // row twice, so a name given again under a key replaces its earlier data
    // here. Each key is looked up once, one without values too.
    QStringList keyPaths, paths, names;
    QList<QByteArray> data;
    QHash<QString, qsizetype> keyNumbers;                           // by folded path, into rowsOf
    std::vector<std::vector<std::pair<QString, qsizetype>>> rowsOf; // folded name, row
    for (const KeyValues& key : keys) {
        const QString path = fold_case(key.keyPath);
        auto number = keyNumbers.constFind(path);
        if (number == keyNumbers.cend()) {
            number = keyNumbers.insert(path, qsizetype(rowsOf.size()));
            rowsOf.emplace_back();
            keyPaths << key.keyPath;
        }
        auto& known = rowsOf[size_t(*number)];
        for (const Named& v : key.values) {
            QString name = fold_case(v.name);
            const auto same = std::find_if(known.cbegin(), known.cend(),
                                           [&](const auto& row) { return row.first == name; });
            if (same != known.cend()) {
                data[same->second] = v.data;
                continue;
            }
            known.emplace_back(std::move(name), names.size());
            paths << key.keyPath;
            names << v.name;
            data << v.data;
        }
    }
    return keyPaths.isEmpty() || writeRows(keyPaths, paths, names, data);
}

bool PgStoreBackend::makeKey(const QString& keyPath) {
    const QStringList parts = keyPath.split(u'\\', Qt::SkipEmptyParts);
    if (parts.isEmpty() || !usable())
        return false;
    // One statement: every level or none.
    const Result r = run(kMakeKey, {text(parts.join(u'\\'))});
    if (!r.ok() && r.get())
        report("key creation");
    return r.ok();
}

bool PgStoreBackend::keyExists(const QString& keyPath) {
    if (!usable())
        return false;
    Result r = query(kKeyExists, false, text(keyPath));
    if (!r.ok() && r.get())
        report("key query");
    return r.ok() && r.rows() == 1;
}

qint64 PgStoreBackend::highestSubkey(const QString& keyPath) {
    if (!usable())
        return 0;
    Result r = query(kHighest, false, text(keyPath));
    if (!r.ok() || r.rows() != 1) {
        if (r.get())
            report("subkey query");
        return 0;
    }
    return r.bytes(0, 0).toLongLong();
}

bool PgStoreBackend::begin() {
    const bool ok =
        depth_ == 0 ? exec("BEGIN") : exec(QByteArray("SAVEPOINT s" + QByteArray::number(depth_)));
    if (!ok)
        return false;
    if (depth_ == 0)
        forget();
    else
        heldAtSavepoint_.push_back(held_);
    ++depth_;
    return true;
}

bool PgStoreBackend::commit() {
    if (depth_ == 0)
        return false;
    --depth_;
    if (depth_ > 0) {
        heldAtSavepoint_.pop_back();
        return exec(QByteArray("RELEASE SAVEPOINT s" + QByteArray::number(depth_)));
    }
    // A statement that failed inside the transaction has aborted it; the
    // server would answer COMMIT with a rollback.
    const bool stored = PQtransactionStatus(conn_) != PQTRANS_INERROR && flush();
    forget();
    if (!stored) {
        exec("ROLLBACK");
        return false;
    }
    const Result r = answer(PQsendQuery(conn_, "COMMIT"));
    if (r.ok() && std::strcmp(PQcmdStatus(r.get()), "COMMIT") == 0)
        return true;
    report("COMMIT");
    if (PQtransactionStatus(conn_) != PQTRANS_IDLE)
        exec("ROLLBACK");
    return false;
}

void PgStoreBackend::rollback() {
    if (depth_ == 0)
        return;
    --depth_;
    if (depth_ > 0) {
        const QByteArray name = "s" + QByteArray::number(depth_);
        exec(QByteArray("ROLLBACK TO SAVEPOINT " + name));
        exec(QByteArray("RELEASE SAVEPOINT " + name));
        // The server is back where the savepoint began, and so are the held
        // writes. What was stored since is undone, so only the values held
        // then are known to be stored.
        held_ = std::move(heldAtSavepoint_.back());
        heldAtSavepoint_.pop_back();
        written_.clear();
        for (auto at = held_.keyBegin(); at != held_.keyEnd(); ++at)
            written_.insert(*at);
        return;
    }
    forget();
    if (PQstatus(conn_) == CONNECTION_OK && PQtransactionStatus(conn_) != PQTRANS_IDLE)
        exec("ROLLBACK");
}

std::optional<StoreContents> PgStoreBackend::contents() {
    if (!usable() || !flush())
        return std::nullopt;
    const Result keys = run(kAllKeys, {}, true);
    const Result vals = run(kAllValues, {}, true);
    const Result versions = run(kAllVersions, {});
    if (!keys.ok() || !vals.ok() || !versions.ok()) {
        report("reading the whole store");
        return std::nullopt;
    }
    StoreContents out;
    for (int i = 0; i < keys.rows(); ++i)
        out.keys << keys.text(i, 0);
    for (int i = 0; i < vals.rows(); ++i) {
        const QByteArray type = vals.bytes(i, 2); // int4, big-endian
        if (type.size() != 4)
            return std::nullopt;
        const auto* b = reinterpret_cast<const unsigned char*>(type.constData());
        const qint32 n =
            qint32(quint32(b[0]) << 24 | quint32(b[1]) << 16 | quint32(b[2]) << 8 | quint32(b[3]));
        out.values.push_back({vals.text(i, 0), vals.text(i, 1), n, vals.bytes(i, 3)});
    }
    for (int i = 0; i < versions.rows(); ++i)
        out.versions.push_back({versions.bytes(i, 0).toLongLong(),
                                versions.bytes(i, 1).toLongLong(), versions.text(i, 2)});
    return out;
}

bool PgStoreBackend::add(const StoreContents& contents) {
    if (!usable() || !flush())
        return false;
    for (const QString& key : contents.keys)
        if (!run(kAddKey, {text(key)}).ok()) {
            report("adding a key");
            return false;
        }
    for (const StoreContents::Value& v : contents.values)
        if (!run(kAddValue,
                 {text(v.keyPath), text(v.name), text(QString::number(v.type)), blob(v.data)})
                 .ok()) {
            report("adding a value");
            return false;
        }
    for (const StoreContents::AccountVersion& v : contents.versions)
        if (!run(kAddVersion,
                 {text(QString::number(v.account)), text(QString::number(v.version)), text(v.seat)})
                 .ok()) {
            report("adding a version");
            return false;
        }
    return true;
}

namespace {
Param number(qint64 n) {
    return text(QString::number(n));
}
} // namespace

std::optional<Versions::Version> PgStoreBackend::version(qint64 account) {
    if (!usable())
        return std::nullopt;
    Result r = query(kVersion, false, number(account));
    if (!r.ok()) {
        if (r.get())
            report("reading a version");
        return std::nullopt;
    }
    if (r.rows() == 0)
        return Version{};
    return Version{r.bytes(0, 0).toLongLong(), r.text(0, 1)};
}

std::optional<QList<qint64>> PgStoreBackend::numbers(qint64 from, qint64 to) {
    if (!usable())
        return std::nullopt;
    Result r = query(kVersionNumbers, false, number(from), number(to));
    if (!r.ok()) {
        if (r.get())
            report("reading the versions");
        return std::nullopt;
    }
    QList<qint64> out(qMax<qint64>(to - from + 1, 0), 0);
    for (int i = 0; i < r.rows(); ++i)
        out[r.bytes(i, 0).toLongLong() - from] = r.bytes(i, 1).toLongLong();
    return out;
}

Versions::Claim PgStoreBackend::claim(qint64 account, qint64 expected, const QString& seat) {
    if (!usable())
        return {};
    // Counted up where it stands at expected, or made at version 1 from 0.
    Result r = expected == 0
                   ? query(kVersionClaimNew, false, number(account), text(seat))
                   : query(kVersionClaim, false, number(account), number(expected), text(seat));
    if (!r.ok()) {
        if (r.get())
            report("claiming a version");
        return {};
    }
    if (r.rows() == 1)
        return {Claim::Claimed, {r.bytes(0, 0).toLongLong(), seat}};
    const std::optional<Version> standing = version(account);
    if (!standing)
        return {};
    return {Claim::Changed, *standing};
}

bool PgStoreBackend::advance(qint64 from, qint64 to, const QString& seat) {
    if (!usable())
        return false;
    Result r = query(kVersionAdvance, false, number(from), number(to), text(seat));
    if (!r.ok() && r.get())
        report("counting versions up");
    return r.ok();
}

Leases::Taking PgStoreBackend::take(qint64 account, const QString& seat, int seconds, qint64 mine) {
    if (!usable())
        return {0, {}, false};
    Result r = query(kLeaseTake, false, number(account), text(seat), number(seconds), number(mine));
    if (!r.ok()) {
        if (r.get())
            report("taking a lease");
        return {0, {}, false};
    }
    if (r.rows() == 1)
        return {r.bytes(0, 0).toLongLong(), {}, true};
    Result held = query(kLeaseHolder, false, number(account));
    if (!held.ok() || held.rows() != 1) {
        if (held.get())
            report("reading a lease");
        return {0, {}, false};
    }
    return {0, held.text(0, 0), true};
}

Leases::Held PgStoreBackend::renew(qint64 account, qint64 lease, int seconds) {
    if (!usable())
        return Held::Unknown;
    Result r = query(kLeaseRenew, false, number(account), number(lease), number(seconds));
    if (!r.ok()) {
        if (r.get())
            report("renewing a lease");
        return Held::Unknown;
    }
    return std::strcmp(PQcmdTuples(r.get()), "1") == 0 ? Held::Ours : Held::Lost;
}

bool PgStoreBackend::end(qint64 account, qint64 lease) {
    if (!usable())
        return false;
    Result r = query(kLeaseEnd, false, number(account), number(lease));
    if (!r.ok() && r.get())
        report("ending a lease");
    return r.ok();
}

std::optional<Leases::Holder> PgStoreBackend::holder(qint64 account) {
    if (!usable())
        return std::nullopt;
    Result r = query(kLeaseHolder, false, number(account));
    if (!r.ok()) {
        if (r.get())
            report("reading a lease");
        return std::nullopt;
    }
    if (r.rows() != 1)
        return std::nullopt;
    return Holder{r.text(0, 0), r.bytes(0, 1).toLongLong()};
}

std::optional<QList<Leases::Live>> PgStoreBackend::live() {
    if (!usable())
        return std::nullopt;
    Result r = query(kLeasesLive, false);
    if (!r.ok()) {
        if (r.get())
            report("reading the leases");
        return std::nullopt;
    }
    QList<Live> out;
    out.reserve(r.rows());
    for (int i = 0; i < r.rows(); ++i)
        out.append({r.bytes(i, 0).toLongLong(), {r.text(i, 1), r.bytes(i, 2).toLongLong()}});
    return out;
}

Leases::LiveAbove PgStoreBackend::live_from(qint64 n, const QString& seat) {
    LiveAbove out;
    out.reached = false;
    // Until the deletion ends, no seat takes, renews or ends a lease.
    if (!usable() || !exec("LOCK TABLE leases IN SHARE ROW EXCLUSIVE MODE"))
        return out;
    Result r = query(kLeaseLiveFrom, false, number(n), text(seat));
    if (!r.ok()) {
        if (r.get())
            report("reading the leases");
        return out;
    }
    out.reached = true;
    if (r.rows() == 1)
        out = {true, r.bytes(0, 0).toLongLong(), {r.text(0, 1), r.bytes(0, 2).toLongLong()}};
    return out;
}

bool PgStoreBackend::renumber(qint64 n) {
    if (!usable())
        return false;
    const bool ok = run(kLeaseDrop, {number(n)}).ok() && run(kLeaseDown, {number(n)}).ok() &&
                    run(kLeaseBack, {}).ok();
    if (!ok)
        report("moving the leases");
    return ok;
}

} // namespace zc

namespace zc {

bool PgStoreBackend::tell_time(qint64 account) {
    if (!usable())
        return false;
    Result r = query(kNotify, false, text(u"t "_s + QString::number(account)));
    if (!r.ok() && r.get())
        report("telling the seats");
    return r.ok();
}

bool PgStoreBackend::post_order(const QString& seat, const SeatOrder& order) {
    if (!usable())
        return false;
    Result r =
        query(kOrderPost, false, text(seat), number(order.account),
              text(order.kind == SeatOrder::End ? u"end"_s : u"message"_s), text(order.text));
    if (!r.ok() || r.rows() != 1) {
        if (r.get())
            report("storing an order for a seat");
        return false;
    }
    return true;
}

std::optional<std::vector<SeatOrder>> PgStoreBackend::take_orders(const QString& seat) {
    if (!usable())
        return std::nullopt;
    Result r = query(kOrderTake, false, text(seat));
    if (!r.ok()) {
        if (r.get())
            report("taking the seat's orders");
        return std::nullopt;
    }
    std::vector<std::pair<qint64, SeatOrder>> taken;
    for (int i = 0; i < r.rows(); ++i) {
        // Too old to be taken up, or of a kind this program does not know.
        const QByteArray kind = r.bytes(i, 2);
        if (r.bytes(i, 4) != "t" || (kind != "end" && kind != "message"))
            continue;
        taken.push_back({r.bytes(i, 0).toLongLong(),
                         {kind == "end" ? SeatOrder::End : SeatOrder::Message,
                          r.bytes(i, 1).toLongLong(), r.text(i, 3)}});
    }
    std::sort(taken.begin(), taken.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<SeatOrder> out;
    out.reserve(taken.size());
    for (auto& [id, order] : taken)
        out.push_back(std::move(order));
    return out;
}

bool PgStoreBackend::listen(QObject* context, Listener listener) {
    listeners_.emplace_back(context, std::move(listener));
    // LISTENed already, or at the next connection.
    if (notifier_ || !usable())
        return true;
    return start_listening();
}

bool PgStoreBackend::start_listening() {
    if (depth_ > 0 || !answer(PQsendQuery(conn_, kListen)).ok()) {
        report("LISTEN");
        return false;
    }
    notifier_ = std::make_unique<QSocketNotifier>(PQsocket(conn_), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, &newsContext_,
                     [this] { socket_readable(); });
    return true;
}

void PgStoreBackend::socket_readable() {
    // A connection that went (the server gone, or a socket this program
    // shut) stays readable: it is watched again once it is made anew.
    if (!PQconsumeInput(conn_) || PQstatus(conn_) != CONNECTION_OK)
        notifier_->setEnabled(false);
    collect_news();
}

void PgStoreBackend::collect_news() {
    while (PGnotify* n = PQnotifies(conn_)) {
        const QString payload = QString::fromUtf8(n->extra);
        PQfreemem(n);
        if (payload.startsWith(u"t "_s)) {
            bool ok = false;
            const qint64 account = payload.mid(2).toLongLong(&ok);
            if (ok && std::find(news_.accounts.cbegin(), news_.accounts.cend(), account) ==
                          news_.accounts.cend())
                news_.accounts.push_back(account);
        } else if (payload.startsWith(u"o "_s)) {
            const QString seat = payload.mid(2);
            if (std::find(news_.seats.cbegin(), news_.seats.cend(), seat) == news_.seats.cend())
                news_.seats.push_back(seat);
        }
    }
    const bool some = news_.missed || !news_.accounts.empty() || !news_.seats.empty();
    if (some && !deliveryQueued_) {
        deliveryQueued_ = true;
        QTimer::singleShot(0, &newsContext_, [this] { deliver(); });
    }
}

void PgStoreBackend::deliver() {
    deliveryQueued_ = false;
    const News news = std::exchange(news_, News{});
    std::erase_if(listeners_, [](const auto& l) { return l.first.isNull(); });
    // A listener may add another, or end its context.
    const auto listeners = listeners_;
    for (const auto& [context, listener] : listeners)
        if (context)
            listener(news);
}

} // namespace zc
