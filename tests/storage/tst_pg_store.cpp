// The store in a PostgreSQL database, on the tests' private server: what
// only a server store has (names folded as SQLite's NOCASE folds them, the
// server's refusals), and the program's use of it (the address, the copy
// between stores, the seat's name).

#include "storage/pg_store.h"
#include "storage/store_open.h"
#include "store/settings_store.h"
#include "store/store_values.h"
#include "support/test_pg.h"
#include "support/test_store.h"

#include <QFile>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace Qt::StringLiterals;
using zc::test::PgConnection;
using zc::test::PgTestDatabase;

namespace {

const QString kProduct = u"HKEY_LOCAL_MACHINE\\"_s + zc::key::ProductKey;

QString tarnvex() {
    return qEnvironmentVariable("ZC_BINARY_DIR") + u"/src/shell/tarnvex"_s;
}

struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

Run run_program(const QStringList& args, const QStringList& env = {}) {
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.remove(u"ZORBEL_STORE"_s);
    e.remove(u"ZORBEL_SEAT"_s);
    e.remove(u"XDG_SEAT"_s);
    for (const QString& kv : env)
        e.insert(kv.section(u'=', 0, 0), kv.section(u'=', 1));
    p.setProcessEnvironment(e);
    p.start(tarnvex(), args);
    Run run;
    if (!p.waitForFinished(30000))
        return run;
    run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(p.readAllStandardError());
    return run;
}

// Every table of a database with its rows, to show that a refused open
// changed nothing.
QStringList db_snapshot(PgConnection& c) {
    QStringList out;
    for (const auto& row : c.exec("SELECT c.relname FROM pg_class c JOIN pg_namespace n"
                                  " ON n.oid = c.relnamespace WHERE n.nspname = 'public'"
                                  " ORDER BY 1"))
        out << QString::fromUtf8(row[0]);
    return out;
}

enum Fixture { NoServer, UnknownUser, NoDatabase, OtherTables, OurTablesAndMore, WrongColumns };

} // namespace

class TestPgStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void names_fold_a_to_z_only_data();
    void names_fold_a_to_z_only();
    void the_shipped_schema_makes_a_store();
    void a_store_without_leases_gets_the_table();
    void a_bulk_write_leaves_rows_that_hold_their_data();
    void refuses_servers_it_cannot_use_data();
    void refuses_servers_it_cannot_use();
    void refuses_an_address_with_a_password_data();
    void refuses_an_address_with_a_password();
    void refuses_a_store_whose_module_cannot_be_loaded();
    void copies_a_store_data();
    void copies_a_store();
    void the_program_runs_on_a_database();
    void names_the_seat_data();
    void names_the_seat();
};

void TestPgStore::init() {
    if (zc::test::test_pg_host().isEmpty())
        QSKIP("no PostgreSQL server for the tests (tests/support/pg-server.sh)");
}

void TestPgStore::names_fold_a_to_z_only_data() {
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<bool>("same");
    QTest::newRow("A and a are one letter") << u"Name"_s << u"NAME"_s << true;
    QTest::newRow("\u00c9 and \u00e9 stay two names") << u"caf\u00c9"_s << u"caf\u00e9"_s << false;
    QTest::newRow("\u00c4 and \u00e4 stay two names")
        << u"\u00c4rger"_s << u"\u00e4rger"_s << false;
}

void TestPgStore::names_fold_a_to_z_only() {
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(bool, same);
    zc::test::TempStore temp(zc::test::Backend::Postgres);
    zc::StoreBackend& b = *temp.backend;
    // Value names.
    QVERIFY(b.makeKey(kProduct));
    QVERIFY(b.write(kProduct, first, "1"));
    QVERIFY(b.write(kProduct, second, "2"));
    QCOMPARE(b.read(kProduct, first), same ? QByteArray("2") : QByteArray("1"));
    // Key names.
    QVERIFY(b.makeKey(kProduct + u'\\' + first));
    QCOMPARE(b.keyExists(kProduct + u'\\' + second), same);
    QVERIFY(b.makeKey(kProduct + u'\\' + second));
    PgConnection peek(temp.database->name());
    QCOMPARE(peek.exec("SELECT count(*) FROM vals")[0][0], same ? "1" : "2");
    QCOMPARE(peek.exec("SELECT count(*) FROM keys WHERE starts_with(path, $1)",
                       {(kProduct + u'\\').toUtf8()})[0][0],
             same ? "1" : "2");
}

