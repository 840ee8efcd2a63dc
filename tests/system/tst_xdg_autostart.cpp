#include "system/xdg_autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace zc;

namespace {

// A system and a user autostart folder in a temporary folder.
struct Folders {
    QTemporaryDir dir;
    QString system = dir.filePath(u"etc/xdg/autostart"_s);
    QString user = dir.filePath(u"home/.config/autostart"_s);
    QString systemEntry() const { return system + u"/zorbel-control.desktop"_s; }
    QString userEntry() const { return user + u"/zorbel-control.desktop"_s; }
    XdgAutostart autostart(const QStringList& arguments = {}) const {
        return XdgAutostart(arguments, system, user);
    }
};

QString readText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

class TestXdgAutostart : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void entry_names_the_program_data();
    void entry_names_the_program();
    void switched_off_entry_stays_hidden_data();
    void switched_off_entry_stays_hidden();
    void entry_goes_to_the_system_folder_where_writable_data();
    void entry_goes_to_the_system_folder_where_writable();
    void switched_off_without_an_entry_writes_nothing();
    void a_write_that_fails_says_why_data();
    void a_write_that_fails_says_why();
};

void TestXdgAutostart::entry_names_the_program_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("exec");
    QTest::newRow("plain path") << u"/usr/bin/tarnvex"_s << QStringList{}
                                << u"Exec=\"/usr/bin/tarnvex\""_s;
    QTest::newRow("a folder with spaces") << u"/opt/Zorbel Control/tarnvex"_s << QStringList{}
                                          << u"Exec=\"/opt/Zorbel Control/tarnvex\""_s;
    QTest::newRow("characters a shell or the entry would expand")
        << u"/opt/a$b`c\"d%e/tarnvex"_s << QStringList{}
        << u"Exec=\"/opt/a\\\\$b\\\\`c\\\\\"d%%e/tarnvex\""_s;
    QTest::newRow("a line break cannot add a key")
        << u"/opt/x\nHidden=true/tarnvex"_s << QStringList{}
        << u"Exec=\"/opt/xHidden=true/tarnvex\""_s;
    QTest::newRow("the store the program runs on")
        << u"/usr/bin/tarnvex"_s << QStringList{u"--store"_s, u"/srv/lab store/$1%.db"_s}
        << u"Exec=\"/usr/bin/tarnvex\" \"--store\" \"/srv/lab store/\\\\$1%%.db\""_s;
    QTest::newRow("a line break in the store cannot add a key")
        << u"/usr/bin/tarnvex"_s << QStringList{u"--store"_s, u"/srv/a\nHidden=true"_s}
        << u"Exec=\"/usr/bin/tarnvex\" \"--store\" \"/srv/aHidden=true\""_s;
}

void TestXdgAutostart::entry_names_the_program() {
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QString, exec);
    const QStringList lines = autostart_entry(true, program, arguments).split(u'\n');
    QVERIFY2(lines.contains(exec), qPrintable(lines.join(u" | ")));
    QVERIFY(lines.contains(u"Hidden=false"_s));
    QCOMPARE(std::count_if(lines.begin(), lines.end(),
                           [](const QString& l) { return l.startsWith(u"Hidden="_s); }),
             1);
}

void TestXdgAutostart::switched_off_entry_stays_hidden_data() {
    QTest::addColumn<bool>("systemWritable");
    QTest::newRow("in the system folder") << true;
    QTest::newRow("in the user's folder") << false;
}

void TestXdgAutostart::switched_off_entry_stays_hidden() {
    QFETCH(bool, systemWritable);
    Folders f;
    if (systemWritable)
        QVERIFY(QDir().mkpath(f.system));
    XdgAutostart autostart = f.autostart({u"--store"_s, u"/srv/store.db"_s});
    autostart.write(true, u"/usr/bin/tarnvex"_s);
    autostart.write(false, u"/usr/bin/tarnvex"_s);
    const QString text = readText(systemWritable ? f.systemEntry() : f.userEntry());
    QVERIFY(text.contains(u"\nHidden=true\n"_s));
    QVERIFY(text.contains(u"\nExec=\"/usr/bin/tarnvex\" \"--store\" \"/srv/store.db\"\n"_s));
}

void TestXdgAutostart::entry_goes_to_the_system_folder_where_writable_data() {
    QTest::addColumn<QString>("system"); // "folder", "missing" or "file"
    QTest::addColumn<bool>("inSystem");
    QTest::newRow("a system folder that can be written") << u"folder"_s << true;
    QTest::newRow("no system folder: the user's own") << u"missing"_s << false;
    QTest::newRow("a system folder that is a file: the user's own") << u"file"_s << false;
}

void TestXdgAutostart::entry_goes_to_the_system_folder_where_writable() {
    QFETCH(QString, system);
    QFETCH(bool, inSystem);
    Folders f;
    if (system == u"folder") {
        QVERIFY(QDir().mkpath(f.system));
    } else if (system == u"file") {
        QVERIFY(QDir().mkpath(QFileInfo(f.system).path()));
        QFile file(f.system);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    XdgAutostart autostart = f.autostart();
    autostart.write(true, u"/usr/bin/tarnvex"_s);
    QCOMPARE(autostart.entryPath(), inSystem ? f.systemEntry() : f.userEntry());
    QCOMPARE(QFileInfo(f.systemEntry()).isFile(), inSystem);
    QCOMPARE(QFileInfo(f.userEntry()).isFile(), !inSystem);
    QVERIFY(readText(autostart.entryPath()).contains(u"\nHidden=false\n"_s));
}

void TestXdgAutostart::switched_off_without_an_entry_writes_nothing() {
    Folders f;
    QVERIFY(QDir().mkpath(f.system));
    f.autostart().write(false, u"/usr/bin/tarnvex"_s);
    QVERIFY(!QFile::exists(f.systemEntry()));
    QVERIFY(!QFile::exists(f.user));
}

void TestXdgAutostart::a_write_that_fails_says_why_data() {
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("inTheWay"); // "folder": the entry's path; "file": the user folder
    QTest::addColumn<QString>("said");     // empty: written
    QTest::newRow("switched on, the folder made") << true << QString() << QString();
    QTest::newRow("switched on, a folder where the entry goes")
        << true << u"folder"_s << u"cannot write the autostart entry "_s;
    QTest::newRow("switched on, a file where the folder goes")
        << true << u"file"_s << u"cannot create the autostart folder "_s;
    QTest::newRow("switched off, a folder where the entry is")
        << false << u"folder"_s << u"cannot write the autostart entry "_s;
}

// Root may write anything: what stands in the way is a folder or a file.
void TestXdgAutostart::a_write_that_fails_says_why() {
    QFETCH(bool, enabled);
    QFETCH(QString, inTheWay);
    QFETCH(QString, said);
    Folders f;
    if (inTheWay == u"folder") {
        QVERIFY(QDir().mkpath(f.userEntry()));
    } else if (inTheWay == u"file") {
        QVERIFY(QDir().mkpath(QFileInfo(f.user).path()));
        QFile file(f.user);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    const Reply<bool> written = f.autostart().write(enabled, u"/usr/bin/tarnvex"_s);
    QCOMPARE(bool(written), said.isEmpty());
    if (!said.isEmpty()) {
        QVERIFY2(written.error.startsWith(said), qPrintable(written.error));
        QVERIFY2(written.error.contains(inTheWay == u"file" ? f.user : f.userEntry()),
                 qPrintable(written.error));
    }
}

QTEST_GUILESS_MAIN(TestXdgAutostart)
#include "tst_xdg_autostart.moc"
