// The backdrop's cover of the screen, as the display reports the screen and
// the windows: it takes the whole screen and follows its changes, and what a
// backdrop that cannot be resized leaves open gets black windows of its own.

#include "session/lock_screen.h"
#include "support/fakes.h"

#include <QGuiApplication>
#include <QLabel>
#include <QRegion>
#include <QScreen>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace zc;

namespace {

// Where the backdrop and its extra windows are, together.
QRegion covered(const frmsplash& backdrop) {
    QRegion region(backdrop.shown_area());
    for (const auto& patch : backdrop.patches())
        region += patch->shown_area();
    return region;
}

} // namespace

class tst_backdrop : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void followsTheScreen_data();
    void followsTheScreen();
    void withoutWordFromTheDisplay();
    void lockChecksTheCoverEverySecond();
    void everyBackdropGoesWithTheLock();
};

void tst_backdrop::followsTheScreen_data() {
    QTest::addColumn<QRect>("first");
    QTest::addColumn<QRect>("next");
    QTest::addColumn<bool>("stuck");
    const QRect small(0, 0, 1024, 768);
    const QRect large(0, 0, 1600, 1000);
    QTest::newRow("grows") << small << large << false;
    QTest::newRow("shrinks") << large << small << false;
    QTest::newRow("a second monitor to the right") << small << QRect(0, 0, 2944, 1080) << false;
    QTest::newRow("grows, the backdrop cannot") << small << large << true;
    QTest::newRow("wider only, the backdrop cannot") << small << QRect(0, 0, 1920, 768) << true;
    QTest::newRow("shrinks, the backdrop cannot") << large << small << true;
}

void tst_backdrop::followsTheScreen() {
    QFETCH(QRect, first);
    QFETCH(QRect, next);
    QFETCH(bool, stuck);
    FakeKeyLock keys;
    keys.screen = first;
    frmsplash backdrop(keys, true);
    backdrop.show();
    QCOMPARE(backdrop.geometry(), first);
    QVERIFY(backdrop.patches().empty());
    QCOMPARE(backdrop.Label1->pos(), QPoint(0, 0));
    QVERIFY(keys.backdrops.contains(quintptr(backdrop.winId())));

    if (stuck)
        keys.stuck.insert(quintptr(backdrop.winId()), first);
    keys.resize_screen(next);
    // Nothing of the screen is left open, and nothing beyond what the
    // backdrop itself cannot help is added.
    QVERIFY(QRegion(next).subtracted(covered(backdrop)).isEmpty());
    QRegion extra;
    for (const auto& patch : backdrop.patches()) {
        QVERIFY(patch->isVisible());
        QVERIFY(patch->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(keys.backdrops.contains(quintptr(patch->winId())));
        extra += patch->geometry();
    }
    QCOMPARE(extra, stuck ? QRegion(next).subtracted(first) : QRegion());
    QCOMPARE(keys.backdrops.size(), qsizetype(1 + backdrop.patches().size()));

    // Once the backdrop takes the size after all, the extra windows go.
    keys.stuck.clear();
    backdrop.cover_screens();
    QCOMPARE(backdrop.geometry(), next);
    QVERIFY(backdrop.patches().empty());
    QCOMPARE(keys.backdrops.size(), 1);
}

void tst_backdrop::withoutWordFromTheDisplay() {
    // Qt's screens are all there is to go by.
    FakeKeyLock keys;
    frmsplash backdrop(keys, false);
    backdrop.show();
    QCOMPARE(backdrop.geometry(), QGuiApplication::primaryScreen()->virtualGeometry());
    QVERIFY(backdrop.patches().empty());
}

void tst_backdrop::lockChecksTheCoverEverySecond() {
    // A change of the screen that nobody reported is covered at the next
    // round of the lock's watch.
    FakeKeyLock keys;
    FakeClock clock;
    keys.screen = QRect(0, 0, 1024, 768);
    LockScreen lock(keys, clock);
    QWidget logon;
    lock.raise_lock(logon);
    frmsplash* backdrop = lock.backdrop();
    QCOMPARE(backdrop->geometry(), keys.screen);
    keys.screen = QRect(0, 0, 1280, 1024);
    keys.stuck.insert(quintptr(backdrop->winId()), QRect(0, 0, 1024, 768));
    lock.tim_watch_Timer();
    QVERIFY(QRegion(keys.screen).subtracted(covered(*backdrop)).isEmpty());
    QVERIFY(!backdrop->patches().empty());
    lock.release_lock();
}

void tst_backdrop::everyBackdropGoesWithTheLock() {
    FakeKeyLock keys;
    FakeClock clock;
    keys.screen = QRect(0, 0, 1024, 768);
    LockScreen lock(keys, clock);
    lock.cover();
    QCOMPARE(keys.backdrops.size(), 1);
    QWidget logon;
    lock.raise_lock(logon);
    // The cover's backdrop gave way to the lock's.
    QCOMPARE(keys.backdrops.size(), 1);
    QVERIFY(keys.backdrops.contains(quintptr(lock.backdrop()->winId())));
    keys.stuck.insert(quintptr(lock.backdrop()->winId()), keys.screen);
    keys.resize_screen(QRect(0, 0, 1600, 1000));
    QVERIFY(keys.backdrops.size() > 1);
    lock.release_lock();
    QVERIFY(keys.backdrops.isEmpty());
}

QTEST_MAIN(tst_backdrop)
#include "tst_backdrop.moc"
