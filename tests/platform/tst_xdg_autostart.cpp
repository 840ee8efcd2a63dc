#include "platform/xdg_autostart.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace zc;

class TestXdgAutostart : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void entry_names_the_program_data();
    void entry_names_the_program();
    void switched_off_entry_stays_hidden();
    void missing_folder_writes_nothing();
};

void TestXdgAutostart::entry_names_the_program_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("exec");
    QTest::newRow("plain path") << u"/usr/bin/tarnvex"_s << u"Exec=\"/usr/bin/tarnvex\""_s;
    QTest::newRow("a folder with spaces")
        << u"/opt/Zorbel Control/tarnvex"_s << u"Exec=\"/opt/Zorbel Control/tarnvex\""_s;
    QTest::newRow("characters a shell or the entry would expand")
        << u"/opt/a$b`c\"d%e/tarnvex"_s << u"Exec=\"/opt/a\\\\$b\\\\`c\\\\\"d%%e/tarnvex\""_s;
    QTest::newRow("a line break cannot add a key")
        << u"/opt/x\nHidden=true/tarnvex"_s << u"Exec=\"/opt/xHidden=true/tarnvex\""_s;
}

void TestXdgAutostart::entry_names_the_program() {
    QFETCH(QString, program);
    QFETCH(QString, exec);
    const QStringList lines = autostart_entry(true, program).split(u'\n');
    QVERIFY2(lines.contains(exec), qPrintable(lines.join(u" | ")));
    QVERIFY(lines.contains(u"Hidden=false"_s));
    QCOMPARE(std::count_if(lines.begin(), lines.end(),
                           [](const QString& l) { return l.startsWith(u"Hidden="_s); }),
             1);
}

void TestXdgAutostart::switched_off_entry_stays_hidden() {
    QTemporaryDir dir;
    XdgAutostart autostart(dir.path());
    autostart.write(true, u"/usr/bin/tarnvex"_s);
    autostart.write(false, u"/usr/bin/tarnvex"_s);
    QFile file(autostart.entryPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    QVERIFY(text.contains(u"\nHidden=true\n"_s));
    QVERIFY(text.contains(u"\nExec=\"/usr/bin/tarnvex\"\n"_s));
}

void TestXdgAutostart::missing_folder_writes_nothing() {
    QTemporaryDir dir;
    const QString folder = dir.filePath(u"autostart"_s);
    XdgAutostart autostart(folder);
    autostart.write(true, u"/usr/bin/tarnvex"_s);
    QVERIFY(!QFile::exists(folder));
}

// Runs on a QCoreApplication, so these tests need no display.
QTEST_GUILESS_MAIN(TestXdgAutostart)
#include "tst_xdg_autostart.moc"
