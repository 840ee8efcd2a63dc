#pragma once

#include "store_backend.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QObject>
#include <QSet>

#include <initializer_list>

#include <memory>
#include <utility>
#include <vector>

struct pg_conn;
class QSocketNotifier;

namespace zc {

namespace pg {
class Result;
struct Param;
} // namespace pg

// The settings store in a PostgreSQL database, for a room of machines that
// share their accounts. The same two tables as the SQLite store, made by
// packaging/zorbel-control-schema.sql (which the program also runs itself on
// an empty database):
//   keys(path)                    one row for every level of every key
//   vals(path, name, type, data)  the values, data as bytea
//   leases(account, seat, number, expires)  the seats' leases on accounts
//   versions(account, version, seat)        the accounts' versions (versions.h)
//   actions(id, seat, account, kind, body, made)  orders for seats (room_news.h)
// Names are unique under lower(x COLLATE "C"), which folds A-Z only, as
// SQLite's NOCASE does. Every statement goes with its texts as parameters.
//
// Inside a transaction, a value written again after this transaction
// stored it is held here and sent with the others held at the next bulk
// read, bulk write or commit: every UPDATE of a row leaves a row version
// that stays until the transaction ends, and every later lookup of the row
// (a read, the next write's conflict check) walks all of them, so that a
// value written once an account (the account count, say) would make each
// write of a long transaction slower than the last.
//
// Every call is bounded: the server stops a statement that runs past the
// statement time-out (10 s, or ZORBEL_STORE_LIMIT_MS), and the program waits
// for an answer, or for a connection, half as long again. A call that gets
// no answer by then fails and drops the connection, which a later call
// outside a transaction makes again; TCP's keepalives and user time-out
// notice a server gone silent between calls. So the caller's thread never
// waits for the server longer than that.
//
// The seats are told of each other's changes with NOTIFY on the channel
// zorbel_control, sent in the transaction of the change: "t N" when account
// N's time left was changed, "o SEAT" when the seat has orders. Once a
// listener is given, the connection LISTENs on it (again on every new
// connection, which the listeners are told of as news missed), and a socket
// notifier on the connection's socket reads what comes between calls; what
// a call read on its way is handed over from the event loop after it.
class PgStoreBackend final : public StoreBackend, public Leases, public Versions, public RoomNews {
public:
    struct Opened {
        std::unique_ptr<PgStoreBackend> store; // null when error is set
        QString error; // names the server, port, database and user, never a password
        // With error: the server could not be reached or is starting or
        // stopping, so that opening it again later may succeed. Not set for
        // a refused login, a missing database, a database that holds other
        // tables, or an address libpq cannot read.
        bool canPass = false;
    };
    // Connects with a libpq connection URI (postgresql://... or
    // postgres://...; the password, when one is needed, comes from libpq's
    // password file). Creates the tables in a database that has none; a
    // refused database is left as it was. scratchFolder is the local folder
    // of the program's scratch files.
    static Opened open(const QString& uri, const QString& scratchFolder);

    ~PgStoreBackend() override;
    PgStoreBackend(const PgStoreBackend&) = delete;
    PgStoreBackend& operator=(const PgStoreBackend&) = delete;

    std::optional<QByteArray> read(const QString& keyPath, const QString& name) override;
    QList<Stored> readKey(const QString& keyPath) override;
    QList<Stored> readBelow(const QString& keyPath, const QStringList& names) override;
    bool write(const QString& keyPath, const QString& name, const QByteArray& data) override;
    bool writeKeys(const QList<KeyValues>& keys) override;
    bool makeKey(const QString& keyPath) override;
    bool keyExists(const QString& keyPath) override;
    qint64 highestSubkey(const QString& keyPath) override;
    bool begin() override;
    bool commit() override;
    void rollback() override;
    bool readFailed() const override;
    QString location() const override { return server_; }
    QString scratchFolder() const override { return scratch_; }
    std::optional<StoreContents> contents() override;
    bool add(const StoreContents& contents) override;
    Leases& leases() override { return *this; }
    Versions& versions() override { return *this; }
    RoomNews& news() override { return *this; }

