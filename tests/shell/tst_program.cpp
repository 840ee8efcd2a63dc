// The program as a command: its options, and what it says when it cannot run.

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

struct Result {
    int exitCode = -1;
    QString out;
    QString err;
};

Result run(const QStringList& args, const QList<QPair<QString, QString>>& env) {
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    for (const QString& name :
         {u"DISPLAY"_s, u"WAYLAND_DISPLAY"_s, u"QT_QPA_PLATFORM"_s, u"ZORBEL_STORE"_s})
        e.remove(name);
    for (const auto& [name, value] : env)
        e.insert(name, value);
    p.setProcessEnvironment(e);
    p.start(qEnvironmentVariable("ZC_BINARY_DIR") + u"/src/shell/tarnvex"_s, args);
    Result r;
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

} // namespace

class TestProgram : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void options_data();
    void options();
    void help_creates_no_store_folder();
    void without_a_display_says_so_data();
    void without_a_display_says_so();
};

void TestProgram::options_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("storeVariable");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    QTest::newRow("--version") << QStringList{u"--version"_s} << QString() << 0
                               << u"tarnvex 1.0.0\n"_s << QString();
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
    if (!storeVariable.isEmpty())
        env.append({u"ZORBEL_STORE"_s, storeVariable});
    const Result r = run(args, env);
    QCOMPARE(r.exitCode, exitCode);
    QVERIFY2(r.out.contains(out), qPrintable(r.out));
    QVERIFY2(r.err.contains(err), qPrintable(r.err));
}

void TestProgram::help_creates_no_store_folder() {
    // The system store folder: --help only says whether it would be used.
    const QString folder = u"/var/lib/zorbel-control"_s;
    if (QFileInfo::exists(folder))
        QSKIP("the system store folder exists already on this machine");
    QTemporaryDir home;
    const Result r = run({u"--help"_s}, {{u"HOME"_s, home.path()},
                                         {u"XDG_STATE_HOME"_s, home.filePath(u"state"_s)}});
    const bool made = QFileInfo::exists(folder);
    if (made)
        QDir().rmdir(folder);
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.out.contains(u"Store in use: "_s), qPrintable(r.out));
    QVERIFY(!made);
    QVERIFY(!QFileInfo::exists(home.filePath(u"state"_s)));
}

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
}

QTEST_GUILESS_MAIN(TestProgram)
#include "tst_program.moc"
