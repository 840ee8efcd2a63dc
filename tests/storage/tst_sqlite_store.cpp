// The store file itself: how it is created, how it is kept on disk, and how
// files it must not use are refused — by the store and by the program, which
// must say which file and why, exit non-zero and leave the file as it was.

#include "storage/sqlite_store.h"
#include "store/settings_store.h"
#include "store/store_values.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// The tests run as root in CI, where file permissions stop nothing; the
// cases about permissions then run as this unprivileged user.
constexpr uid_t kNobody = 65534;

bool drop_to_nobody() {
    return ::setgroups(0, nullptr) == 0 && ::setresgid(kNobody, kNobody, kNobody) == 0 &&
           ::setresuid(kNobody, kNobody, kNobody) == 0 && ::geteuid() == kNobody &&
           ::getegid() == kNobody;
}

void exec_sql(const QString& path, const char* sql) {
    sqlite3* db = nullptr;
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) != SQLITE_OK ||
        sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        qFatal("cannot set up %s: %s", qPrintable(path), sqlite3_errmsg(db));
    sqlite3_close(db);
}

const char* const kOurTables = "CREATE TABLE keys (path TEXT NOT NULL PRIMARY KEY COLLATE NOCASE);"
                               "CREATE TABLE vals (path TEXT NOT NULL COLLATE NOCASE,"
                               " name TEXT NOT NULL COLLATE NOCASE, type INTEGER NOT NULL,"
                               " data BLOB NOT NULL, PRIMARY KEY (path, name));";

// A store with one value in it, closed again.
void make_store(const QString& path) {
    auto opened = zc::SqliteStoreBackend::open(path);
    if (!opened.store)
        qFatal("%s", qPrintable(opened.error));
    zc::SettingsStore store(*opened.store);
    store.reg_make_key(zc::key::ProductKey, zc::HKEY_LOCAL_MACHINE);
    store.put(zc::key::ProductKey, zc::val::Number, u"0"_s);
}

void write_file(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// Holds the write lock of a database from another process, until destroyed.
// (Not from this process: reading the file here, as the snapshot does, would
// drop every lock this process holds on it.)
class LockHolder {
public:
    explicit LockHolder(const QString& path) {
        int ready[2];
        // Not inherited by the programs a test starts meanwhile: the release
        // is the write end closing.
        if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(release_, O_CLOEXEC) != 0)
            qFatal("no pipe");
        child_ = ::fork();
        if (child_ == 0) {
            ::close(ready[0]);
            ::close(release_[1]);
            sqlite3* db = nullptr;
            sqlite3_open(QFile::encodeName(path).constData(), &db);
            const char locked =
                sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK ? 'y'
                                                                                            : 'n';
            char byte = 0;
            if (::write(ready[1], &locked, 1) == 1) [[maybe_unused]]
                ssize_t n = ::read(release_[0], &byte, 1);
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close(db);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release_[0]);
        char locked = 0;
        if (::read(ready[0], &locked, 1) != 1 || locked != 'y')
            qFatal("cannot lock %s", qPrintable(path));
        ::close(ready[0]);
    }
    ~LockHolder() {
        ::close(release_[1]);
        ::waitpid(child_, nullptr, 0);
    }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

private:
    pid_t child_ = -1;
    int release_[2] = {-1, -1};
};

// Everything below root that a refused open could have touched: each
// entry's mode, size and modification time, and each file's bytes. The
// shared-memory index of a WAL database changes with every reader and is
// listed by name only.
QStringList snapshot(const QString& root) {
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = path.mid(root.size());
        if (name.endsWith(u"-shm")) {
            out << name;
            continue;
        }
        struct stat st {};
        ::lstat(QFile::encodeName(path).constData(), &st);
        QString line = u"%1 %2 %3 %4.%5"_s.arg(name)
                           .arg(st.st_mode, 0, 8)
                           .arg(qint64(st.st_size))
                           .arg(qint64(st.st_mtim.tv_sec))
                           .arg(qint64(st.st_mtim.tv_nsec));
        QFile f(path);
        if (S_ISREG(st.st_mode) && f.open(QIODevice::ReadOnly))
            line += u' ' +
                    QString::fromLatin1(
                        QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex());
        out << line;
    }
    out.sort();
    return out;
}

