// The service's command line and configuration file.

#include "service/options.h"
#include "system/seat.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace zc;

class tst_service_options : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void options_data();
    void options();
    void the_log_folder_data();
    void the_log_folder();
    void accounts_data();
    void accounts();
    void the_store_and_the_seat_data();
    void the_store_and_the_seat();
};

void tst_service_options::options_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("stateDirectory");
    QTest::addColumn<QString>("store");
    QTest::addColumn<QString>("config");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("error");

    QTest::newRow("defaults") << QStringList() << QByteArray()
                              << u"/var/lib/zorbel-control/store.db"_s
                              << u"/etc/zorbel-control/controld.conf"_s
                              << u"/var/lib/zorbel-control"_s << QString();
    // The variable holds a colon-separated list: of /run/st/a:/run/st/b the part before the colon
    // becomes the state folder, and the store goes into it. The configuration path does not move.
    QTest::newRow("systemd's state folder, its first entry")
        << QStringList() << QByteArray("/run/st/a:/run/st/b") << u"/run/st/a/store.db"_s
        << u"/etc/zorbel-control/controld.conf"_s << u"/run/st/a"_s << QString();
    // STATE_DIRECTORY is set as well, so the row also proves that the options win over it.
    QTest::newRow("each option given")
        << QStringList{u"--store"_s,   u"/x/s.db"_s, u"--config"_s,
                       u"/x/c.conf"_s, u"--state"_s, u"/x/st"_s}
        << QByteArray("/run/st") << u"/x/s.db"_s << u"/x/c.conf"_s << u"/x/st"_s << QString();
    QTest::newRow("the store follows the state folder given")
        << QStringList{u"--state"_s, u"/x/st"_s} << QByteArray() << u"/x/st/store.db"_s
        << u"/etc/zorbel-control/controld.conf"_s << u"/x/st"_s << QString();
    // The empty paths are not compared, because options() returns once the error matches.
    QTest::newRow("an option without its value")
        << QStringList{u"--store"_s} << QByteArray() << QString() << QString() << QString()
        << u"--store needs a value"_s;
    QTest::newRow("an unknown option")
        << QStringList{u"--seat"_s, u"a"_s} << QByteArray() << QString() << QString() << QString()
        << u"unknown option --seat"_s;
}

void tst_service_options::options() {
    QFETCH(QStringList, args);
    QFETCH(QByteArray, stateDirectory);
    QFETCH(QString, error);
    // The environment outlives a row: without the unset, /run/st from an earlier row would still
    // be in force for a row that expects no variable.
    if (stateDirectory.isEmpty())
        qunsetenv("STATE_DIRECTORY");
    else
        qputenv("STATE_DIRECTORY", stateDirectory);
    const ServiceOptions o = parse_service_options(args);
    // Good rows expect an empty error, so an unexpected one is reported here before the paths are
    // looked at.
    QCOMPARE(o.error, error);
    if (!error.isEmpty())
        return;
    QTEST(o.store, "store");
    QTEST(o.config, "config");
    QTEST(o.state, "state");
}

void tst_service_options::the_log_folder_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("logsDirectory");
    QTest::addColumn<QString>("logs");
    QTest::newRow("the default") << QStringList() << QByteArray() << u"/var/log/zorbel-control"_s;
    QTest::newRow("systemd's log folder, its first entry")
        << QStringList() << QByteArray("/run/lg/a:/run/lg/b") << u"/run/lg/a"_s;
    QTest::newRow("given") << QStringList{u"--logs"_s, u"/x/logs"_s} << QByteArray("/run/lg")
                           << u"/x/logs"_s;
    QTest::newRow("given with . and .. and a slash at the end")
        << QStringList{u"--logs"_s, u"/x/./y/../logs/"_s} << QByteArray() << u"/x/logs"_s;
    QTest::newRow("given relative to the working folder")
        << QStringList{u"--logs"_s, u"logs"_s} << QByteArray()
        << QDir::current().absoluteFilePath(u"logs"_s);
}

