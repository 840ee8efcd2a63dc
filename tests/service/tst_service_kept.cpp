// The service on a store on a PostgreSQL server (the tests' own): the time
// left a session could not write while the server was away outlives a
// restart of the service, and is charged once the server is back.
#include "service_fixture.h"
#include "storage/pg_store.h"
#include "store/store_values.h"
#include "support/test_pg.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace zc;
using namespace zc::test;

class tst_service_kept : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void a_kept_count_outlives_a_restart_of_the_service();

private:
    // The server refuses new connections to the store's database and ends
    // the open ones: a server out of reach.
    void cutOff(ServiceFixture& f, bool off);
    // The time left the state folder keeps for account n with the lease it
    // waits to release, empty for none.
    static QString keptInStateFolder(ServiceFixture& f, int n);
};

void tst_service_kept::cutOff(ServiceFixture& f, bool off) {
    PgConnection admin(u"postgres"_s);
    const QByteArray name = f.data.temp.database->name().toLatin1();
    admin.exec(
        QByteArray("ALTER DATABASE " + name + " ALLOW_CONNECTIONS " + (off ? "false" : "true"))
            .constData());
    if (off)
        admin.exec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity"
                   " WHERE datname = $1 AND pid <> pg_backend_pid()",
                   {name});
}

QString tst_service_kept::keptInStateFolder(ServiceFixture& f, int n) {
    QFile file(f.stateDir() + u"/sessions.json"_s);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonObject state = QJsonDocument::fromJson(file.readAll()).object();
    for (const QJsonValue& v : state.value(u"kept"_s).toArray()) {
        const QJsonObject kept = v.toObject();
        if (kept.value(u"account"_s).toString() == QString::number(n) &&
            kept.value(u"lease"_s).toString() != u"0"_s)
            return kept.value(u"timeleft"_s).toString();
    }
    return {};
}

void tst_service_kept::a_kept_count_outlives_a_restart_of_the_service() {
    if (test_pg_host().isEmpty())
        QSKIP("no PostgreSQL server for the tests");
    ServiceFixture f(Backend::Postgres);
    QString why;
    if (!f.start(&why))
        QSKIP(qPrintable(why));
    const int n = f.addAccount(
        {{val::logid, u"room"_s}, {val::timeleft, u"30"_s}, {val::timelimit, u"30"_s}});
    QVERIFY2(f.startService(), qPrintable(f.journal()));
    f.addSession(u"t1"_s);
    auto client = f.client({u"--logon"_s, QString::number(n), u"secret"_s}, u"t1"_s);
    QTRY_VERIFY(output(*client).contains(u"Tick 28\n"_s));
    QTRY_VERIFY(f.value(n, val::timeleft).toInt() <= 28);

    // The server goes away; the session counts on within the grace, and
    // ends: what it counted meanwhile waits in the state folder.
    cutOff(f, true);
    const int before = last_line(*client, u"Tick"_s).section(u' ', 1).toInt();
    QTRY_VERIFY(last_line(*client, u"Tick"_s).section(u' ', 1).toInt() <= before - 3);
    kill_and_wait(*client);
    f.removeSession(u"t1"_s);
    QTRY_VERIFY(
        f.journal().contains(u"session t1: its time left is kept until the store takes it"_s));
    QTRY_VERIFY(!keptInStateFolder(f, n).isEmpty());
    const QString kept = keptInStateFolder(f, n);
    QVERIFY2(kept.toInt() <= before - 3, qPrintable(kept));
    f.killService();

    // Back, after a restart: the minutes are charged and the lease released.
    cutOff(f, false);
    QVERIFY2(f.startService(), qPrintable(f.journal()));
    QTRY_COMPARE(f.value(n, val::timeleft), kept);
    QTRY_VERIFY(f.journal().contains(u"the time left kept from before the restart is stored"_s));
    QTRY_VERIFY(keptInStateFolder(f, n).isEmpty());
    auto other = PgStoreBackend::open(f.storePath(), f.stateDir());
    QVERIFY2(other.store, qPrintable(other.error));
    QVERIFY(!other.store->holder(n));
}

QTEST_GUILESS_MAIN(tst_service_kept)
#include "tst_service_kept.moc"
