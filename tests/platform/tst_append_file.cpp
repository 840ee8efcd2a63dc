// Appending to a log file: a file it creates is for its owner only.

#include "platform/append_file.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

int modeOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

} // namespace

class TestAppendFile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void file_mode_data();
    void file_mode();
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

QTEST_GUILESS_MAIN(TestAppendFile)
#include "tst_append_file.moc"