void tst_service_options::the_log_folder() {
    QFETCH(QStringList, args);
    QFETCH(QByteArray, logsDirectory);
    if (logsDirectory.isEmpty())
        qunsetenv("LOGS_DIRECTORY");
    else
        qputenv("LOGS_DIRECTORY", logsDirectory);
    const ServiceOptions o = parse_service_options(args);
    QVERIFY(o.error.isEmpty());
    QTEST(o.logs, "logs");
}

void tst_service_options::accounts_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("accounts");
    QTest::newRow("a list") << QByteArray("[control]\naccounts=shared,kiosk\n")
                            << QStringList{u"shared"_s, u"kiosk"_s};
    QTest::newRow("spaces around the names") << QByteArray("[control]\naccounts = shared , kiosk\n")
                                             << QStringList{u"shared"_s, u"kiosk"_s};
    QTest::newRow("one name") << QByteArray("[control]\naccounts=shared\n")
                              << QStringList{u"shared"_s};
    QTest::newRow("none") << QByteArray("[control]\n") << QStringList();
}

void tst_service_options::accounts() {
    QFETCH(QByteArray, file);
    QTemporaryDir dir;
    QFile f(dir.filePath(u"c.conf"_s));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(file);
    // Closing flushes the text to disk before controlled_accounts opens the file by name.
    f.close();
    QTEST(controlled_accounts(f.fileName()), "accounts");
    // A file that is not there gives an empty list, the same as a file without the key.
    QCOMPARE(controlled_accounts(dir.filePath(u"missing.conf"_s)), QStringList());
}

void tst_service_options::the_store_and_the_seat_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("store");
    QTest::addColumn<QString>("seat");
    const QString host = seat_name({}, u"seat0"_s);
    QTest::newRow("neither set: the state folder's store, the host's seat0")
        << QByteArray("[control]\naccounts=shared\n") << QStringList() << u"/x/st/store.db"_s
        << host;
    QTest::newRow("a server and a seat name")
        << QByteArray("[control]\nstore=postgresql://zc@db.lab.example/zorbel?sslmode=verify-full\n"
                      "seat = lab-04\n")
        << QStringList() << u"postgresql://zc@db.lab.example/zorbel?sslmode=verify-full"_s
        << u"lab-04"_s;
    QTest::newRow("a list of hosts keeps its commas")
        << QByteArray("[control]\nstore=postgresql://zc@db1:5432,db2:5432/zorbel"
                      "?target_session_attrs=read-write\n")
        << QStringList()
        << u"postgresql://zc@db1:5432,db2:5432/zorbel?target_session_attrs=read-write"_s << host;
    QTest::newRow("a store file") << QByteArray("[control]\nstore=/srv/zc/store.db\n")
                                  << QStringList() << u"/srv/zc/store.db"_s << host;
    QTest::newRow("--store wins over the file")
        << QByteArray("[control]\nstore=/srv/zc/store.db\nseat=lab-04\n")
        << QStringList{u"--store"_s, u"/x/other.db"_s} << u"/x/other.db"_s << u"lab-04"_s;
    QTest::newRow("an empty seat= names the host's seat")
        << QByteArray("[control]\nseat=\n") << QStringList() << u"/x/st/store.db"_s << host;
}

void tst_service_options::the_store_and_the_seat() {
    QFETCH(QByteArray, file);
    QFETCH(QStringList, args);
    QTemporaryDir dir;
    QFile f(dir.filePath(u"c.conf"_s));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(file);
    f.close();
    // The seat of the caller's own session says nothing about the service's.
    qputenv("XDG_SEAT", "seat7");
    const ServiceOptions o = parse_service_options(
        args + QStringList{u"--config"_s, f.fileName(), u"--state"_s, u"/x/st"_s});
    qunsetenv("XDG_SEAT");
    QVERIFY(o.error.isEmpty());
    QTEST(o.store, "store");
    QTEST(o.seat, "seat");
}

QTEST_GUILESS_MAIN(tst_service_options)
#include "tst_service_options.moc"