// Opens the store at path, as the unprivileged user when asked (in a forked
// child, so that the test itself keeps its rights). Returns the error, or
// the empty text when the store opened; a child that could not drop its
// rights answers with a text starting "!".
QString open_error(const QString& path, bool asUser) {
    if (!asUser || ::geteuid() != 0) {
        auto opened = zc::SqliteStoreBackend::open(path);
        return opened.store ? QString() : opened.error;
    }
    int fds[2];
    if (::pipe(fds) != 0)
        return u"!no pipe"_s;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        QByteArray answer;
        if (!drop_to_nobody()) {
            answer = "!cannot drop to an unprivileged user";
        } else {
            auto opened = zc::SqliteStoreBackend::open(path);
            answer = opened.store ? QByteArray() : opened.error.toUtf8();
        }
        const ssize_t written = ::write(fds[1], answer.constData(), size_t(answer.size()));
        ::_exit(written == answer.size() ? 0 : 1);
    }
    ::close(fds[1]);
    QByteArray answer;
    char buffer[512];
    ssize_t got;
    while ((got = ::read(fds[0], buffer, sizeof buffer)) > 0)
        answer.append(buffer, got);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return u"!the child failed"_s;
    return QString::fromUtf8(answer);
}

struct Run {
    int exitCode = -1;
    QString stderrText;
};

// The program, copied into a folder of its own that every user can enter:
// the checkout may lie where the unprivileged user cannot go (/root).
class ProgramCopy {
public:
    ProgramCopy() {
        ::chmod(QFile::encodeName(dir_.path()).constData(), 0755);
        const QString built = qEnvironmentVariable("ZC_BINARY_DIR") + u"/src/shell/tarnvex"_s;
        if (!QFile::copy(built, path()) ||
            ::chmod(QFile::encodeName(path()).constData(), 0755) != 0)
            qFatal("cannot copy %s", qPrintable(built));
    }
    QString folder() const { return dir_.path(); }
    QString path() const { return dir_.filePath(u"tarnvex"_s); }

private:
    QTemporaryDir dir_;
};

// Starts the program on the store at path, as the unprivileged user when
// asked.
void start_program(QProcess& p, const ProgramCopy& program, const QString& path, bool asUser) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(u"ZORBEL_STORE"_s);
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(program.folder());
    if (asUser && ::geteuid() == 0)
        p.setChildProcessModifier([] {
            if (!drop_to_nobody()) {
                static const char why[] = "!cannot drop to an unprivileged user\n";
                [[maybe_unused]] ssize_t n = ::write(2, why, sizeof why - 1);
                ::_exit(99);
            }
        });
    p.start(program.path(), {u"--store"_s, path});
}

// Runs the program on the store at path until it ends.
Run run_program(const QString& path, bool asUser) {
    const ProgramCopy program;
    QProcess p;
    start_program(p, program, path, asUser);
    Run run;
    if (!p.waitForFinished(30000))
        return run;
    run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.stderrText = QString::fromLocal8Bit(p.readAllStandardError());
    return run;
}

// Whether the program has started on the store: its first-run values are
// there.
bool started_on(const QString& path) {
    auto opened = zc::SqliteStoreBackend::open(path);
    return opened.store &&
           !zc::is_missing(
               zc::SettingsStore(*opened.store).value(zc::key::ProductKey, zc::val::autorun));
}

// Starts the program on a usable store, waits until it has written its
// first-run values, then asks it to end as the system would (SIGTERM).
Run run_program_and_stop(const QString& path) {
    const ProgramCopy program;
    QProcess p;
    start_program(p, program, path, false);
    Run run;
    if (!p.waitForStarted(30000))
        return run;
    const bool ready = QTest::qWaitFor([&] { return started_on(path); }, 30000);
    ::kill(p.processId(), SIGTERM);
    if (!ready || !p.waitForFinished(30000))
        return run;
    run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.stderrText = QString::fromLocal8Bit(p.readAllStandardError());
    return run;
}

enum Fixture {
    UnwritableFolder,
    UnwritableParentFolder,
    UnwritableFile,
    FolderNotEntered,
    TextFile,
    ShortTextFile,
    OtherDatabase,
    OurTablesAndMore,
    WrongColumns,
    FolderAsFile,
    FileAsFolder,
    LockedStore,
    LockedRollbackDatabase,
};

} // namespace

class TestSqliteStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void creates_a_private_folder_and_file();
    void writes_through_to_disk_data();
    void writes_through_to_disk();
    void the_program_runs_on_a_usable_store();
    void a_second_open_keeps_the_first_connections_writes();
    void the_program_keeps_the_store_private();
    void refuses_files_it_cannot_use_data();
    void refuses_files_it_cannot_use();
    void default_store_path_data();
    void default_store_path();
};

