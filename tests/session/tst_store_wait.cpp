// The seat while the store cannot be used: locked behind the backdrop with
// the reason, tried again at every retry, and handed to the logon screen once
// the store opens, never free in between.

#include "session/store_wait.h"
#include "session_fixture.h"

#include <QLabel>

using namespace Qt::StringLiterals;
using namespace zc;
using namespace zc::test;

namespace {

// Two different reasons, so that a test can tell which of them the window is showing.
const QString kLocked =
    u"Cannot open the store /srv/z/store.db: the file is locked by another program"_s;
const QString kFull = u"Cannot open the store /srv/z/store.db: database or disk is full"_s;

} // namespace

// StoreWait is given the key lock, a function that tries the store and returns the reason for
// failure (empty once it opens), and a function that starts the program. The tests call
// tim_retry_Timer() themselves instead of waiting for the interval.
class tst_store_wait : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void locks_the_seat_with_the_reason();
    void a_failed_retry_keeps_the_seat_locked();
    void the_open_store_starts_the_program_data();
    void the_open_store_starts_the_program();
};

void tst_store_wait::locks_the_seat_with_the_reason() {
    FakeKeyLock keys;
    // The start function must not run here. QFAIL leaves only the lambda, but the failure is still
    // recorded against the test.
    StoreWait wait(
        keys, [] { return kLocked; }, [] { QFAIL("started"); });
    wait.lock(kLocked);
    QVERIFY(wait.backdrop() && wait.backdrop()->isVisible() && wait.backdrop()->topmost());
    QVERIFY(wait.window()->isVisible());
    QVERIFY(wait.window()->lbl_reason->text().contains(kLocked));
    QVERIFY(keys.locked);
    // The input is tied to the window with the reason, not to the backdrop behind it.
    QCOMPARE(keys.window, quintptr(wait.window()->winId()));
    QVERIFY(wait.tim_retry().isActive());
    QCOMPARE(wait.tim_retry().interval(), StoreWait::kRetryMs);
}

void tst_store_wait::a_failed_retry_keeps_the_seat_locked() {
    FakeKeyLock keys;
    // lock() shows kLocked, so the first retry has to change the text to kFull and the second has
    // to change it back. The list holds one reason for each retry; a further try would take from
    // an empty list.
    QStringList reasons{kFull, kLocked};
    StoreWait wait(
        keys, [&] { return reasons.takeFirst(); }, [] { QFAIL("started"); });
    wait.lock(kLocked);
    wait.tim_retry_Timer();
    QVERIFY(wait.window()->lbl_reason->text().contains(kFull));
    wait.tim_retry_Timer();
    QVERIFY(wait.window()->lbl_reason->text().contains(kLocked));
    QVERIFY(wait.waiting());
    QVERIFY(wait.backdrop()->isVisible());
    QVERIFY(keys.locked);
    // keys.locked alone would miss a seat that was freed and locked again between retries; the
    // counter shows it.
    QCOMPARE(keys.unlocks, 0);
    QVERIFY(wait.tim_retry().isActive());
}

void tst_store_wait::the_open_store_starts_the_program_data() {
    QTest::addColumn<bool>("accounts");
    QTest::newRow("with accounts: the logon screen takes the lock over") << true;
    QTest::newRow("with no account: the administrator's start frees the seat") << false;
}

void tst_store_wait::the_open_store_starts_the_program() {
    QFETCH(bool, accounts);
    SessionFixture f;
    if (accounts)
        f.fake.addAccount();
    // StoreWait and the session work on the same lock, so the handover can be watched on one
    // object.
    FakeKeyLock& keys = f.fake.keyLock;
    bool open = false;
    bool lockedAtStart = false;
    bool handedOver = false;
    // Declared ahead of its construction because the start function uses it; the pointer is
    // captured by reference and is set by the time a retry calls that function.
    std::unique_ptr<StoreWait> wait;
    wait = std::make_unique<StoreWait>(
        keys, [&] { return open ? QString() : kLocked; },
        [&] {
            // The store has opened: the seat is still locked when the
            // program starts.
            lockedAtStart = keys.locked && wait->waiting() && wait->backdrop()->isVisible();
            if (!accounts) {
                QVERIFY(!f.session.show_logon());
                return;
            }
            // show_logon() does not return until the logon screen is done, so the checks and the
            // logon are queued first and run inside its event loop. Without them nobody would type
            // the password and the test would hang.
            QTimer::singleShot(0, [&] {
                auto* form = qobject_cast<frmlogon*>(QApplication::activeModalWidget());
                QVERIFY2(form, "no logon screen came up");
                // The logon window holds the input; the waiting windows go
                // only once it does.
                QCOMPARE(keys.window, quintptr(form->winId()));
                // The waiting windows may take a few turns of the event loop to go, so this is
                // polled rather than checked once.
                QTRY_VERIFY(!wait->waiting());
                QCOMPARE(f.session.lock_screen().state(), LockState::Locked);
                QVERIFY(keys.locked);
                // Reached only if the checks above passed, since a failed one returns from the
                // lambda; the comparison at the end also notices if it never ran.
                handedOver = true;
                form->cbo_Username->setCurrentIndex(0);
                form->txt_password->setText(u"secret"_s);
                form->cmd_ok_Click();
            });
            QVERIFY(f.session.show_logon());
        });
    wait->lock(kLocked);
    wait->tim_retry_Timer();
    QVERIFY(wait->waiting());
    QVERIFY(!lockedAtStart);

    // The next retry finds the store open and runs the start function, with the whole logon inside
    // it, before it returns; the checks below therefore see the final state.
    open = true;
    wait->tim_retry_Timer();
    QVERIFY(lockedAtStart);
    QCOMPARE(handedOver, accounts);
    QVERIFY(!wait->tim_retry().isActive());
    QVERIFY(!wait->waiting());
    // Free in both rows: after the right password with an account, and straight away without one.
    QVERIFY(!keys.locked);
}

QTEST_MAIN(tst_store_wait)
#include "tst_store_wait.moc"
