// A room of two seats on one PostgreSQL server, each seat zorbel-controld
// on a private system bus of its own with logind's mock and a client: the
// store and the seat's name come from each service's configuration, and
// the database's password from a password file that only the service's
// user can read. The database takes no login without that password.

#include "service_fixture.h"

#include "authority/session_authority.h"
#include "store/store_values.h"
#include "support/test_pg.h"
#include "support/test_store.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace zc;
using namespace zc::test;

class tst_service_room : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void the_second_seat_is_refused_naming_the_first();
    void the_seat_user_reads_no_credential();

private:
    // Only the service's user reads the password file (mode 0600) in a
    // folder that every user may enter.
    bool writePasswordFile(QString* why);
    // Takes the first line of pg_hba.conf: a login to the room's database
    // as the room's user needs the password.
    bool requirePassword(QString* why);

    std::unique_ptr<FakeApp> room_;
    QString role_;
    QString hba_;
    QByteArray hbaBefore_;
    QTemporaryDir credentials_;
    QString passFile_;
    QString uri_;
    ServiceFixture a_;
    ServiceFixture b_;
};

bool tst_service_room::writePasswordFile(QString* why) {
    passFile_ = credentials_.filePath(u"pgpass"_s);
    QFile f(passFile_);
    if (!QFile::setPermissions(credentials_.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                        QFile::ExeOwner | QFile::ExeGroup |
                                                        QFile::ExeOther | QFile::ReadGroup |
                                                        QFile::ReadOther) ||
        !f.open(QIODevice::WriteOnly) || !f.setPermissions(QFile::ReadOwner | QFile::WriteOwner) ||
        f.write("*:*:" + room_->temp.database->name().toUtf8() + ':' + role_.toUtf8() +
                ":the-room-password\n") < 0) {
        *why = u"cannot write %1"_s.arg(passFile_);
        return false;
    }
    return true;
}

bool tst_service_room::requirePassword(QString* why) {
    hba_ = QFile::symLinkTarget(test_pg_host()) + u"/data/pg_hba.conf"_s;
    QFile f(hba_);
    if (!f.open(QIODevice::ReadWrite)) {
        *why = u"cannot change %1"_s.arg(hba_);
        return false;
    }
    hbaBefore_ = f.readAll();
    f.seek(0);
    f.write("local " + room_->temp.database->name().toUtf8() + ' ' + role_.toUtf8() +
            " scram-sha-256\n" + hbaBefore_);
    f.close();
    PgConnection(u"postgres"_s).exec("SELECT pg_reload_conf()");
    return true;
}

void tst_service_room::initTestCase() {
    if (test_pg_host().isEmpty())
        QSKIP("no PostgreSQL server for the tests");
    room_ = std::make_unique<FakeApp>(Backend::Postgres);
    // The services' clock is the machine's: the account is reset today.
    room_->clock.set(QDateTime::currentDateTime());
    room_->addAccount({{val::logid, u"fred"_s}, {val::timeleft, u"500"_s}});
    const QString database = room_->temp.database->name();
    role_ = u"zc_room_%1"_s.arg(::getpid());
    {
        PgConnection admin(database);
        admin.exec(
            QByteArray("CREATE ROLE " + role_.toUtf8() +
                       " LOGIN PASSWORD 'the-room-password';"
                       "GRANT SELECT, INSERT, UPDATE, DELETE ON keys, vals, leases, versions,"
                       " actions TO " +
                       role_.toUtf8() + ";GRANT USAGE ON SEQUENCE actions_id_seq TO " +
                       role_.toUtf8())
                .constData());
    }
    uri_ = u"postgresql:///%1?host=%2&user=%3"_s.arg(database, test_pg_host(), role_);
    QString why;
    QVERIFY2(writePasswordFile(&why), qPrintable(why));
    QVERIFY2(requirePassword(&why), qPrintable(why));
    for (auto [f, seat] : {std::pair{&a_, u"room/A"_s}, std::pair{&b_, u"room/B"_s}}) {
        f->configStore = uri_;
        f->configSeat = seat;
        f->serviceEnv.insert(u"PGPASSFILE"_s, passFile_);
        // A client started again after a restart of its service comes in time.
        f->clientGraceMs = 15000;
        if (!f->start(&why))
            QSKIP(qPrintable(why));
        QVERIFY2(f->startService(), qPrintable(f->journal()));
        f->addSession(u"s1"_s, 65534, u"nobody"_s);
    }
}

