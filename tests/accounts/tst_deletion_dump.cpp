// The deletion's scratch file: its line format with the escape, and how the
// file is created in a folder where something may already stand in its place.

#include "accounts/dump_file.h"
#include "support/test_store.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using zc::DumpFile;

namespace {

// An unreadable or absent file gives a marker text, so it cannot pass for an empty file where a
// test expects no bytes.
QByteArray contents(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "(cannot read)";
    return file.readAll();
}

// The bytes reach the disk when file is destroyed on return. A failing QVERIFY leaves this helper
// only: the test is marked as failed, but its caller carries on.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Uses lstat, so a symbolic link is reported for itself and not for its target. An absent path
// gives 0, which matches none of the modes expected here. The mask drops the file type and keeps
// the permission bits.
mode_t modeOf(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

} // namespace

// The first tests work on single lines in memory, through dump_line and parse_dump_line. The rest
// create real files, each in a temporary folder of its own that goes away with the test.
class TestDeletionDump : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void values_come_back_exactly_data();
    void values_come_back_exactly();
    void lines_keep_to_the_format();
    void damaged_lines_are_refused_data();
    void damaged_lines_are_refused();

    void file_is_new_and_private();
    void an_old_file_of_ours_is_emptied_and_made_private();
    void what_stands_in_its_place_is_refused_data();
    void what_stands_in_its_place_is_refused();
    void remove_takes_the_file_away();
    void file_lies_beside_the_store();
    void a_leftover_goes_at_start_up_data();
    void a_leftover_goes_at_start_up();
};

void TestDeletionDump::values_come_back_exactly_data() {
    QTest::addColumn<QString>("value");
    QTest::newRow("an empty value") << QString();
    QTest::newRow("a plain word") << u"fred"_s;
    QTest::newRow("a double quote inside") << u"say \"hi\""_s;
    QTest::newRow("only a double quote") << u"\""_s;
    QTest::newRow("two double quotes, the form of an empty field") << u"\"\""_s;
    QTest::newRow("a comma inside") << u"Bloggs, Fred"_s;
    // Written without an escape, this one value would read back as two fields, a and b.
    QTest::newRow("a field separator look-alike") << u"a\",\"b"_s;
    QTest::newRow("a backslash inside") << u"C:\\logs\\fred.log"_s;
    QTest::newRow("a trailing backslash") << u"folder\\"_s;
    // The backslash is itself escaped, so \x22 goes out as \x5Cx22 and comes back as the same four
    // characters, not as a quote.
    QTest::newRow("the escape written as plain text") << u"\\x22 and \\x2C"_s;
    QTest::newRow("a line feed") << u"line one\nline two"_s;
    QTest::newRow("a carriage return and line feed") << u"line one\r\nline two"_s;
    QTest::newRow("a line break at both ends") << u"\nmiddle\n"_s;
    QTest::newRow("a tab") << u"a\tb"_s;
    QTest::newRow("spaces at both ends are kept by the line") << u"  padded  "_s;
    QTest::newRow("Latin-1 letters") << u"Jos\u00e9 M\u00fcller \u00ff"_s;
    QTest::newRow("a password record") << u"600000$abcdefghijklmnopqrstuv$ABC+/xyz"_s;
    QTest::newRow("a full field of quotes") << QString(100, u'"');
}

void TestDeletionDump::values_come_back_exactly() {
    QFETCH(QString, value);
    // The neighbours on both sides show a value that spills over: a wrong split would shift or
    // change "after" as well.
    const QStringList values{u"before"_s, value, u"after"_s};
    QByteArray line = zc::dump_line(values);
    QVERIFY(line.endsWith("\r\n"));
    // The parser takes a line without its line break, so the two closing bytes come off first.
    line.chop(2);
    const std::optional<QStringList> back = zc::parse_dump_line(line);
    QVERIFY(back.has_value());
    QCOMPARE(*back, values);
}

void TestDeletionDump::lines_keep_to_the_format() {
    // Whatever the values hold, a line has its fields' quotes only, its
    // separators only and one line break at its end.
    const QStringList values{u"\"a,b\""_s, u"\r\n"_s, QString(), u"\\"_s};
    const QByteArray line = zc::dump_line(values);
    // Four values give 8 quotes and 3 commas, although the first value alone holds two quotes and
    // a comma of its own. Those must appear as escapes.
    QCOMPARE(line.count('"'), 2 * values.size());
    QCOMPARE(line.count(','), values.size() - 1);
    QCOMPARE(line.count('\n'), 1);
    QCOMPARE(line.count('\r'), 1);
    QCOMPARE(line, QByteArray(R"("\x22a\x2Cb\x22","\x0D\x0A","","\x5C")"
                              "\r\n"));
}

