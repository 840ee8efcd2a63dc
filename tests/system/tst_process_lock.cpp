// The lock that keeps a second program off a store: held by a living
// process only, never by a file left behind.

#include "system/process_lock.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using zc::ProcessLock;

class tst_process_lock : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void heldByLivingProcessOnly();
    void leftFileIsTakenAndMadePrivate();
    void missingFolderFails();
};

void tst_process_lock::heldByLivingProcessOnly() {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"store.db.lock"_s);
    int ready[2];
    QVERIFY(::pipe(ready) == 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ProcessLock held(path);
        const char taken = held.tryLock() == ProcessLock::Taken::Yes ? 'y' : 'n';
        (void)!::write(ready[1], &taken, 1);
        ::pause();
        ::_exit(0);
    }
    char taken = 0;
    QCOMPARE(::read(ready[0], &taken, 1), ssize_t(1));
    QCOMPARE(taken, 'y');

    ProcessLock second(path);
    QCOMPARE(second.tryLock(), ProcessLock::Taken::HeldElsewhere);
    QVERIFY(!second.isLocked());
    // Killed: the lock goes with it, and the file it leaves holds nothing.
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    QVERIFY(QFile::exists(path));
    QCOMPARE(second.tryLock(), ProcessLock::Taken::Yes);
    QVERIFY(second.isLocked());
    ::close(ready[0]);
    ::close(ready[1]);
}

void tst_process_lock::leftFileIsTakenAndMadePrivate() {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"store.db.lock"_s);
    QFile left(path);
    QVERIFY(left.open(QIODevice::WriteOnly));
    left.write("4711\ntarnvex\nhost\n");
    left.close();
    ::chmod(QFile::encodeName(path).constData(), 0644);

    ProcessLock lock(path);
    QCOMPARE(lock.tryLock(), ProcessLock::Taken::Yes);
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 07777), 0600);
}

void tst_process_lock::missingFolderFails() {
    QTemporaryDir dir;
    ProcessLock lock(dir.filePath(u"gone/store.db.lock"_s));
    QCOMPARE(lock.tryLock(), ProcessLock::Taken::Failed);
    QVERIFY(!lock.isLocked());
}

QTEST_GUILESS_MAIN(tst_process_lock)
#include "tst_process_lock.moc"