void TestSqliteStore::creates_a_private_folder_and_file() {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"state/zorbel-control/store.db"_s);
    // Whatever the caller's umask, nobody else may read the store.
    const mode_t old = ::umask(0);
    auto opened = zc::SqliteStoreBackend::open(path);
    ::umask(old);
    QVERIFY2(opened.store, qPrintable(opened.error));
    zc::SettingsStore store(*opened.store);
    store.reg_make_key(zc::key::ProductKey, zc::HKEY_LOCAL_MACHINE);
    QVERIFY(store.put(zc::key::ProductKey, zc::val::Number, u"0"_s));

    auto mode = [](const QString& p) {
        struct stat st {};
        if (::stat(QFile::encodeName(p).constData(), &st) != 0)
            return -1;
        return int(st.st_mode & 07777);
    };
    QCOMPARE(mode(dir.filePath(u"state"_s)), 0700);
    QCOMPARE(mode(dir.filePath(u"state/zorbel-control"_s)), 0700);
    QCOMPARE(mode(path), 0600);
    for (const QString& side : {path + u"-wal"_s, path + u"-shm"_s})
        if (QFile::exists(side))
            QCOMPARE(mode(side), 0600);
}

void TestSqliteStore::writes_through_to_disk_data() {
    QTest::addColumn<int>("made");
    QTest::newRow("a new store") << 0;
    QTest::newRow("a store opened again") << 1;
    QTest::newRow("a store another tool made in rollback-journal mode") << 2;
}

void TestSqliteStore::writes_through_to_disk() {
    QFETCH(int, made);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"store.db"_s);
    if (made == 1)
        make_store(path);
    if (made == 2)
        exec_sql(path, kOurTables);
    auto opened = zc::SqliteStoreBackend::open(path);
    QVERIFY2(opened.store, qPrintable(opened.error));
    QCOMPARE(opened.store->pragma("journal_mode"), u"wal"_s);
    QCOMPARE(opened.store->pragma("synchronous"), u"2"_s); // FULL
    // The journal mode is kept in the file, for every later connection.
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray header = f.read(20);
    QCOMPARE(int(header.at(18)), 2);
    QCOMPARE(int(header.at(19)), 2);
}

void TestSqliteStore::the_program_runs_on_a_usable_store() {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"store.db"_s);
    const Run run = run_program_and_stop(path);
    QCOMPARE(run.exitCode, 0);
    auto opened = zc::SqliteStoreBackend::open(path);
    QVERIFY2(opened.store, qPrintable(opened.error));
}

void TestSqliteStore::a_second_open_keeps_the_first_connections_writes() {
    // A second open of the store in the same process must leave the first
    // connection's hold on the file alone: otherwise the next program to
    // close the store takes itself for the last user, folds the journal into
    // the file and removes it under the first connection, whose later writes
    // are then lost.
    QTemporaryDir dir;
    const QString path = dir.filePath(u"store.db"_s);
    auto first = zc::SqliteStoreBackend::open(path);
    QVERIFY2(first.store, qPrintable(first.error));
    zc::SettingsStore store(*first.store);
    store.reg_make_key(zc::key::ProductKey, zc::HKEY_LOCAL_MACHINE);
    QVERIFY(store.put(zc::key::ProductKey, zc::val::muser, u"1"_s));
    {
        auto second = zc::SqliteStoreBackend::open(path);
        QVERIFY2(second.store, qPrintable(second.error));
    }
    QCOMPARE(run_program_and_stop(path).exitCode, 0);
    QVERIFY(store.put(zc::key::ProductKey, zc::val::muser, u"2"_s));

    auto fresh = zc::SqliteStoreBackend::open(path);
    QVERIFY2(fresh.store, qPrintable(fresh.error));
    QCOMPARE(zc::SettingsStore(*fresh.store).value(zc::key::ProductKey, zc::val::muser), u"2"_s);
}