void TestDeletionDump::damaged_lines_are_refused_data() {
    QTest::addColumn<QByteArray>("line");
    // No bytes at all is not the same as one empty value, which is written as a pair of quotes.
    QTest::newRow("an empty line") << QByteArray();
    QTest::newRow("a field without quotes") << QByteArray(R"("a",b)");
    QTest::newRow("a field without its closing quote") << QByteArray(R"("a","b)");
    QTest::newRow("a quote inside a field") << QByteArray(R"("a"b")");
    QTest::newRow("a line break inside a field") << QByteArray("\"a\nb\"");
    QTest::newRow("a backslash not starting an escape") << QByteArray(R"("a\qb")");
    // The closing quote comes where the second hexadecimal digit should be.
    QTest::newRow("an escape cut short") << QByteArray(R"("a\x4")");
    QTest::newRow("an escape with a letter that is not hexadecimal") << QByteArray(R"("\xZZ")");
    // The backslash stands right before the closing quote. It does not escape that quote; an
    // escape is always a backslash, x and two digits.
    QTest::newRow("a lone backslash at the end") << QByteArray(R"("a\")");
    QTest::newRow("a trailing comma") << QByteArray(R"("a",)");
}

void TestDeletionDump::damaged_lines_are_refused() {
    QFETCH(QByteArray, line);
    QVERIFY(!zc::parse_dump_line(line).has_value());
}

void TestDeletionDump::file_is_new_and_private() {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"dump.ddp"_s);
    // With the mask at 0 the system takes no permissions away, so the 0600 below has to come from
    // create itself. The result is checked only after the old mask is back, since a failing check
    // returns at once.
    const mode_t old = ::umask(0);
    DumpFile dump(path);
    const bool created = dump.create();
    ::umask(old);
    QVERIFY2(created, qPrintable(dump.error().description));
    QCOMPARE(modeOf(path), mode_t(0600));
    QVERIFY(dump.write("one\r\n"));
    QVERIFY(dump.write("two\r\n"));
    // Read while dump is still open: each write has to reach the file straight away, one after the
    // other.
    QCOMPARE(contents(path), QByteArray("one\r\ntwo\r\n"));
}

void TestDeletionDump::an_old_file_of_ours_is_emptied_and_made_private() {
    // What a deletion that was cut short left behind is simply reused.
    QTemporaryDir dir;
    const QString path = dir.filePath(u"dump.ddp"_s);
    writeFile(path, "left over from before\r\n");
    ::chmod(QFile::encodeName(path).constData(), 0644);
    DumpFile dump(path);
    QVERIFY(dump.create());
    QCOMPARE(modeOf(path), mode_t(0600));
    // The old text is 23 bytes and the new line only 5, so without emptying the file the tail of
    // the old text would follow the new line.
    QCOMPARE(contents(path), QByteArray());
    QVERIFY(dump.write("new\r\n"));
    QCOMPARE(contents(path), QByteArray("new\r\n"));
}

void TestDeletionDump::what_stands_in_its_place_is_refused_data() {
    QTest::addColumn<QString>("planted");
    QTest::addColumn<int>("number");
    QTest::newRow("a symbolic link to a file") << u"link"_s << ELOOP;
    // The error is the one for a link, not for a missing file: create must not look at where the
    // link leads.
    QTest::newRow("a symbolic link to nowhere") << u"dangling"_s << ELOOP;
    QTest::newRow("a folder") << u"folder"_s << EISDIR;
    // Nobody reads from this pipe, so a create that waited for a reader would hang here.
    QTest::newRow("a named pipe") << u"pipe"_s << EINVAL;
    QTest::newRow("a second name of another file") << u"hardlink"_s << EPERM;
}

