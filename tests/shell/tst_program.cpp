// The program as a command: its options, and what it says when it cannot run.

#include "support/private_bus.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <pwd.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// An exit code of -1 stands for a program that did not start, did not end in time or crashed; no
// row expects it, so each of these fails its test.
struct Result {
    int exitCode = -1;
    QString out;
    QString err;
};

// Starts the built program as a child process with the given arguments and waits for it to end, up
// to 30 seconds. The environment is the caller's, less the variables that choose a display or a
// store, plus those in env.
Result run(const QStringList& args, const QList<QPair<QString, QString>>& env) {
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    // Removed before env is added, so a developer's own display or store cannot change a result,
    // while a test can still set the same names.
    for (const QString& name :
         {u"DISPLAY"_s, u"WAYLAND_DISPLAY"_s, u"QT_QPA_PLATFORM"_s, u"ZORBEL_STORE"_s})
        e.remove(name);
    for (const auto& [name, value] : env)
        e.insert(name, value);
    p.setProcessEnvironment(e);
    // The build folder comes from ZC_BINARY_DIR, which must be set for the tests. A wrong path
    // shows up as a failed wait and so as -1.
    p.start(qEnvironmentVariable("ZC_BINARY_DIR") + u"/src/shell/tarnvex"_s, args);
    Result r;
    if (!p.waitForFinished(30000)) {
        p.kill();
        // Waits for the killed process to be gone, so that the QProcess is not destroyed with its
        // child still running. Both texts stay empty in this case.
        p.waitForFinished();
        return r;
    }
    // The exit code means nothing after a crash, so that case becomes -1 as well.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

// The account the tests run as, as the program finds it.
QString account() {
    // Looked up by the real user id, not from the environment; null when the id has no entry,
    // which gives an empty name. The name is copied out because the entry is static storage that a
    // later lookup may overwrite.
    const passwd* pw = ::getpwuid(::getuid());
    return pw ? QString::fromLocal8Bit(pw->pw_name) : QString();
}

void writeFile(const QString& path, const QByteArray& text) {
    QFile f(path);
    // On failure this marks the running test as failed but returns only from here; the caller
    // carries on. The file is closed on return, so a process started afterwards reads the full
    // text.
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// A private bus that stands in for the system bus, with the service's name
// activatable (a service file in a folder of its own) or owned by a process
// of its own until the bus goes.
class ServiceBus {
public:
    explicit ServiceBus(bool activatable) {
        if (activatable)
            writeFile(services_.filePath(kName + u".service"_s),
                      "[D-BUS Service]\nName=" + kName.toUtf8() + "\nExec=/bin/false\n");
        bus_.start(zc::test::PrivateBus::Policy::Open, &why_,
                   activatable ? services_.path() : QString());
    }
    ~ServiceBus() {
        owner_.kill();
        owner_.waitForFinished();
    }
    QString address() const { return bus_.address(); }
    // Why the bus did not start.
    QString why() const { return why_; }
    bool own() {
        owner_.start(QCoreApplication::applicationDirPath() + u"/bus_name_owner"_s,
                     {address(), kName});
        return owner_.waitForReadyRead(10000) && owner_.readLine().trimmed() == "owned";
    }

    static inline const QString kName = u"org.zorbel.Control1"_s;

private:
    QTemporaryDir services_;
    zc::test::PrivateBus bus_;
    QString why_;
    QProcess owner_;
};

} // namespace

// Runs the built program from outside and judges it by exit code and output alone. The rows share
// nothing but the machine: each one makes its own environment, folders and bus.
class TestProgram : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void options_data();
    void options();
    void help_creates_no_store_folder();
    void without_a_display_says_so_data();
    void without_a_display_says_so();
    void a_controlled_account_names_no_store_data();
    void a_controlled_account_names_no_store();
    void the_service_on_the_bus_makes_a_client_data();
    void the_service_on_the_bus_makes_a_client();
};

