// A store that refuses the countdown's writes: the session keeps each
// account's true time left, decides logons from it, says so on the logon
// screen, and writes it at a later tick once the store takes it again.

#include "session_fixture.h"

#include <QLabel>
#include <QTest>

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>

using namespace Qt::StringLiterals;
using namespace zc;
using namespace zc::test;

namespace {

enum Refusal { HeldByAnotherProgram, FullFileSystem };

const QString kOutOfTime = u"You are out of time please wait until next reset, account locked"_s;

// Accounts fred and bob in a store that can be made to refuse every write:
// held by a second connection in an exclusive transaction, or on a small
// file system of its own that is filled up.
struct RefusingStore : SessionFixture {
    explicit RefusingStore(Refusal how)
        : how(how) {}

    ~RefusingStore() {
        allowWrites();
        if (mounted) {
            // The store's files lie on the mount: close them first.
            fake.temp.store.reset();
            fake.temp.backend.reset();
            ::umount2(QFile::encodeName(mountDir.path()).constData(), MNT_DETACH);
        }
    }

    // Empty when it works; else why the test cannot run here.
    QString setUp(const QString& fredTimeleft) {
        if (how == FullFileSystem) {
            const QByteArray dir = QFile::encodeName(mountDir.path());
            if (::mount("tmpfs", dir.constData(), "tmpfs", 0, "size=2m,mode=0700") != 0)
                return u"cannot mount a small file system here: "_s +
                       QString::fromLocal8Bit(std::strerror(errno));
            mounted = true;
            fake.temp.path = mountDir.filePath(u"store.db"_s);
            fake.temp.reopen();
            fake.app.services.store = fake.temp.store.get();
        }
        fake.writeFirstRunValues();
        fake.setGlobal(val::Timeout, u"3"_s);
        fake.addAccount({{val::logid, u"fred"_s}, {val::timeleft, fredTimeleft}});
        fake.addAccount({{val::logid, u"bob"_s}, {val::timeleft, u"15"_s}});
        return {};
    }

    void refuseWrites() {
        if (how == HeldByAnotherProgram) {
            QCOMPARE(sqlite3_open(QFile::encodeName(fake.temp.path).constData(), &holder),
                     SQLITE_OK);
            QCOMPARE(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
            return;
        }
        QFile filler(mountDir.filePath(u"filler"_s));
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    }

    void allowWrites() {
        if (holder) {
            sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close(holder);
            holder = nullptr;
        }
        QFile::remove(mountDir.filePath(u"filler"_s));
    }

    QString stored(int account) { return fake.value(account, val::timeleft); }

    Refusal how;
    QTemporaryDir mountDir;
    bool mounted = false;
    sqlite3* holder = nullptr;
};

QLabel* status(const frmlogon& form) {
    return form.findChild<QLabel*>(u"lbl_status"_s);
}

} // namespace

class tst_unsaved_time : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void usedUpWhileRefusedLocksTheAccount_data();
    void usedUpWhileRefusedLocksTheAccount();
    void switchingWhileRefusedKeepsTheCount_data();
    void switchingWhileRefusedKeepsTheCount();
    void aResetMadeMeanwhileStands();

private:
    void refusals();
};

void tst_unsaved_time::refusals() {
    QTest::addColumn<int>("how");
    QTest::newRow("the store held by another program") << int(HeldByAnotherProgram);
    QTest::newRow("the store's file system full") << int(FullFileSystem);
}

void tst_unsaved_time::usedUpWhileRefusedLocksTheAccount_data() {
    refusals();
}

