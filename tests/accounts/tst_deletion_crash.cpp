// A deletion killed at any moment: the store then holds either all the
// accounts as they were or the accounts after the deletion, never fewer and
// never one half written.

#include "accounts/dump_file.h"
#include "support/test_store.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace zc;

namespace {

constexpr int kAccounts = 500;
constexpr int kDeleted = 137;
constexpr int kEvery = 60; // store operations between two progress lines

using Record = QStringList; // the eighteen cleaned values in user_values() order

Record record(SettingsStore& store, int account) {
    Record out;
    for (const QString& name : user_values())
        out << store.value(key::user(account), name);
    return out;
}

struct Run {
    QStringList progress; // every line the helper wrote before it ended
    bool killed = false;
};

// Starts the helper on store and kills it when it has written its stop-th
// progress line (counted from 0). In step mode the helper waits at every line
// until told to go on, so the kill lands exactly there.
Run runHelper(const QString& store, int stop, bool step) {
    Run run;
    QProcess helper;
    helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    helper.start(
        QStringLiteral(ZC_DELETION_CRASH_HELPER),
        {store, QString::number(kDeleted), QString::number(kEvery), step ? u"step"_s : u"run"_s});
    if (!helper.waitForStarted())
        return run;
    while (true) {
        if (!helper.canReadLine() && !helper.waitForReadyRead(30000))
            break;
        while (helper.canReadLine()) {
            const QString line = QString::fromLatin1(helper.readLine()).trimmed();
            if (line == u"deleted"_s || line == u"not deleted"_s) {
                run.progress << line;
                continue;
            }
            if (stop >= 0 && run.progress.size() == stop) {
                helper.kill();
                run.killed = true;
                helper.waitForFinished();
                run.progress << line;
                return run;
            }
            run.progress << line;
            if (step) {
                helper.write("go\n");
                helper.waitForBytesWritten();
            }
        }
        if (helper.state() == QProcess::NotRunning && !helper.canReadLine())
            break;
    }
    helper.waitForFinished();
    return run;
}

} // namespace

class TestDeletionCrash : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void a_killed_deletion_loses_nothing_data();
    void a_killed_deletion_loses_nothing();
    void cleanupTestCase();

private:
    QTemporaryDir dir_;
    QString template_;
    QList<Record> before_; // accounts 1 .. kAccounts, index 0 unused
    QStringList progress_; // the progress lines of a deletion run to its end
    int ended499_ = 0;
    int ended500_ = 0;
};

void TestDeletionCrash::initTestCase() {
    template_ = dir_.filePath(u"template.db"_s);
    {
        test::FakeApp fake;
        StoreTransaction transaction(fake.store());
        for (int i = 1; i <= kAccounts; ++i) {
            const QString s = QString::number(i);
            fake.addAccount({
                {val::Real_name, u"Name, \"number\" "_s + s},
                {val::logid, u"user"_s + s},
                {val::Notes, u"first line\r\nsecond\\line "_s + s},
                {val::timelimit, QString::number(60 + i)},
                {val::timeleft, QString::number(i)},
                {val::used, QString::number(i % 4)},
                {val::lastres, QDate(2025, 1, 1).addDays(i).toString(Qt::ISODate)},
            });
        }
        QVERIFY(transaction.commit());
        before_ << Record();
        for (int i = 1; i <= kAccounts; ++i)
            before_ << record(fake.store(), i);
        fake.temp.store.reset();
        fake.temp.backend.reset();
        QVERIFY(QFile::copy(fake.temp.path, template_));
    }
    // A deletion run to its end gives the progress lines to stop at.
    const QString store = dir_.filePath(u"full.db"_s);
    QVERIFY(QFile::copy(template_, store));
    const Run full = runHelper(store, -1, true);
    QVERIFY2(full.progress.endsWith(u"deleted"_s), qPrintable(full.progress.join(u' ')));
    progress_ = full.progress;
    progress_.removeLast();
    QVERIFY(progress_.size() > 30);
    QCOMPARE(progress_.last(), u"committed"_s);
}

void TestDeletionCrash::a_killed_deletion_loses_nothing_data() {
    QTest::addColumn<int>("stop");
    QTest::addColumn<bool>("step");
    const int last = int(progress_.size()) - 1;
    auto add = [&](int stop, bool step) {
        const QString name = u"killed %1 at \"%2\" (line %3 of %4)"_s.arg(
            step ? u"waiting"_s : u"running"_s, progress_[stop], QString::number(stop),
            QString::number(last + 1));
        QTest::newRow(qPrintable(name)) << stop << step;
    };
    // Spread over the whole deletion: copying to the scratch file, the purge,
    // the write-back, and either side of the commit.
    constexpr int kSpread = 20;
    for (int r = 0; r < kSpread; ++r)
        add(r * (last - 2) / (kSpread - 1), true);
    add(last - 1, true); // just before the commit
    add(last, true);     // just after it
    // Killed while running on, so the kill lands somewhere inside a store call.
    for (int r = 0; r < 8; ++r)
        add(r * last / 7, false);
}

void TestDeletionCrash::a_killed_deletion_loses_nothing() {
    QFETCH(int, stop);
    QFETCH(bool, step);
    QTemporaryDir runDir;
    const QString path = runDir.filePath(u"store.db"_s);
    QVERIFY(QFile::copy(template_, path));
    const Run run = runHelper(path, stop, step);
    QVERIFY(run.killed || run.progress.endsWith(u"deleted"_s));

    auto opened = SqliteStoreBackend::open(path);
    QVERIFY2(opened.store, qPrintable(opened.error));
    SettingsStore store(*opened.store);
    const QString count = store.value(key::ProductKey, val::Number);
    if (count == QString::number(kAccounts)) {
        ++ended500_;
        for (int i = 1; i <= kAccounts; ++i)
            QCOMPARE(record(store, i), before_[i]);
    } else if (count == QString::number(kAccounts - 1)) {
        ++ended499_;
        for (int i = 1; i < kAccounts; ++i)
            QCOMPARE(record(store, i), before_[i < kDeleted ? i : i + 1]);
        Record left = before_[kAccounts];
        const QStringList& names = user_values();
        for (qsizetype f = 0; f < names.size(); ++f)
            if (names[f] != val::used && names[f] != val::lastres)
                left[f].clear();
        QCOMPARE(record(store, kAccounts), left);
    } else {
        QFAIL(qPrintable(u"the store counts %1 accounts"_s.arg(count)));
    }
    // A scratch file left by the kill holds password records: owner only.
    struct stat st {};
    const QByteArray dump = QFile::encodeName(dump_file_path(QFileInfo(path).absolutePath()));
    if (::lstat(dump.constData(), &st) == 0)
        QCOMPARE(st.st_mode & 07777, mode_t(0600));
}

void TestDeletionCrash::cleanupTestCase() {
    // Both outcomes were met, so the kills did fall either side of the commit.
    QVERIFY(ended500_ > 0);
    QVERIFY(ended499_ > 0);
}

QTEST_GUILESS_MAIN(TestDeletionCrash)
#include "tst_deletion_crash.moc"