// The expected texts are searched for anywhere in the output, so a row that leaves one null sets
// no condition on that stream. Usage errors end with 2.
void TestProgram::options_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("storeVariable");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    QTest::newRow("--version") << QStringList{u"--version"_s} << QString() << 0
                               << u"tarnvex 1.0.0\n"_s << QString();
    // The path need not exist: --help names the store and ends.
    QTest::newRow("--help names the store given")
        << QStringList{u"--store"_s, u"/srv/z/store.db"_s, u"--help"_s} << QString() << 0
        << u"Store in use: /srv/z/store.db"_s << QString();
    QTest::newRow("--help names the store of the variable")
        << QStringList{u"--help"_s} << u"/srv/env/store.db"_s << 0
        << u"Store in use: /srv/env/store.db"_s << QString();
    QTest::newRow("--store wins over the variable")
        << QStringList{u"--store=/srv/arg.db"_s, u"--help"_s} << u"/srv/env/store.db"_s << 0
        << u"Store in use: /srv/arg.db"_s << QString();
    QTest::newRow("an unknown option") << QStringList{u"--frobnicate"_s} << QString() << 2
                                       << QString() << u"unknown argument --frobnicate"_s;
    QTest::newRow("--store without a file") << QStringList{u"--store"_s} << QString() << 2
                                            << QString() << u"unknown argument --store"_s;
}

void TestProgram::options() {
    QFETCH(QStringList, args);
    QFETCH(QString, storeVariable);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QList<QPair<QString, QString>> env;
    // Set only when the row has a value, so that the other rows run with the variable absent and
    // not merely empty.
    if (!storeVariable.isEmpty())
        env.append({u"ZORBEL_STORE"_s, storeVariable});
    const Result r = run(args, env);
    QCOMPARE(r.exitCode, exitCode);
    QVERIFY2(r.out.contains(out), qPrintable(r.out));
    QVERIFY2(r.err.contains(err), qPrintable(r.err));
}

// Points HOME and the state folder at a temporary place, so a store folder made anywhere the
// program may choose, in the system or for the user, would be noticed.
void TestProgram::help_creates_no_store_folder() {
    // The system store folder: --help only says whether it would be used.
    const QString folder = u"/var/lib/zorbel-control"_s;
    // With the folder already there, the test could not tell whether the program had made it.
    if (QFileInfo::exists(folder))
        QSKIP("the system store folder exists already on this machine");
    QTemporaryDir home;
    const Result r = run({u"--help"_s}, {{u"HOME"_s, home.path()},
                                         {u"XDG_STATE_HOME"_s, home.filePath(u"state"_s)}});
    // Noted and cleaned up before the checks, because a failing check returns at once and would
    // leave the folder behind. rmdir removes it only if it is empty.
    const bool made = QFileInfo::exists(folder);
    if (made)
        QDir().rmdir(folder);
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.out.contains(u"Store in use: "_s), qPrintable(r.out));
    QVERIFY(!made);
    QVERIFY(!QFileInfo::exists(home.filePath(u"state"_s)));
}

// Three causes, three messages: neither variable set, only Wayland's set, and a display number on
// which no server is expected to answer.
void TestProgram::without_a_display_says_so_data() {
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("wayland");
    QTest::addColumn<QString>("says");
    QTest::newRow("no display at all")
        << QString() << QString() << u"tarnvex: no X display (DISPLAY is not set)"_s;
    QTest::newRow("Wayland without XWayland")
        << QString() << u"wayland-0"_s << u"tarnvex: this Wayland session has no XWayland"_s;
    QTest::newRow("a display that is not there")
        << u":97"_s << QString() << u"tarnvex: cannot connect to the X display \":97\""_s;
}

void TestProgram::without_a_display_says_so() {
    QFETCH(QString, display);
    QFETCH(QString, wayland);
    QFETCH(QString, says);
    QTemporaryDir dir;
    QList<QPair<QString, QString>> env;
    if (!display.isEmpty())
        env.append({u"DISPLAY"_s, display});
    if (!wayland.isEmpty())
        env.append({u"WAYLAND_DISPLAY"_s, wayland});
    const Result r = run({u"--store"_s, dir.filePath(u"store.db"_s)}, env);
    QCOMPARE(r.exitCode, 3);
    // One clear line, no toolkit crash.
    QCOMPARE(r.err.count(u'\n'), 1);
    QVERIFY2(r.err.startsWith(says), qPrintable(r.err));
    // A program that cannot run leaves no store behind.
    QVERIFY(!QFileInfo::exists(dir.filePath(u"store.db"_s)));
}