void TestPgStore::the_shipped_schema_makes_a_store() {
    // An administrator's database made from the schema file opens as it is.
    PgTestDatabase db;
    QFile schema(qEnvironmentVariable("ZC_SOURCE_DIR") + u"/packaging/zorbel-control-schema.sql"_s);
    QVERIFY(schema.open(QIODevice::ReadOnly));
    {
        PgConnection admin(db.name());
        admin.exec(schema.readAll().constData());
    }
    QTemporaryDir dir;
    auto opened = zc::PgStoreBackend::open(db.uri(), dir.path());
    QVERIFY2(opened.store, qPrintable(opened.error));
    zc::SettingsStore store(*opened.store);
    store.reg_make_key(zc::key::ProductKey, zc::HKEY_LOCAL_MACHINE);
    QVERIFY(store.put(zc::key::ProductKey, zc::val::Number, u"2"_s));
    QCOMPARE(store.value(zc::key::ProductKey, zc::val::Number), u"2"_s);
}

void TestPgStore::a_store_without_leases_gets_the_table() {
    // A store made before it had leases: keys and vals only.
    PgTestDatabase db;
    {
        PgConnection admin(db.name());
        admin.exec("CREATE TABLE keys (path text NOT NULL);"
                   "CREATE UNIQUE INDEX keys_path ON keys (lower(path COLLATE \"C\"));"
                   "CREATE TABLE vals (path text NOT NULL, name text NOT NULL,"
                   " type integer NOT NULL, data bytea NOT NULL);"
                   "CREATE UNIQUE INDEX vals_path_name ON vals"
                   " (lower(path COLLATE \"C\"), lower(name COLLATE \"C\"));"
                   "INSERT INTO keys VALUES ('HKEY_LOCAL_MACHINE');");
    }
    QTemporaryDir dir;
    auto opened = zc::PgStoreBackend::open(db.uri(), dir.path());
    QVERIFY2(opened.store, qPrintable(opened.error));
    zc::Leases& leases = opened.store->leases();
    QVERIFY(leases.shared());
    const zc::Leases::Taking taken = leases.take(1, u"room/A"_s, 60, 0);
    QCOMPARE(taken.number, 1);
    QCOMPARE(leases.take(1, u"room/B"_s, 60, 0).heldBy, u"room/A"_s);
    QCOMPARE(PgConnection(db.name()).exec("SELECT count(*) FROM keys").value(0).value(0), "1");
}

void TestPgStore::a_bulk_write_leaves_rows_that_hold_their_data() {
    // The deletion writes every account back, most values as they were: a
    // row that holds its data keeps its row version (the transaction that
    // made it), the others get a new one.
    zc::test::TempStore temp(zc::test::Backend::Postgres);
    zc::StoreBackend& b = *temp.backend;
    const QString account = kProduct + u"\\1"_s;
    QVERIFY(b.makeKey(account));
    QVERIFY(b.write(account, u"logid"_s, "fred"));
    QVERIFY(b.write(account, u"Notes"_s, "old"));
    PgConnection peek(temp.database->name());
    const auto version = [&](const QByteArray& name) {
        return peek.exec("SELECT xmin::text FROM vals WHERE name = $1", {name}).value(0).value(0);
    };
    const QByteArray logid = version("logid");
    const QByteArray notes = version("Notes");
    QVERIFY(b.writeKeys({{account, {{u"LOGID"_s, "fred"}, {u"Notes"_s, "new"}}}}));
    QCOMPARE(version("logid"), logid);
    QVERIFY(version("Notes") != notes);
    QCOMPARE(b.read(account, u"notes"_s), QByteArray("new"));
}