void TestDeletionDump::what_stands_in_its_place_is_refused() {
    QFETCH(QString, planted);
    QFETCH(int, number);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"dump.ddp"_s);
    const QString target = dir.filePath(u"precious.txt"_s);
    writeFile(target, "do not touch\n");
    ::chmod(QFile::encodeName(target).constData(), 0644);
    const QByteArray native = QFile::encodeName(path);
    const QByteArray nativeTarget = QFile::encodeName(target);
    if (planted == u"link"_s)
        QCOMPARE(::symlink(nativeTarget.constData(), native.constData()), 0);
    else if (planted == u"dangling"_s)
        QCOMPARE(
            ::symlink(QFile::encodeName(dir.filePath(u"absent"_s)).constData(), native.constData()),
            0);
    else if (planted == u"folder"_s)
        QCOMPARE(::mkdir(native.constData(), 0700), 0);
    else if (planted == u"pipe"_s)
        QCOMPARE(::mkfifo(native.constData(), 0600), 0);
    else
        QCOMPARE(::link(nativeTarget.constData(), native.constData()), 0);

    {
        // The block ends the life of dump before the checks below, so that its destructor is
        // covered by them too.
        DumpFile dump(path);
        QVERIFY(!dump.create());
        QCOMPARE(dump.error().number, number);
        QVERIFY(dump.error().description.contains(path));
        QVERIFY(!dump.write("x"));
        // After a failed create there is nothing of its own to take away. remove still reports
        // success, and the planted thing must stay.
        QVERIFY(dump.remove());
    }
    // The planted thing is still there, and what it points to is as it was.
    struct stat st {};
    QCOMPARE(::lstat(native.constData(), &st), 0);
    QCOMPARE(contents(target), QByteArray("do not touch\n"));
    // Create gives its file mode 0600. Through the hard link that would have changed this file
    // too, so the old mode shows it was left alone.
    QCOMPARE(modeOf(target), mode_t(0644));
    // Opening through the dangling link with leave to create would have made this file.
    QVERIFY(!QFile::exists(dir.filePath(u"absent"_s)));
}

void TestDeletionDump::remove_takes_the_file_away() {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"dump.ddp"_s);
    DumpFile dump(path);
    QVERIFY(dump.create());
    QVERIFY(dump.write("line\r\n"));
    QVERIFY(dump.remove());
    QVERIFY(!QFile::exists(path));
}

void TestDeletionDump::file_lies_beside_the_store() {
    zc::test::TempStore temp;
    // The file name is spelled out here because other tests in this file write it by hand; a new
    // name has to be changed in those places as well.
    QCOMPARE(zc::dump_file_path(temp.backend->scratchFolder()), temp.dir.filePath(u"dump.ddp"_s));
}

void TestDeletionDump::a_leftover_goes_at_start_up_data() {
    QTest::addColumn<QString>("planted");
    QTest::addColumn<bool>("removed");
    QTest::newRow("a file of ours that a killed deletion left") << u"file"_s << true;
    QTest::newRow("a symbolic link stays") << u"link"_s << false;
    QTest::newRow("a second name of another file stays") << u"hardlink"_s << false;
    QTest::newRow("a folder stays") << u"folder"_s << false;
    QTest::newRow("a file of another user stays") << u"foreign"_s << false;
}

void TestDeletionDump::a_leftover_goes_at_start_up() {
    QFETCH(QString, planted);
    QFETCH(bool, removed);
    // Only this row is skipped for an ordinary user; the others still run.
    if (planted == u"foreign"_s && ::geteuid() != 0)
        QSKIP("giving a file to another user needs root");
    QTemporaryDir dir;
    const QString path = dir.filePath(u"dump.ddp"_s);
    const QString target = dir.filePath(u"precious.txt"_s);
    writeFile(target, "do not touch\n");
    const QByteArray native = QFile::encodeName(path);
    if (planted == u"file"_s || planted == u"foreign"_s) {
        // The leftover looks like a real one, with a password record in it, which is why it should
        // not stay on disk after a killed deletion.
        writeFile(path, "\"fred\",\"1\",\"600000$salt$hash\"\r\n");
        ::chmod(native.constData(), 0600);
        if (planted == u"foreign"_s)
            QCOMPARE(::chown(native.constData(), 65534, 65534), 0);
    } else if (planted == u"link"_s) {
        QCOMPARE(::symlink(QFile::encodeName(target).constData(), native.constData()), 0);
    } else if (planted == u"hardlink"_s) {
        QCOMPARE(::link(QFile::encodeName(target).constData(), native.constData()), 0);
    } else {
        QCOMPARE(::mkdir(native.constData(), 0700), 0);
    }

    // Takes the folder, not the file, and finds the name itself. The foreign row runs as root, who
    // could delete the file, so there it is the owner that must hold it back and not a lack of
    // permission.
    zc::remove_leftover_dump(dir.path());

    struct stat st {};
    // Looks at the entry itself with lstat, so a link counts as present whatever it points to.
    QCOMPARE(::lstat(native.constData(), &st) == 0, !removed);
    QCOMPARE(contents(target), QByteArray("do not touch\n"));
}

// Supplies a main without a graphical interface, so the tests run on a machine that has no
// display.
QTEST_GUILESS_MAIN(TestDeletionDump)
#include "tst_deletion_dump.moc"