void TestProgram::a_controlled_account_names_no_store_data() {
    QTest::addColumn<QString>("accounts");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("storeVariable");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("says");
    // The list must hold whoever runs the tests, so the name is looked up and not fixed. The rows
    // place it last after a comma and space, alone, and first before a bare comma, so the list's
    // parsing is covered too.
    const QString me = account();
    QTest::newRow("--store refused")
        << u"kiosk, "_s + me << QStringList{u"--store"_s, u"/srv/z/store.db"_s} << QString() << 2
        << u"cannot use a store of its own"_s;
    // The variable is refused just like the option, even when only --help is asked for.
    QTest::newRow("ZORBEL_STORE refused")
        << me << QStringList{u"--help"_s} << u"/srv/env/store.db"_s << 2
        << u"cannot use a store of its own"_s;
    QTest::newRow("with no store named, the service's client")
        << me + u",kiosk"_s << QStringList{u"--help"_s} << QString() << 0
        << u"Mode: client of the service"_s;
    // Shows that the refusal depends on the account being listed, not on a list being there.
    QTest::newRow("another account's name is no refusal")
        << u"kiosk"_s << QStringList{u"--store"_s, u"/srv/z/store.db"_s, u"--help"_s} << QString()
        << 0 << u"Mode: one process"_s;
}

void TestProgram::a_controlled_account_names_no_store() {
    QFETCH(QString, accounts);
    QFETCH(QStringList, args);
    QFETCH(QString, storeVariable);
    QFETCH(int, exitCode);
    QFETCH(QString, says);
    QTemporaryDir dir;
    const QString config = dir.filePath(u"controld.conf"_s);
    // The configuration is a temporary file that the program is pointed to by a variable, so the
    // machine's own settings play no part.
    writeFile(config, "[control]\naccounts=" + accounts.toUtf8() + "\n");
    QList<QPair<QString, QString>> env{{u"ZORBEL_CONTROLD_CONFIG"_s, config}};
    if (!storeVariable.isEmpty())
        env.append({u"ZORBEL_STORE"_s, storeVariable});
    const Result r = run(args, env);
    QCOMPARE(r.exitCode, exitCode);
    // A refusal is written to the error stream, the mode to standard output; the exit code tells
    // which of the two to search.
    QVERIFY2((exitCode ? r.err : r.out).contains(says), qPrintable(r.out + r.err));
    // A refusal must also name the configuration file, so that the reader learns where the account
    // is listed.
    if (exitCode)
        QVERIFY2(r.err.contains(config), qPrintable(r.err));
}

// The service column says how to prepare the bus: null for a bus without the name, "owned" for a
// running owner, "activatable" for a service file alone. The last row shows that a store named on
// the command line wins even over a running service.
void TestProgram::the_service_on_the_bus_makes_a_client_data() {
    QTest::addColumn<QString>("service");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("mode");
    QTest::newRow("no service") << QString() << QStringList{u"--help"_s} << u"one process"_s;
    QTest::newRow("the service running")
        << u"owned"_s << QStringList{u"--help"_s} << u"client of the service"_s;
    QTest::newRow("the service installed, not running")
        << u"activatable"_s << QStringList{u"--help"_s} << u"client of the service"_s;
    QTest::newRow("a store named")
        << u"owned"_s << QStringList{u"--store"_s, u"/srv/z/store.db"_s, u"--help"_s}
        << u"one process"_s;
}

void TestProgram::the_service_on_the_bus_makes_a_client() {
    QFETCH(QString, service);
    QFETCH(QStringList, args);
    QFETCH(QString, mode);
    ServiceBus bus(service == u"activatable");
    QVERIFY2(!bus.address().isEmpty(), qPrintable(bus.why()));
    if (service == u"owned")
        QVERIFY(bus.own());
    const Result r = run(args, {{u"DBUS_SYSTEM_BUS_ADDRESS"_s, bus.address()}});
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.out.contains(u"Mode: "_s + mode), qPrintable(r.out + r.err));
}

// Needs no display, as the test has no windows, but still makes the application object that
// applicationDirPath depends on.
QTEST_GUILESS_MAIN(TestProgram)
#include "tst_program.moc"