    bool shared() const override { return true; }
    Taking take(qint64 account, const QString& seat, int seconds, qint64 mine) override;
    Held renew(qint64 account, qint64 number, int seconds) override;
    bool end(qint64 account, qint64 number) override;
    std::optional<Holder> holder(qint64 account) override;
    std::optional<QList<Live>> live() override;
    LiveAbove live_from(qint64 n, const QString& seat) override;
    bool renumber(qint64 n) override;

    bool tell_time(qint64 account) override;
    bool post_order(const QString& seat, const SeatOrder& order) override;
    std::optional<std::vector<SeatOrder>> take_orders(const QString& seat) override;
    bool listen(QObject* context, Listener listener) override;

    std::optional<Version> version(qint64 account) override;
    std::optional<QList<qint64>> numbers(qint64 from, qint64 to) override;
    Claim claim(qint64 account, qint64 expected, const QString& seat) override;
    bool advance(qint64 from, qint64 to, const QString& seat) override;

private:
    PgStoreBackend(pg_conn* conn, QString server, QString scratch, int waitMs);
    bool prepare();
    // The answer to what a PQsend... call sent (sent: what it returned), by
    // the wait's deadline; the connection dropped when it ran out.
    pg::Result answer(bool sent);
    // Runs a prepared statement.
    pg::Result run(const char* statement, std::initializer_list<pg::Param> params,
                   bool binaryResult = false);
    // Why the last call failed, for messages.
    QString why() const;
    bool usable();
    // Whether a statement failed as the connection went (a server that
    // restarted since the last one), outside a transaction, and a new
    // connection was made: the statement is then run once more.
    bool reconnected();
    // Runs a prepared statement, and once more on a new connection when the
    // old one had dropped outside a transaction.
    template <typename... Params>
    auto query(const char* statement, bool binaryResult, Params... params);
    bool exec(const char* sql);
    void report(const char* what) const;

    // Values of vals by folded key path and name.
    using Row = std::pair<QString, QString>;
    struct HeldValue {
        QString keyPath;
        QString name;
        QByteArray data;
    };
    // Stores the values held back; false when that fails, and the
    // transaction then cannot be committed.
    bool flush();
    // Stores values as write() stores each, in one statement, each row of
    // keyPaths, names and data (one row a value), where keys are the keys
    // of keyPaths, each once: true when all of them were stored, false when
    // a key is missing (none is stored then) or the statement failed.
    bool writeRows(const QStringList& keys, const QStringList& keyPaths, const QStringList& names,
                   const QList<QByteArray>& data);
    // The held writes and what is known of the transaction, gone with it.
    void forget();

    // LISTENs on the connection and watches its socket, while there are
    // listeners: false when the LISTEN failed.
    bool start_listening();
    // The notifications libpq has read, into the news to hand over, which
    // is then queued for the event loop.
    void collect_news();
    // The socket has something to read between calls.
    void socket_readable();
    // Hands the news over to the listeners.
    void deliver();

    pg_conn* conn_ = nullptr;
    QString server_;
    QString scratch_;
    int waitMs_;             // the longest wait for an answer or a connection
    bool timedOut_ = false;  // the last call got no answer in time
    QDeadlineTimer nextTry_; // no new connection is tried before it
    int depth_ = 0;
    // The values this transaction has stored with write(); only some of them
    // once there are many, as a value forgotten only goes to the server
    // again at its next write.
    QSet<Row> written_;
    QHash<Row, HeldValue> held_;                         // the last data of values written again
    std::vector<QHash<Row, HeldValue>> heldAtSavepoint_; // held_ as each open savepoint began
    bool heldLost_ = false;                              // a flush failed: only a rollback is left

    std::vector<std::pair<QPointer<QObject>, Listener>> listeners_;
    std::unique_ptr<QSocketNotifier> notifier_; // on the socket of the connection that LISTENs
    QObject newsContext_;                       // the queued hand-overs run in it
    News news_;                                 // read, not handed over yet
    bool deliveryQueued_ = false;
};

// Why a URI given on the command line or in the environment is refused: it
// cannot be read, or it carries a password (which belongs in libpq's
// password file, out of every other user's sight). Empty when it may be used.
QString postgres_uri_refusal(const QString& uri);

} // namespace zc