void TestPgStore::refuses_servers_it_cannot_use_data() {
    QTest::addColumn<int>("fixture");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("canPass");
    QTest::newRow("a server that cannot be reached")
        << int(NoServer) << u"the server cannot be reached"_s << true;
    QTest::newRow("a login the server refuses")
        << int(UnknownUser) << u"refused the connection"_s << false;
    QTest::newRow("a database that does not exist")
        << int(NoDatabase) << u"refused the connection"_s << false;
    QTest::newRow("a database of another program")
        << int(OtherTables) << u"other tables than a settings store (public.contacts)"_s << false;
    QTest::newRow("a store with another program's table beside its own")
        << int(OurTablesAndMore) << u"other tables than a settings store (public.extra)"_s << false;
    QTest::newRow("tables named like the store's with other columns")
        << int(WrongColumns) << u"do not have the columns"_s << false;
}

void TestPgStore::refuses_servers_it_cannot_use() {
    QFETCH(int, fixture);
    QFETCH(QString, reason);
    QFETCH(bool, canPass);
    PgTestDatabase db;
    PgConnection admin(db.name());
    QString host = zc::test::test_pg_host();
    QString user = u"zc"_s;
    QString database = db.name();
    QTemporaryDir dir;
    switch (fixture) {
    case NoServer:
        host = dir.path(); // a folder with no server's socket in it
        break;
    case UnknownUser:
        user = u"intruder"_s;
        break;
    case NoDatabase:
        database = u"no_such_database"_s;
        break;
    case OtherTables:
        admin.exec("CREATE TABLE contacts (name text); INSERT INTO contacts VALUES ('Fred')");
        break;
    case OurTablesAndMore:
        admin.exec("CREATE TABLE keys (path text NOT NULL);"
                   "CREATE TABLE vals (path text NOT NULL, name text NOT NULL,"
                   " type integer NOT NULL, data bytea NOT NULL);"
                   "CREATE TABLE extra (x integer)");
        break;
    case WrongColumns:
        admin.exec("CREATE TABLE keys (path text); CREATE TABLE vals (path text, name text,"
                   " value text)");
        break;
    }
    const QStringList before = db_snapshot(admin);
    const QString uri = u"postgresql:///%1?host=%2&user=%3"_s.arg(database, host, user);
    const zc::OpenedStore opened = zc::open_store(uri, u"test/seat0"_s);
    QVERIFY2(!opened.store, "the store opened");
    // The message names the server's socket folder, port, database and user.
    for (const QString& part :
         {host, u"port 5432"_s, u"database "_s + database, u"user "_s + user, reason})
        QVERIFY2(opened.error.contains(part), qPrintable(opened.error));
    QCOMPARE(opened.canPass, canPass);
    QCOMPARE(db_snapshot(admin), before);

    if (!canPass) {
        // The program reports it and ends.
        const Run run = run_program({u"--store"_s, uri});
        QVERIFY2(run.exitCode > 0, qPrintable(run.err));
        QVERIFY2(run.err.contains(reason) && run.err.contains(host), qPrintable(run.err));
        QCOMPARE(db_snapshot(admin), before);
    }
}

void TestPgStore::refuses_an_address_with_a_password_data() {
    QTest::addColumn<QString>("uri");
    QTest::addColumn<bool>("asVariable");
    const QString host = zc::test::test_pg_host();
    QTest::newRow("a password in the user part, on the command line")
        << u"postgresql://zc:s3cret@/postgres?host=%1"_s.arg(host) << false;
    QTest::newRow("a password as a parameter, in the environment")
        << u"postgres:///postgres?host=%1&user=zc&password=s3cret"_s.arg(host) << true;
    QTest::newRow("a password as a parameter, with sslmode")
        << u"postgresql://zc@localhost/postgres?sslmode=require&password=s3cret"_s << false;
}