// fred's time runs out while the store refuses the "-1": the logon screen
// says the store cannot be written and refuses fred; bob logs on, and a tick
// after the store takes writes again stores fred's "-1".
void tst_unsaved_time::usedUpWhileRefusedLocksTheAccount() {
    QFETCH(int, how);
    RefusingStore f{Refusal(how)};
    if (const QString why = f.setUp(u"2"_s); !why.isEmpty())
        QSKIP(qPrintable(why));
    QVERIFY(f.logOn(1));
    f.tick();
    QCOMPARE(f.stored(1), u"1"_s);

    f.refuseWrites();
    f.tick(); // the count reaches 0
    QCOMPARE(f.stored(1), u"1"_s);
    bool screenSeen = false;
    const auto onTheScreen = [&](frmlogon* form) {
        screenSeen = true;
        const qsizetype boxes = f.fake.messages.shown.size();
        form->cbo_Username->setCurrentIndex(0);
        form->txt_password->setText(u"secret"_s);
        form->cmd_ok_Click();
        QCOMPARE(form->result(), int(QDialog::Rejected));
        QCOMPARE(f.fake.messages.texts().mid(boxes), QStringList{kOutOfTime});
        QVERIFY(status(*form));
        QVERIFY(status(*form)->isVisibleTo(form));
        QVERIFY2(status(*form)->text().contains(u"cannot be written"_s),
                 qPrintable(status(*form)->text()));
        form->cbo_Username->setCurrentIndex(1);
        form->txt_password->setText(u"secret"_s);
        form->cmd_ok_Click();
    };
    QTimer::singleShot(0, [&] {
        auto* form = qobject_cast<frmlogon*>(QApplication::activeModalWidget());
        if (!form)
            return;
        onTheScreen(form);
        // A check that failed above leaves the screen up: close it.
        if (form->isVisible())
            form->done(QDialog::Rejected);
    });
    f.tick(); // the time-out and the logon screen
    QVERIFY2(screenSeen, "no logon screen came up");
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(f.fake.app.session.logon_name, u"bob"_s);
    QCOMPARE(f.stored(1), u"1"_s);

    // The store takes writes again: the next tick stores both counts.
    f.allowWrites();
    f.tick();
    QCOMPARE(f.stored(1), u"-1"_s);
    QCOMPARE(f.stored(2), u"13"_s);
    frmlogon next(f.session);
    QVERIFY(status(next));
    QVERIFY(!status(next)->isVisibleTo(&next));
}

void tst_unsaved_time::switchingWhileRefusedKeepsTheCount_data() {
    refusals();
}

// "Logon as another user" while the store refuses writes: fred's next logon
// counts from the minutes he really has left, not from the older stored
// count.
void tst_unsaved_time::switchingWhileRefusedKeepsTheCount() {
    QFETCH(int, how);
    RefusingStore f{Refusal(how)};
    if (const QString why = f.setUp(u"30"_s); !why.isEmpty())
        QSKIP(qPrintable(why));
    QVERIFY(f.logOn(1));
    f.tick();
    QCOMPARE(f.stored(1), u"29"_s);

    f.refuseWrites();
    f.tick();
    f.session.closetime();
    QCOMPARE(f.stored(1), u"29"_s);

    QVERIFY(f.logOn(1));
    QCOMPARE(f.fake.app.session.countdown, u"28"_s);
    f.allowWrites();
    f.tick();
    QCOMPARE(f.stored(1), u"27"_s);
}

// The count kept in memory never overwrites a value someone else stored
// since: an administrator who resets the account's time wins.
void tst_unsaved_time::aResetMadeMeanwhileStands() {
    RefusingStore f{HeldByAnotherProgram};
    QVERIFY(f.setUp(u"1"_s).isEmpty());
    QVERIFY(f.logOn(1));
    f.refuseWrites();
    f.tick();
    f.session.closetime();
    QCOMPARE(f.stored(1), u"1"_s);

    f.allowWrites();
    f.fake.store().put(key::user(1), val::timeleft, u"30"_s);
    QVERIFY(f.logOn(1));
    QCOMPARE(f.fake.app.session.countdown, u"30"_s);
    f.tick();
    QCOMPARE(f.stored(1), u"29"_s);
}

QTEST_MAIN(tst_unsaved_time)
#include "tst_unsaved_time.moc"
