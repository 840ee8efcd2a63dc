// Appending to a log file: a file it creates is for its owner only. And
// appending inside one folder only, as the service does: never through a
// link, out of the folder, or to anything but a plain file.

#include "system/append_file.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

int modeOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

QByteArray contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

class TestAppendFile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void file_mode_data();
    void file_mode();
    void inside_a_folder_data();
    void inside_a_folder();
};

void TestAppendFile::file_mode_data() {
    QTest::addColumn<int>("before"); // -1: no file yet
    QTest::addColumn<int>("after");
    QTest::newRow("a new log file is private") << -1 << 0600;
    QTest::newRow("an existing log file keeps its mode") << 0644 << 0644;
}

void TestAppendFile::file_mode() {
    QFETCH(int, before);
    QFETCH(int, after);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"fred.log"_s);
    if (before >= 0) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(before)), 0);
    }
    // The usual umask would leave a new file readable by everyone.
    const mode_t old = ::umask(022);
    QString why;
    const bool written = zc::append_to_file(path, "fred Logged On\r\n", &why);
    ::umask(old);
    QVERIFY2(written, qPrintable(why));
    QCOMPARE(modeOf(path), after);
}

// The folder holds "logs/" (where the lines go) and "outside/", with an
// "outside/secret" of its own; each row sets up logs/ and names the file.
void TestAppendFile::inside_a_folder_data() {
    QTest::addColumn<QString>("setup"); // what logs/ holds before
    QTest::addColumn<QStringList>("parts");
    QTest::addColumn<QString>("why"); // empty: written
    QTest::newRow("a new file") << QString() << QStringList{u"fred.log"_s} << QString();
    QTest::newRow("an existing file") << u"file"_s << QStringList{u"fred.log"_s} << QString();
    QTest::newRow("a file in a folder of it")
        << u"folder"_s << QStringList{u"old"_s, u"fred.log"_s} << QString();
    QTest::newRow("a missing folder is not made")
        << QString() << QStringList{u"new"_s, u"fred.log"_s} << u"cannot be opened"_s;
    QTest::newRow("a link to a file outside")
        << u"link"_s << QStringList{u"fred.log"_s} << u"symbolic link"_s;
    QTest::newRow("a link to a missing file outside")
        << u"dangling"_s << QStringList{u"fred.log"_s} << u"symbolic link"_s;
    QTest::newRow("a linked folder on the way")
        << u"folder-link"_s << QStringList{u"old"_s, u"secret"_s} << u"symbolic link"_s;
    QTest::newRow("a hard link to a file outside")
        << u"hard"_s << QStringList{u"fred.log"_s} << u"hard link"_s;
    QTest::newRow("a named pipe nobody reads")
        << u"fifo"_s << QStringList{u"fred.log"_s} << u"No such device or address"_s;
    QTest::newRow("a folder") << u"folder"_s << QStringList{u"old"_s} << u"Is a directory"_s;
    QTest::newRow("up and out with ..")
        << QString() << QStringList{u".."_s, u"outside"_s, u"secret"_s} << u"no plain name"_s;
    QTest::newRow("a name with a slash")
        << QString() << QStringList{u"../outside/secret"_s} << u"no plain name"_s;
    QTest::newRow("no name") << QString() << QStringList() << u"no file name"_s;
}

void TestAppendFile::inside_a_folder() {
    QFETCH(QString, setup);
    QFETCH(QStringList, parts);
    QFETCH(QString, why);
    QTemporaryDir dir;
    const QString logs = dir.filePath(u"logs"_s);
    const QString secret = dir.filePath(u"outside/secret"_s);
    QVERIFY(QDir(dir.path()).mkpath(u"logs"_s) && QDir(dir.path()).mkpath(u"outside"_s));
    QVERIFY(write(secret, "secret\n"));
    const QString target = logs + u"/fred.log"_s;
    const QByteArray link = QFile::encodeName(target);
    if (setup == u"file") {
        QVERIFY(write(target, "before\r\n"));
        QCOMPARE(::chmod(link.constData(), 0640), 0);
    } else if (setup == u"folder") {
        QVERIFY(QDir(logs).mkdir(u"old"_s));
    } else if (setup == u"link") {
        QCOMPARE(::symlink(QFile::encodeName(secret).constData(), link.constData()), 0);
    } else if (setup == u"dangling") {
        QCOMPARE(::symlink(QFile::encodeName(dir.filePath(u"outside/new"_s)).constData(),
                           link.constData()),
                 0);
    } else if (setup == u"folder-link") {
        QCOMPARE(::symlink(QFile::encodeName(dir.filePath(u"outside"_s)).constData(),
                           QFile::encodeName(logs + u"/old"_s).constData()),
                 0);
    } else if (setup == u"hard") {
        QCOMPARE(::link(QFile::encodeName(secret).constData(), link.constData()), 0);
    } else if (setup == u"fifo") {
        QCOMPARE(::mkfifo(link.constData(), 0644), 0);
    }
    // A umask that would leave a new file to its owner alone.
    const mode_t old = ::umask(077);
    QString said;
    QElapsedTimer took;
    took.start();
    const bool written = zc::append_inside(logs, parts, "a line\r\n", &said);
    ::umask(old);
    // Never waits for anything (a pipe's reader).
    QVERIFY(took.elapsed() < 5000);
    QCOMPARE(contents(secret), QByteArray("secret\n"));
    QVERIFY(!QFile::exists(dir.filePath(u"outside/new"_s)));
    if (!why.isEmpty()) {
        QVERIFY2(!written && said.contains(why), qPrintable(said));
        QVERIFY(!QDir(logs + u"/new"_s).exists());
        return;
    }
    QVERIFY2(written, qPrintable(said));
    const QString path = logs + u'/' + parts.join(u'/');
    QCOMPARE(contents(path),
             setup == u"file" ? QByteArray("before\r\na line\r\n") : QByteArray("a line\r\n"));
    // A new file is readable by the desktops' log viewers; an existing one
    // keeps its mode.
    QCOMPARE(modeOf(path), setup == u"file" ? 0640 : 0644);
}

QTEST_GUILESS_MAIN(TestAppendFile)
#include "tst_append_file.moc"