void TestPgStore::refuses_an_address_with_a_password() {
    QFETCH(QString, uri);
    QFETCH(bool, asVariable);
    const zc::OpenedStore opened = zc::open_store(uri, u"test/seat0"_s);
    QVERIFY(!opened.store);
    QVERIFY2(opened.error.contains(u"carries a password"_s), qPrintable(opened.error));
    QVERIFY(!opened.error.contains(u"s3cret"_s));

    const QStringList args = asVariable ? QStringList{} : QStringList{u"--store"_s, uri};
    const QStringList env = asVariable ? QStringList{u"ZORBEL_STORE="_s + uri} : QStringList{};
    const Run run = run_program(args, env);
    QVERIFY2(run.exitCode > 0, qPrintable(run.err));
    QVERIFY2(run.err.contains(u"carries a password"_s), qPrintable(run.err));
    QVERIFY(!run.err.contains(u"s3cret"_s));
    // Nor does --help show it.
    const Run help = run_program(args + QStringList{u"--help"_s}, env);
    QCOMPARE(help.exitCode, 0);
    QVERIFY2(!help.out.contains(u"s3cret"_s), qPrintable(help.out));
    QVERIFY2(help.out.contains(u"carries a password"_s), qPrintable(help.out));
}

void TestPgStore::refuses_a_store_whose_module_cannot_be_loaded() {
    const QString uri = u"postgresql:///postgres?host=%1&user=zc"_s.arg(zc::test::test_pg_host());
    const char* missing = "zorbel-no-such-module.so";
    const zc::OpenedStore opened = zc::open_store(uri, u"test/seat0"_s, missing);
    QVERIFY(!opened.store);
    QVERIFY2(opened.error.startsWith(
                 u"The PostgreSQL store needs zorbel-no-such-module.so, which cannot be loaded "
                 u"(install the package zorbel-control-postgresql): "_s),
             qPrintable(opened.error));
    QVERIFY(!opened.canPass);
    QCOMPARE(zc::store_name_refusal(uri, missing), opened.error);
    // The real module is there, and reads the address.
    QCOMPARE(zc::store_name_refusal(uri), QString());
}

void TestPgStore::copies_a_store_data() {
    QTest::addColumn<bool>("fromFile");
    QTest::addColumn<bool>("targetHoldsKeys");
    QTest::newRow("from a file into an empty database") << true << false;
    QTest::newRow("from a database into a new file") << false << false;
    QTest::newRow("into a database that holds keys: refused") << true << true;
    QTest::newRow("into a file that holds keys: refused") << false << true;
}

void TestPgStore::copies_a_store() {
    QFETCH(bool, fromFile);
    QFETCH(bool, targetHoldsKeys);
    zc::test::TempStore file(zc::test::Backend::Sqlite);
    zc::test::TempStore database(zc::test::Backend::Postgres);
    zc::test::TempStore& source = fromFile ? file : database;
    zc::test::TempStore& target = fromFile ? database : file;
    // Every level, a value of another program's type, Latin-1 bytes and
    // names in their own capitals.
    zc::StoreBackend& from = *source.backend;
    QVERIFY(from.makeKey(kProduct + u"\\1"_s));
    QVERIFY(from.write(kProduct, u"Number"_s, QByteArray("1\0\0", 3)));
    QVERIFY(from.write(kProduct + u"\\1"_s, u"logid"_s, QByteArray("caf\xe9", 4)));
    zc::StoreContents extra;
    extra.values.push_back({kProduct, u"Item"_s, 4, QByteArray("\x02\0\0\0", 4)});
    QVERIFY(from.begin() && from.add(extra) && from.commit());
    if (targetHoldsKeys)
        QVERIFY(target.backend->makeKey(u"HKEY_LOCAL_MACHINE\\Other"_s));
    const auto before = target.backend->contents();
    QVERIFY(before);
    const QString sourceName = source.path, targetName = target.path;
    // The program opens both itself.
    source.store.reset();
    source.backend.reset();
    target.store.reset();
    target.backend.reset();

    const Run run = run_program({u"--copy-store"_s, sourceName, targetName},
                                {u"XDG_RUNTIME_DIR="_s + file.dir.path()});
    source.reopen();
    target.reopen();
    const auto copied = target.backend->contents();
    QVERIFY(copied);
    if (targetHoldsKeys) {
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(u"holds keys already"_s), qPrintable(run.err));
        QCOMPARE(copied->keys, before->keys);
        QCOMPARE(copied->values.size(), before->values.size());
        return;
    }
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.out.contains(u"Copied 5 keys and 3 values"_s), qPrintable(run.out));
    const auto original = source.backend->contents();
    QCOMPARE(copied->keys, original->keys);
    QCOMPARE(copied->values.size(), original->values.size());
    for (size_t i = 0; i < copied->values.size(); ++i) {
        const auto& a = copied->values[i];
        const auto& b = original->values[i];
        QCOMPARE(a.keyPath, b.keyPath);
        QCOMPARE(a.name, b.name);
        QCOMPARE(a.type, b.type);
        QCOMPARE(a.data, b.data);
    }
}