void TestSqliteStore::the_program_keeps_the_store_private() {
    // A store another tool left readable, in a folder others can enter, with
    // the scratch file of a killed deletion beside it.
    QTemporaryDir dir;
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    const QString path = dir.filePath(u"store.db"_s);
    make_store(path);
    ::chmod(QFile::encodeName(path).constData(), 0644);
    const QString dump = dir.filePath(u"dump.ddp"_s);
    write_file(dump, "\"fred\",\"1\",\"600000$salt$hash\"\r\n");
    ::chmod(QFile::encodeName(dump).constData(), 0600);
    auto mode = [](const QString& p) {
        struct stat st {};
        return ::stat(QFile::encodeName(p).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    };

    const ProgramCopy program;
    QProcess p;
    const mode_t old = ::umask(022);
    start_program(p, program, path, false);
    ::umask(old);
    QVERIFY(QTest::qWaitFor([&] { return started_on(path); }, 30000));
    for (const QString& file : {path, path + u"-wal"_s, path + u"-shm"_s, path + u".lock"_s})
        QCOMPARE(mode(file), 0600);
    QVERIFY(!QFile::exists(dump));
    ::kill(p.processId(), SIGTERM);
    QVERIFY(p.waitForFinished(30000));
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    QVERIFY2(err.contains(u"other users can read or enter the store's folder %1"_s.arg(dir.path())),
             qPrintable(err));
}

void TestSqliteStore::refuses_files_it_cannot_use_data() {
    QTest::addColumn<int>("fixture");
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("asUser");
    QTest::addColumn<QString>("reason");
    // The store is there and may open later: the program keeps the seat
    // locked and tries again, instead of ending.
    QTest::addColumn<bool>("canPass");

    QTest::newRow("a folder the user cannot write")
        << int(UnwritableFolder) << u"locked/store.db"_s << true
        << u"cannot create the file: Permission denied"_s << false;
    QTest::newRow("a missing folder inside one the user cannot write")
        << int(UnwritableParentFolder) << u"locked/zorbel-control/store.db"_s << true
        << u"cannot create the folder"_s << false;
    QTest::newRow("a store the user cannot write")
        << int(UnwritableFile) << u"data/store.db"_s << true
        << u"cannot be read and written: Permission denied"_s << true;
    QTest::newRow("a store in a folder the user cannot enter")
        << int(FolderNotEntered) << u"private/store.db"_s << true << u"Permission denied"_s << true;
    QTest::newRow("a text file posing as a database")
        << int(TextFile) << u"store.db"_s << false << u"not a SQLite database"_s << false;
    QTest::newRow("a text file shorter than a database header")
        << int(ShortTextFile) << u"store.db"_s << false << u"not a SQLite database"_s << false;
    QTest::newRow("a database of another program")
        << int(OtherDatabase) << u"store.db"_s << false
        << u"other tables than a settings store (contacts)"_s << false;
    QTest::newRow("a store with another program's table beside its own")
        << int(OurTablesAndMore) << u"store.db"_s << false << u"other tables"_s << false;
    QTest::newRow("tables named like the store's with other columns")
        << int(WrongColumns) << u"store.db"_s << false << u"do not have the columns"_s << false;
    QTest::newRow("a folder where the file should be")
        << int(FolderAsFile) << u"store.db"_s << false << u"not a regular file"_s << false;
    QTest::newRow("a file where a folder should be")
        << int(FileAsFolder) << u"blocker/store.db"_s << false << u"is not a folder"_s << false;
    QTest::newRow("a store another writer keeps locked")
        << int(LockedStore) << u"store.db"_s << false << u"locked by another program"_s << true;
    QTest::newRow("a rollback-journal database another writer keeps locked")
        << int(LockedRollbackDatabase) << u"store.db"_s << false << u"locked by another program"_s
        << true;
}

void TestSqliteStore::refuses_files_it_cannot_use() {
    QFETCH(int, fixture);
    QFETCH(QString, file);
    QFETCH(bool, asUser);
    QFETCH(QString, reason);
    QFETCH(bool, canPass);

    QTemporaryDir dir;
    const QString root = dir.path();
    const QString path = dir.filePath(file);
    // The unprivileged user must reach the fixture through the temporary folder.
    ::chmod(QFile::encodeName(root).constData(), 0755);
    auto setMode = [&](const QString& name, mode_t mode) {
        ::chmod(QFile::encodeName(dir.filePath(name)).constData(), mode);
    };
    // Whatever happens, leave the folder removable.
    auto restore = qScopeGuard([&] {
        for (const QString& name : {u"locked"_s, u"data"_s, u"private"_s})
            setMode(name, 0755);
        setMode(file, 0644);
    });
    std::unique_ptr<LockHolder> lock;
    switch (fixture) {
    case UnwritableFolder:
    case UnwritableParentFolder:
        QVERIFY(QDir(root).mkdir(u"locked"_s));
        setMode(u"locked"_s, 0555);
        break;
    case UnwritableFile:
        QVERIFY(QDir(root).mkdir(u"data"_s));
        make_store(path);
        setMode(file, 0444);
        setMode(u"data"_s, 0555);
        break;
    case FolderNotEntered:
        QVERIFY(QDir(root).mkdir(u"private"_s));
        make_store(path);
        setMode(u"private"_s, 0000);
        break;
    case TextFile:
        write_file(path, "Shopping list\n- bread\n- milk\n- a new password notebook\n");
        break;
    case ShortTextFile:
        write_file(path, "notes\n");
        break;
    case OtherDatabase:
        exec_sql(path, "CREATE TABLE contacts (name TEXT); INSERT INTO contacts VALUES ('Fred');");
        break;
    case OurTablesAndMore:
        exec_sql(path, kOurTables);
        exec_sql(path, "CREATE TABLE extra (x); INSERT INTO extra VALUES (1);");
        break;
    case WrongColumns:
        exec_sql(path, "CREATE TABLE keys (path TEXT);"
                       "CREATE TABLE vals (path TEXT, name TEXT, value TEXT);");
        break;
    case FolderAsFile:
        QVERIFY(QDir(root).mkdir(file));
        break;
    case FileAsFolder:
        write_file(dir.filePath(u"blocker"_s), "not a folder\n");
        break;
    case LockedStore:
        make_store(path);
        lock = std::make_unique<LockHolder>(path);
        break;
    case LockedRollbackDatabase:
        exec_sql(path, kOurTables);
        lock = std::make_unique<LockHolder>(path);
        break;
    }

    const QStringList before = snapshot(root);

    const QString error = open_error(path, asUser);
    QVERIFY2(!error.startsWith(u'!'), qPrintable(error));
    QVERIFY2(!error.isEmpty(), "the store opened");
    QVERIFY2(error.contains(path), qPrintable(error));
    QVERIFY2(error.contains(reason), qPrintable(error));
    QCOMPARE(snapshot(root), before);

    if (canPass) {
        // The program stays, with the seat locked, and says why.
        const ProgramCopy program;
        QProcess p;
        start_program(p, program, path, asUser);
        QString err;
        QVERIFY(QTest::qWaitFor(
            [&] {
                err += QString::fromLocal8Bit(p.readAllStandardError());
                return err.contains(u"the seat stays locked"_s) ||
                       p.state() == QProcess::NotRunning;
            },
            30000));
        QVERIFY2(p.state() == QProcess::Running, qPrintable(err));
        QVERIFY2(err.contains(path) && err.contains(reason), qPrintable(err));
        QCOMPARE(snapshot(root), before);
        if (lock) {
            // Released: the program opens the store at its next try.
            lock.reset();
            QVERIFY2(QTest::qWaitFor([&] { return started_on(path); }, 30000), qPrintable(err));
        }
        ::kill(p.processId(), SIGTERM);
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);
        return;
    }

    const Run run = run_program(path, asUser);
    QVERIFY2(!run.stderrText.startsWith(u'!'), qPrintable(run.stderrText));
    QVERIFY2(run.exitCode > 0, qPrintable(run.stderrText));
    QVERIFY2(run.stderrText.contains(path), qPrintable(run.stderrText));
    QVERIFY2(run.stderrText.contains(reason), qPrintable(run.stderrText));
    QCOMPARE(snapshot(root), before);
}