void tst_service_room::cleanupTestCase() {
    if (hba_.isEmpty())
        return;
    QFile f(hba_);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(hbaBefore_);
    f.close();
    PgConnection(u"postgres"_s).exec("SELECT pg_reload_conf()");
    room_.reset();
    PgConnection(u"postgres"_s)
        .exec(QByteArray("DROP ROLE IF EXISTS " + role_.toUtf8()).constData());
}

void tst_service_room::the_second_seat_is_refused_naming_the_first() {
    QTRY_VERIFY(a_.journal().contains(u"as the seat room/A;"_s));
    QTRY_VERIFY(b_.journal().contains(u"as the seat room/B;"_s));
    auto first = a_.clientAsNobody({u"--logon"_s, u"1"_s, u"secret"_s}, u"s1"_s);
    QTRY_COMPARE(last_line(*first, u"logon"_s), u"logon 0 500"_s);
    auto second = b_.clientAsNobody({u"--logon"_s, u"1"_s, u"secret"_s}, u"s1"_s);
    QTRY_VERIFY(!last_line(*second, u"where"_s).isEmpty());
    QCOMPARE(last_line(*second, u"logon"_s), u"logon %1 "_s.arg(int(LogonResult::InUse)));
    QCOMPARE(last_line(*second, u"where"_s), u"where room/A"_s);
    const auto holder = room_->temp.backend->leases().holder(1);
    QVERIFY(holder);
    QCOMPARE(holder->seat, u"room/A"_s);
    QTRY_VERIFY(output(*first).contains(u"Tick 498\n"_s));

    // The first service restarts: its session takes its own lease up
    // again and goes on counting, and the account stays refused elsewhere.
    a_.killService();
    QVERIFY2(a_.startService(), qPrintable(a_.journal()));
    auto again = a_.clientAsNobody({}, u"s1"_s);
    QTRY_VERIFY(output(*again).count(u"Tick "_s) >= 2);
    QVERIFY2(!a_.journal().contains(u"lease was taken"_s), qPrintable(a_.journal()));
    b_.addSession(u"s2"_s, 65534, u"nobody"_s);
    auto third = b_.clientAsNobody({u"--logon"_s, u"1"_s, u"secret"_s}, u"s2"_s);
    QTRY_VERIFY(!last_line(*third, u"where"_s).isEmpty());
    QCOMPARE(last_line(*third, u"where"_s), u"where room/A"_s);
    QCOMPARE(room_->temp.backend->leases().holder(1)->seat, u"room/A"_s);
}

void tst_service_room::the_seat_user_reads_no_credential() {
    // The password file is the service's alone.
    auto cat = a_.spawnAsNobody(u"cat"_s, {passFile_});
    QVERIFY(cat->waitForFinished(30000));
    QVERIFY(cat->exitCode() != 0);
    QVERIFY(!output(*cat).contains(u"the-room-password"_s));
    // Without it, the database takes no login: not the service's...
    QTemporaryDir state;
    QProcess service;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(u"PGPASSFILE"_s);
    env.insert(u"DBUS_SYSTEM_BUS_ADDRESS"_s, a_.busAddress());
    service.setProcessEnvironment(env);
    service.start(a_.serviceProgram(), {u"--config"_s, a_.configFile(), u"--state"_s, state.path(),
                                        u"--logs"_s, state.path()});
    QVERIFY(service.waitForFinished(30000));
    QCOMPARE(service.exitCode(), 1);
    QVERIFY2(service.readAllStandardError().contains("refused the connection"),
             "the service opened the store without the password file");
    // ...nor the seat user's, who has the address and no password.
    const QString psql = QStandardPaths::findExecutable(u"psql"_s);
    if (psql.isEmpty())
        QSKIP("no psql here to log in with as the seat user");
    auto login = a_.spawnAsNobody(psql, {u"-w"_s, uri_, u"-c"_s, u"SELECT 1"_s});
    QVERIFY(login->waitForFinished(30000));
    QVERIFY(login->exitCode() != 0);
    QVERIFY2(QString::fromUtf8(login->readAllStandardError()).contains(u"password"_s),
             "the seat user logged in to the room's database");
}

QTEST_GUILESS_MAIN(tst_service_room)
#include "tst_service_room.moc"