void TestPgStore::the_program_runs_on_a_database() {
    PgTestDatabase db;
    QTemporaryDir runtime;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"XDG_RUNTIME_DIR"_s, runtime.path());
    env.insert(u"ZORBEL_STORE"_s, db.uri());
    p.setProcessEnvironment(env);
    p.start(tarnvex(), {u"--seat"_s, u"lab/front"_s});
    QTemporaryDir scratch;
    auto started = [&] {
        auto opened = zc::PgStoreBackend::open(db.uri(), scratch.path());
        return opened.store &&
               !zc::is_missing(
                   zc::SettingsStore(*opened.store).value(zc::key::ProductKey, zc::val::autorun));
    };
    QVERIFY(QTest::qWaitFor(started, 30000));
    // The seat's lock file lies in its own folder of the runtime folder.
    QVERIFY(QFile::exists(runtime.filePath(u"zorbel-control/lab%2Ffront/tarnvex.lock"_s)));
    // A second program at the same seat is refused; one at another seat
    // would take its own lock.
    const Run second = run_program({u"--store"_s, db.uri(), u"--seat"_s, u"lab/front"_s},
                                   {u"XDG_RUNTIME_DIR="_s + runtime.path()});
    QCOMPARE(second.exitCode, 1);
    QVERIFY2(second.err.contains(u"running already"_s), qPrintable(second.err));
    ::kill(p.processId(), SIGTERM);
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 0);
}

void TestPgStore::names_the_seat_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("env");
    QTest::addColumn<QString>("seat");
    const QString host = QSysInfo::machineHostName();
    QTest::newRow("the host and the first seat by default")
        << QStringList{} << QStringList{} << host + u"/seat0"_s;
    QTest::newRow("the host and logind's seat")
        << QStringList{} << QStringList{u"XDG_SEAT=seat1"_s} << host + u"/seat1"_s;
    QTest::newRow("ZORBEL_SEAT names it")
        << QStringList{} << QStringList{u"ZORBEL_SEAT=lab/3"_s} << u"lab/3"_s;
    QTest::newRow("--seat goes before ZORBEL_SEAT")
        << QStringList{u"--seat"_s, u"front desk"_s} << QStringList{u"ZORBEL_SEAT=lab/3"_s}
        << u"front desk"_s;
    QTest::newRow("--seat=NAME") << QStringList{u"--seat=back"_s} << QStringList{} << u"back"_s;
}

void TestPgStore::names_the_seat() {
    QFETCH(QStringList, args);
    QFETCH(QStringList, env);
    QFETCH(QString, seat);
    const Run run = run_program(args + QStringList{u"--help"_s}, env);
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.out.contains(u"\nSeat: "_s + seat + u'\n'), qPrintable(run.out));
}

QTEST_GUILESS_MAIN(TestPgStore)
#include "tst_pg_store.moc"