void TestSqliteStore::default_store_path_data() {
    QTest::addColumn<QString>("system"); // "missing", "folder" or "file"
    QTest::addColumn<bool>("create");
    QTest::addColumn<bool>("inSystem");
    QTest::addColumn<bool>("madeAfter");
    QTest::newRow("a folder that can be made is named and not made")
        << u"missing"_s << false << true << false;
    QTest::newRow("a folder that can be made is made when the store opens")
        << u"missing"_s << true << true << true;
    QTest::newRow("an existing folder") << u"folder"_s << false << true << true;
    QTest::newRow("a file in the way: the user's state folder")
        << u"file"_s << false << false << false;
    QTest::newRow("a file in the way, when the store opens too")
        << u"file"_s << true << false << false;
}

void TestSqliteStore::default_store_path() {
    QFETCH(QString, system);
    QFETCH(bool, create);
    QFETCH(bool, inSystem);
    QFETCH(bool, madeAfter);
    QTemporaryDir dir;
    const QString state = dir.filePath(u"state"_s);
    qputenv("XDG_STATE_HOME", QFile::encodeName(state));
    auto restore = qScopeGuard([] { qunsetenv("XDG_STATE_HOME"); });
    QString folder = dir.filePath(u"var/lib/zorbel-control"_s);
    if (system == u"folder")
        QVERIFY(QDir().mkpath(folder));
    if (system == u"file") {
        QFile file(dir.filePath(u"var"_s));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    const QString path =
        zc::default_store_path(create ? zc::StoreFolder::Create : zc::StoreFolder::Look, folder);
    QCOMPARE(path, inSystem ? folder + u"/store.db"_s : state + u"/zorbel-control/store.db"_s);
    QCOMPARE(QFileInfo(folder).isDir(), madeAfter);
    QVERIFY(!QFile::exists(state));
}

QTEST_GUILESS_MAIN(TestSqliteStore)
#include "tst_sqlite_store.moc"
