// The countdown: warnings, time-outs, what is stored, and what a tick does
// while one of its messages is still open.

#include "desktop/gui_services.h"
#include "session_fixture.h"

#include <QMessageBox>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace zc;
using namespace zc::test;

using Values = QList<QPair<QString, QString>>;

namespace {

// The two captions are how the tests tell a warning from a time-out message.
const QString W = u"Zorbel Control - Time out Warning"_s;
const QString T = u"Zorbel Control - Time out"_s;

// A fixture with global logging on, a timed account "fred" and optionally a
// second one "bob", and warning and time-out messages as a row asks.
struct Countdown : SessionFixture {
    QString globalLog = logFile(u"global.log"_s);

    // The fixed values go in first and the row's after them, so a row can override them. The
    // default Timeout of 7 makes a time-out end nothing, which lets a test look at the session
    // afterwards.
    explicit Countdown(const Values& globals = {}) {
        fake.writeFirstRunValues();
        fake.setGlobal(val::llog, u"1"_s);
        fake.setGlobal(val::lio, u"1"_s);
        fake.setGlobal(val::ctimeout, u"1"_s);
        fake.setGlobal(val::lfile, globalLog);
        fake.setGlobal(val::Timeout, u"7"_s);
        // Values are set in list order, so a name given twice ends with its later value. Rows use
        // this by appending to a shared base list, such as ttout 2 followed by ttout 05.
        for (const auto& [name, text] : globals)
            fake.setGlobal(name, text);
    }
    // Returns the account's number as logOn() takes it: the first account added is 1, the next 2.
    int add(const QString& logid, const Values& values) {
        Values all{{val::logid, logid}};
        all += values;
        return fake.addAccount(all);
    }
    // The captions of the boxes shown since the last call.
    QString newBoxes() {
        // Moves seen to the end of the list, so each call reports just the boxes since the one
        // before. No box gives an empty text; a warning followed by a time-out gives W, a comma
        // and T.
        QStringList captions;
        for (qsizetype i = seen; i < fake.messages.shown.size(); ++i)
            captions << fake.messages.shown[i].caption;
        seen = fake.messages.shown.size();
        return captions.join(u", "_s);
    }
    qsizetype seen = 0;
};

} // namespace

class tst_countdown : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void ticks_data();
    void ticks();
    void timeoutEvents_data();
    void timeoutEvents();
    void storedAfterEachTick_data();
    void storedAfterEachTick();
    void closetime_data();
    void closetime();
    void timeoutActions_data();
    void timeoutActions();
    void refusedActionLocksTheSeat_data();
    void refusedActionLocksTheSeat();
    void timeoutBringsTheLogonBack();
    void windowThatNeverClosesDoesNotHoldTheLogonBack();
    void tickWhileWarningOpen_data();
    void tickWhileWarningOpen();
    void tickWhileTimeoutMessageOpen();
    void timerTicksWhileWarningOpen();
    void logonBackWhileWarningOpen();
    void newLogonWhileTimeoutMessageOpen();
    void backdropBehindMessages();
    void lateTickAnswersNoQuestion();
    void countdownTimerIsPrecise();
    void sampling_data();
    void sampling();
    void switchDoesNotRelogRunningApps();
};

void tst_countdown::ticks_data() {
    QTest::addColumn<QString>("timeleft");
    QTest::addColumn<Values>("globals");
    QTest::addColumn<QStringList>("boxes"); // per tick, the captions shown

    const Values warnAt2{{val::ltmessage, u"1"_s},
                         {val::lttmessage, u"Two minutes left"_s},
                         {val::ttout, u"2"_s},
                         {val::cmuser, u"1"_s},
                         {val::muser, u"Time is up"_s}};
    // The count is compared before it is lowered. Tick 1 takes 3 to 2; tick 2 finds 2, warns and
    // leaves 1; tick 3 leaves 0; tick 4 finds 0 and times out.
    QTest::newRow("timeleft 3 with ttout 2 warns at the second tick and ends at the fourth")
        << u"3"_s << warnAt2 << QStringList{u""_s, W, u""_s, T};
    // Tick 1 finds 2 and warns at once, tick 2 goes from 1 to 0, and tick 3 times out.
    QTest::newRow("a session that starts at ttout is warned at its first tick")
        << u"2"_s << warnAt2 << QStringList{W, u""_s, T};
    Values padded = warnAt2;
    padded.append({val::ttout, u"05"_s});
    // The comparison is between texts: the count passes through "5", and "05" is a different text.
    // Five quiet ticks take 5 to 0 and the sixth times out.
    QTest::newRow("ttout 05 never equals a count, so there is no warning")
        << u"5"_s << padded << QStringList{u""_s, u""_s, u""_s, u""_s, u""_s, T};
    Values off = warnAt2;
    off.append({val::ltmessage, u"0"_s});
    QTest::newRow("the warning switched off shows nothing")
        << u"3"_s << off << QStringList{u""_s, u""_s, u""_s, T};
    Values noText = warnAt2;
    noText.append({val::lttmessage, QString()});
    QTest::newRow("a warning without text shows nothing")
        << u"3"_s << noText << QStringList{u""_s, u""_s, u""_s, T};
    Values spaces = warnAt2;
    // A text of 100 spaces is how a value never stored reads here, so a filled-up blank has to
    // count as no text.
    spaces.append({val::lttmessage, QString(100, u' ')});
    QTest::newRow("a warning never stored shows nothing")
        << u"3"_s << spaces << QStringList{u""_s, u""_s, u""_s, T};
    // Only the message goes away: ticks() still expects the timer to stop and the time to be
    // stored as used up.
    Values silent = warnAt2;
    silent.append({val::cmuser, u"0"_s});
    QTest::newRow("the time-out message switched off shows nothing at the end")
        << u"3"_s << silent << QStringList{u""_s, W, u""_s, u""_s};
}

void tst_countdown::ticks() {
    QFETCH(QString, timeleft);
    QFETCH(Values, globals);
    QFETCH(QStringList, boxes);

    Countdown f(globals);
    QVERIFY(f.logOn(f.add(u"fred"_s, {{val::timeleft, timeleft}})));
    for (qsizetype tick = 0; tick < boxes.size(); ++tick) {
        QVERIFY2(f.counting(), qPrintable(u"tick %1"_s.arg(tick + 1)));
        f.tick();
        QCOMPARE(f.newBoxes(), boxes[tick]);
    }
    QVERIFY(!f.counting());
    QCOMPARE(f.fake.value(1, val::timeleft), u"-1"_s);
}

void tst_countdown::timeoutEvents_data() {
    QTest::addColumn<QString>("cmuser");
    QTest::addColumn<QString>("muser");
    QTest::addColumn<QStringList>("lines"); // the events in the global log, in order

    // The line about running out of time is tied to the message being shown; the two rows after
    // this one lack it, while the logoff is written in all three.
    QTest::newRow("a time-out with its message logs the time-out, then the logoff")
        << u"1"_s << u"Time is up"_s
        << QStringList{u" Logged On: "_s, u" Ran out of time at: "_s, u" Logged off: "_s};
    QTest::newRow("a time-out without its message logs the logoff alone")
        << u"0"_s << u"Time is up"_s << QStringList{u" Logged On: "_s, u" Logged off: "_s};
    QTest::newRow("a time-out message without text logs the logoff alone")
        << u"1"_s << QString() << QStringList{u" Logged On: "_s, u" Logged off: "_s};
}

void tst_countdown::timeoutEvents() {
    QFETCH(QString, cmuser);
    QFETCH(QString, muser);
    QFETCH(QStringList, lines);

    Countdown f({{val::cmuser, cmuser}, {val::muser, muser}});
    QVERIFY(f.logOn(f.add(u"fred"_s, {{val::timeleft, u"1"_s}})));
    f.fake.clock.advance(65);
    f.tick();
    f.fake.clock.advance(65);
    f.tick();

    const QStringList written =
        SessionFixture::readAll(f.globalLog).split(u"\r\n"_s, Qt::SkipEmptyParts);
    QCOMPARE(written.size(), lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i)
        QVERIFY2(written[i].startsWith(u"fred"_s + lines[i]), qPrintable(written[i]));
    // The logoff carries the time it happened.
    QVERIFY2(written.last().endsWith(u"14:07:19"_s), qPrintable(written.last()));
}

void tst_countdown::storedAfterEachTick_data() {
    QTest::addColumn<QString>("rights");
    QTest::addColumn<QStringList>("stored"); // "timeleft" after each tick

    // From 3 the ticks store 2 and 1, then -1 in place of 0. The fourth tick is the time-out and
    // stores -1 again.
    QTest::newRow("a user's time is stored at every tick, and 0 as used up")
        << u"0"_s << QStringList{u"2"_s, u"1"_s, u"-1"_s, u"-1"_s};
    // The stored 3 stays, but the session still counts: storedAfterEachTick() finds the timer
    // stopped after four ticks for this row too.
    QTest::newRow("an administrator's time is never stored")
        << u"1"_s << QStringList{u"3"_s, u"3"_s, u"3"_s, u"3"_s};
}

void tst_countdown::storedAfterEachTick() {
    QFETCH(QString, rights);
    QFETCH(QStringList, stored);

    Countdown f;
    QVERIFY(f.logOn(f.add(u"fred"_s, {{val::timeleft, u"3"_s}, {val::rights, rights}})));
    for (const QString& expected : stored) {
        f.tick();
        QCOMPARE(f.fake.value(1, val::timeleft), expected);
    }
    QVERIFY(!f.counting());
}

void tst_countdown::closetime_data() {
    QTest::addColumn<Values>("account");
    QTest::addColumn<int>("ticks");
    QTest::addColumn<QString>("stored");

    // 30 less 10 ticks leaves 20.
    QTest::newRow("switching users after 10 ticks of 30 stores 20")
        << Values{{val::timeleft, u"30"_s}} << 10 << u"20"_s;
    QTest::newRow("switching users with the count at 0 stores -1")
        << Values{{val::timeleft, u"2"_s}} << 2 << u"-1"_s;
    // The second tick is the time-out; action 7 leaves the session in place, so closetime() runs
    // on a session that is already used up.
    QTest::newRow("switching users after a time-out that ended nothing stores -1 again")
        << Values{{val::timeleft, u"1"_s}} << 2 << u"-1"_s;
    // Storing -1 here would turn an unlimited account into a used-up one, so the 0 must survive.
    QTest::newRow("an unlimited session stores nothing")
        << Values{{val::timeleft, u"0"_s}} << 0 << u"0"_s;
    QTest::newRow("a session whose period is never stores nothing")
        << Values{{val::timeleft, u"30"_s}, {val::used, u"3"_s}} << 0 << u"30"_s;
    // The running count falls to 20, yet the stored 30 is kept.
    QTest::newRow("an administrator's session stores nothing")
        << Values{{val::timeleft, u"30"_s}, {val::rights, u"1"_s}} << 10 << u"30"_s;
}

void tst_countdown::closetime() {
    QFETCH(Values, account);
    QFETCH(int, ticks);
    QFETCH(QString, stored);

    Countdown f;
    QVERIFY(f.logOn(f.add(u"fred"_s, account)));
    for (int i = 0; i < ticks; ++i)
        f.tick();
    // "Logon as another user" ends the accounting like this.
    f.session.closetime();
    QCOMPARE(f.fake.value(1, val::timeleft), stored);
    QVERIFY(f.fake.sound.played.isEmpty());
}

void tst_countdown::timeoutActions_data() {
    QTest::addColumn<QString>("action"); // empty: never stored
    QTest::addColumn<QStringList>("calls");

    // Action 3, the return to the logon screen, needs an answer to that screen and has tests of
    // its own.
    QTest::newRow("0 reboots") << u"0"_s << QStringList{u"reboot"_s};
    QTest::newRow("1 shuts down") << u"1"_s << QStringList{u"powerOff"_s};
    QTest::newRow("2 logs the user off") << u"2"_s << QStringList{u"logOff"_s};
    QTest::newRow("7 does nothing") << u"7"_s << QStringList{};
    QTest::newRow("an action never stored does nothing") << QString() << QStringList{};
}

void tst_countdown::timeoutActions() {
    QFETCH(QString, action);
    QFETCH(QStringList, calls);

    Countdown f({{val::pwwav, u"1"_s}});
    if (action.isEmpty())
        f.fake.setGlobal(val::Timeout, QString(100, u' '));
    else
        f.fake.setGlobal(val::Timeout, action);
    const QString wav = f.logFile(u"bye.wav"_s);
    QFile(wav).open(QIODevice::WriteOnly);
    f.fake.setGlobal(val::pwwavfile, wav);
    QVERIFY(f.logOn(f.add(u"fred"_s, {{val::timeleft, u"1"_s}})));
    int hidden = 0;
    f.session.hide_main_window = [&] { ++hidden; };

    f.tick();
    QVERIFY(f.fake.power.calls.isEmpty());
    f.tick();
    QCOMPARE(f.fake.power.calls, calls);
    QCOMPARE(hidden, 0);
    QVERIFY(!f.counting());
    QCOMPARE(f.fake.sound.played, QStringList{wav});
    QCOMPARE(f.session.lock_screen().state(), LockState::Free);
}

void tst_countdown::refusedActionLocksTheSeat_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("call");
    QTest::newRow("a reboot refused") << u"0"_s << u"reboot"_s;
    QTest::newRow("a power-off refused") << u"1"_s << u"powerOff"_s;
    QTest::newRow("a log off refused") << u"2"_s << u"logOff"_s;
}

// The machine's action is refused (polkit, no logind): the session does not
// go on without a count; the logon screen comes instead.
void tst_countdown::refusedActionLocksTheSeat() {
    QFETCH(QString, action);
    QFETCH(QString, call);
    Countdown f({{val::Timeout, action}, {val::cmuser, u"1"_s}, {val::muser, u"Time is up"_s}});
    QVERIFY(f.logOn(f.add(u"fred"_s, {{val::timeleft, u"1"_s}})));
    f.add(u"bob"_s, {{val::timeleft, u"15"_s}});
    f.fake.power.refusal = u"Interactive authentication required."_s;
    int hidden = 0;
    QStringList tips;
    f.session.hide_main_window = [&] { ++hidden; };
    f.session.on_logged_on = [&](const QString& name) { tips << name; };

    f.tick();
    f.answerNextLogon(2);
    f.tick();
    QCOMPARE(f.newBoxes(), T);
    QCOMPARE(f.fake.power.calls, QStringList{call});
    QCOMPARE(hidden, 1);
    QCOMPARE(tips, QStringList{u"bob"_s});
    QCOMPARE(f.fake.value(1, val::timeleft), u"-1"_s);
    QVERIFY(f.counting());
}

void tst_countdown::timeoutBringsTheLogonBack() {
    Countdown f({{val::Timeout, u"3"_s}});
    QVERIFY(f.logOn(f.add(u"fred"_s, {{val::timeleft, u"1"_s}})));
    f.add(u"bob"_s, {{val::timeleft, u"15"_s}});
    int hidden = 0;
    QStringList tips;
    f.session.hide_main_window = [&] { ++hidden; };
    f.session.on_logged_on = [&](const QString& name) { tips << name; };

    f.tick();
    f.answerNextLogon(2);
    f.tick();

    QCOMPARE(hidden, 1);
    QCOMPARE(tips, QStringList{u"bob"_s});
    QCOMPARE(f.fake.value(1, val::timeleft), u"-1"_s);
    // The interrupted tick goes on with the new session.
    QCOMPARE(f.fake.app.session.countdown, u"14"_s);
    QCOMPARE(f.fake.value(2, val::timeleft), u"14"_s);
    QVERIFY(f.counting());
    QCOMPARE(f.session.lock_screen().state(), LockState::Free);
    QVERIFY(!f.fake.keyLock.locked);
}

namespace {
// A window that ignores being closed, as a dialog of a later version might
// if it were kept alive after its handler returned.
struct StuckDialog : QDialog {
    // QDialog's close handling goes through reject() and ignores the close if the dialog is still
    // visible afterwards. With an empty reject() it stays open.
    void reject() override {}
};
} // namespace

void tst_countdown::windowThatNeverClosesDoesNotHoldTheLogonBack() {
    Countdown f({{val::Timeout, u"3"_s}});
    QVERIFY(f.logOn(f.add(u"fred"_s, {{val::timeleft, u"1"_s}})));
    f.add(u"bob"_s, {{val::timeleft, u"15"_s}});
    QStringList tips;
    f.session.on_logged_on = [&](const QString& name) { tips << name; };
    StuckDialog stuck;
    stuck.show();

    f.tick();
    f.tick(); // the time-out: the logon waits for the dialog
    QVERIFY(tips.isEmpty());
    QVERIFY(f.session.close_wait().isActive());
    QCOMPARE(f.session.close_wait().interval(), SessionControl::kCloseWaitMs);

    f.answerNextLogon(2);
    f.session.close_wait_Timer();
    QCOMPARE(tips, QStringList{u"bob"_s});
    QCOMPARE(f.fake.value(1, val::timeleft), u"-1"_s);
}

void tst_countdown::tickWhileWarningOpen_data() {
    QTest::addColumn<QString>("timeleft");
    QTest::addColumn<int>("nested"); // ticks that fall due while the warning is open
    QTest::addColumn<QString>("boxes");
    QTest::addColumn<int>("dismissed");
    QTest::addColumn<QString>("countdown");
    QTest::addColumn<bool>("running");

    // The first tick finds 3, lowers it to 2 and warns. The nested tick finds 2, which is not
    // ttout, so it shows nothing and leaves 1.
    QTest::newRow("a tick while the warning is open lowers the count and shows nothing")
        << u"3"_s << 1 << W << 0 << u"1"_s << true;
    // The first tick warns and leaves 1, the first nested tick leaves 0, and the second times out:
    // it dismisses the warning and shows the time-out message. The running count ends at -2, while
    // the store holds -1.
    QTest::newRow("the count reaching zero while the warning is open closes it and times out")
        << u"2"_s << 2 << (W + u", "_s + T) << 1 << u"-2"_s << false;
}

void tst_countdown::tickWhileWarningOpen() {
    QFETCH(QString, timeleft);
    QFETCH(int, nested);
    QFETCH(QString, boxes);
    QFETCH(int, dismissed);
    QFETCH(QString, countdown);
    QFETCH(bool, running);

    Countdown f({{val::ltmessage, u"1"_s},
                 {val::lttmessage, u"Hurry"_s},
                 {val::ttout, timeleft},
                 {val::cmuser, u"1"_s},
                 {val::muser, u"Time is up"_s},
                 {val::Timeout, u"0"_s}});
    QVERIFY(f.logOn(f.add(u"fred"_s, {{val::timeleft, timeleft}})));
    QStringList countsSeen;
    f.fake.messages.whileOpen = [&](const FakeMessages::Shown& box) {
        if (box.caption != W)
            return;
        // The warning's own tick has lowered the count already.
        countsSeen << f.fake.app.session.countdown;
        for (int i = 0; i < nested; ++i)
            f.tick();
    };
    f.tick();

    QCOMPARE(countsSeen, QStringList{QString::number(timeleft.toInt() - 1)});
    QCOMPARE(f.newBoxes(), boxes);
    QCOMPARE(f.fake.messages.dismissed, dismissed);
    QCOMPARE(f.fake.app.session.countdown, countdown);
    QCOMPARE(f.counting(), running);
    QCOMPARE(f.fake.power.calls, running ? QStringList{} : QStringList{u"reboot"_s});
    QCOMPARE(f.fake.value(1, val::timeleft), running ? countdown : u"-1"_s);
    QCOMPARE(f.session.lock_screen().state(), LockState::Free);
    QVERIFY(!f.session.lock_screen().backdrop());
}

// The timer itself, not the handler called by hand: its ticks must still
// come while a box opened by an earlier tick runs its own event loop.
void tst_countdown::timerTicksWhileWarningOpen() {
    Countdown f({{val::ltmessage, u"1"_s},
                 {val::lttmessage, u"Hurry"_s},
                 {val::ttout, u"2"_s},
                 {val::cmuser, u"1"_s},
                 {val::muser, u"Time is up"_s}});
    QVERIFY(f.logOn(f.add(u"fred"_s, {{val::timeleft, u"2"_s}})));
    f.engine().tick_timer().setInterval(1);
    f.fake.messages.whileOpen = [&](const FakeMessages::Shown& box) {
        if (box.caption != W)
            return;
        // The box waits, as a real one does, until a tick closes it.
        QEventLoop loop;
        QTimer poll;
        connect(&poll, &QTimer::timeout, &loop, [&] {
            if (f.fake.messages.dismissed > 0)
                loop.quit();
        });
        poll.start(0);
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        loop.exec();
    };
    QTRY_VERIFY_WITH_TIMEOUT(!f.counting(), 10000);

    QCOMPARE(f.fake.messages.dismissed, 1);
    QCOMPARE(f.newBoxes(), W + u", "_s + T);
    QCOMPARE(f.fake.value(1, val::timeleft), u"-1"_s);
}

// The time-out message left open: a tick that falls due then does nothing
// more, and one tick's time after it opened the message closes itself.
void tst_countdown::tickWhileTimeoutMessageOpen() {
    Countdown f({{val::cmuser, u"1"_s}, {val::muser, u"Time is up"_s}, {val::Timeout, u"0"_s}});
    QVERIFY(f.logOn(f.add(u"fred"_s, {{val::timeleft, u"1"_s}})));
    f.fake.messages.whileOpen = [&](const FakeMessages::Shown&) {
        QCOMPARE(f.session.lock_screen().state(), LockState::Covered);
        // The count has ended already, the store holds the used-up mark.
        QCOMPARE(f.fake.value(1, val::timeleft), u"-1"_s);
        f.tick();
        QVERIFY(f.session.timeout_close().isActive());
        QCOMPARE(f.session.timeout_close().interval(), SessionEngine::kTickMs);
        QCOMPARE(f.session.timeout_close().timerType(), Qt::PreciseTimer);
        f.session.timeout_close_Timer();
    };
    f.tick();
    f.tick();

    // The message closed itself; the time-out went ahead once.
    QCOMPARE(f.fake.messages.dismissed, 1);
    QCOMPARE(f.newBoxes(), T);
    QCOMPARE(f.fake.power.calls, QStringList{u"reboot"_s});
    QCOMPARE(SessionFixture::readAll(f.globalLog).count(u" Logged off: "_s), 1);
    QCOMPARE(f.fake.value(1, val::timeleft), u"-1"_s);
    QVERIFY(!f.session.lock_screen().backdrop());
}

void tst_countdown::logonBackWhileWarningOpen() {
    Countdown f({{val::ltmessage, u"1"_s},
                 {val::lttmessage, u"Hurry"_s},
                 {val::ttout, u"1"_s},
                 {val::cmuser, u"1"_s},
                 {val::muser, u"Time is up"_s},
                 {val::Timeout, u"3"_s}});
    QVERIFY(f.logOn(f.add(u"fred"_s, {{val::timeleft, u"1"_s}})));
    f.add(u"bob"_s, {{val::timeleft, u"15"_s}});
    bool lockedForLogon = false;
    f.fake.messages.whileOpen = [&](const FakeMessages::Shown& box) {
        if (box.caption != W)
            return;
        // The time-out falls due behind the warning and brings the logon
        // screen back; it must stand on a backdrop of its own.
        QTimer::singleShot(0, [&] {
            lockedForLogon = f.session.lock_screen().state() == LockState::Locked &&
                             f.session.lock_screen().backdrop() &&
                             f.session.lock_screen().backdrop()->isVisible() &&
                             f.fake.keyLock.locked;
        });
        f.answerNextLogon(2);
        f.tick();
    };
    f.tick();

    QVERIFY(lockedForLogon);
    QCOMPARE(f.newBoxes(), W + u", "_s + T);
    QCOMPARE(f.fake.app.session.logon_name, u"bob"_s);
    QCOMPARE(f.fake.app.session.countdown, u"14"_s);
    // Nothing of the lock is left once bob is logged on and the warning gone.
    QCOMPARE(f.session.lock_screen().state(), LockState::Free);
    QVERIFY(!f.session.lock_screen().backdrop());
    QVERIFY(!f.fake.keyLock.locked);
}

void tst_countdown::newLogonWhileTimeoutMessageOpen() {
    Countdown f({{val::cmuser, u"1"_s}, {val::muser, u"Time is up"_s}, {val::Timeout, u"0"_s}});
    QVERIFY(f.logOn(f.add(u"fred"_s, {{val::timeleft, u"1"_s}})));
    f.add(u"bob"_s, {{val::timeleft, u"15"_s}});
    f.fake.messages.whileOpen = [&](const FakeMessages::Shown& box) {
        if (box.caption != T)
            return;
        // "Logon as another user" from the tray while the message is up.
        f.session.closetime();
        f.answerNextLogon(2);
        QVERIFY(f.session.show_logon());
    };
    f.tick();
    f.tick();

    // Bob's session is left alone by the tick that was fred's.
    QVERIFY(f.fake.power.calls.isEmpty());
    QCOMPARE(f.fake.app.session.logon_name, u"bob"_s);
    QCOMPARE(f.fake.app.session.countdown, u"15"_s);
    QCOMPARE(f.fake.value(2, val::timeleft), u"15"_s);
    QVERIFY(f.counting());
    QVERIFY(!SessionFixture::readAll(f.globalLog).contains(u"bob Logged off: "_s));
}

void tst_countdown::backdropBehindMessages() {
    Countdown f({{val::ltmessage, u"1"_s}, {val::lttmessage, u"Hurry"_s}, {val::ttout, u"1"_s}});
    QVERIFY(f.logOn(f.add(u"fred"_s, {{val::timeleft, u"1"_s}})));
    bool covered = false;
    f.fake.messages.whileOpen = [&](const FakeMessages::Shown&) {
        covered = f.session.lock_screen().state() == LockState::Covered &&
                  f.session.lock_screen().backdrop() &&
                  f.session.lock_screen().backdrop()->isVisible() && !f.fake.keyLock.locked;
    };
    f.tick();
    QCOMPARE(f.newBoxes(), W);
    QVERIFY(covered);
    QCOMPARE(f.session.lock_screen().state(), LockState::Free);
    QVERIFY(!f.session.lock_screen().backdrop());
}

// A question of the administrator's is open (real boxes, each in its own
// event loop) when the time-out message comes over it and a late tick closes
// that message: the question is still the administrator's to answer.
void tst_countdown::lateTickAnswersNoQuestion() {
    Countdown f({{val::cmuser, u"1"_s}, {val::muser, u"Time is up"_s}, {val::Timeout, u"0"_s}});
    QVERIFY(f.logOn(f.add(u"fred"_s, {{val::timeleft, u"1"_s}, {val::rights, u"1"_s}})));
    QtMessageService boxes;
    f.fake.app.services.messages = &boxes;
    f.tick();

    bool questionOpenAfterTimeout = false;
    QTimer::singleShot(0, [&] {
        // Under the question: the time-out falls due, and while its message
        // waits the next tick comes and the message closes itself.
        QTimer::singleShot(0, [&] {
            f.tick();
            f.session.timeout_close_Timer();
        });
        f.tick();
        auto* question = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        questionOpenAfterTimeout = question && question->isVisible() &&
                                   question->text().startsWith(u"Do you wish to reset"_s);
        if (question)
            question->reject();
    });
    const int answer =
        boxes.show(u"Do you wish to reset users Fred Bloggs time?"_s, 20, u"Zorbel Control"_s);

    QCOMPARE(answer, answer::No);
    QVERIFY(questionOpenAfterTimeout);
    QCOMPARE(f.fake.power.calls, QStringList{u"reboot"_s});
}

// A coarse timer of 20 s or more is rounded to whole seconds: 65.000 s.
void tst_countdown::countdownTimerIsPrecise() {
    SessionFixture f;
    QCOMPARE(f.engine().tick_timer().interval(), 65335);
    QCOMPARE(f.engine().tick_timer().timerType(), Qt::PreciseTimer);
}

void tst_countdown::sampling_data() {
    QTest::addColumn<QString>("lonoff");
    QTest::addColumn<QString>("apps");
    QTest::addColumn<int>("samples");

    // apps is 0 when titles are logged and 1 when they are not, the reverse of lonoff, where 1
    // means on.
    QTest::newRow("own log on and titles logged: sampled") << u"1"_s << u"0"_s << 1;
    QTest::newRow("own log off: not sampled") << u"0"_s << u"0"_s << 0;
    QTest::newRow("titles not logged: not sampled") << u"1"_s << u"1"_s << 0;
}

void tst_countdown::sampling() {
    QFETCH(QString, lonoff);
    QFETCH(QString, apps);
    QFETCH(int, samples);

    Countdown f;
    const QString own = f.logFile(u"fred.log"_s);
    QVERIFY(f.logOn(f.add(
        u"fred"_s,
        {{val::lonoff, lonoff}, {val::apps, apps}, {val::clogs, u"3"_s}, {val::lname, own}})));
    f.fake.windows.current = {u"Editor"_s};
    f.tick();
    QCOMPARE(f.fake.windows.samples, samples);
    QCOMPARE(SessionFixture::readAll(own).contains(u"is running Editor"_s), samples > 0);
}

void tst_countdown::switchDoesNotRelogRunningApps() {
    Countdown f;
    const Values logged{{val::lonoff, u"1"_s}, {val::apps, u"0"_s}, {val::clogs, u"3"_s}};
    f.add(u"fred"_s, logged + Values{{val::lname, f.logFile(u"fred.log"_s)}});
    f.add(u"bob"_s, logged + Values{{val::lname, f.logFile(u"bob.log"_s)}});
    f.add(u"ann"_s,
          logged + Values{{val::lname, f.logFile(u"ann.log"_s)}, {val::timeleft, u"0"_s}});
    f.fake.windows.current = {u"Editor"_s};

    QVERIFY(f.logOn(1));
    f.tick();
    f.session.closetime();
    QVERIFY(f.logOn(2));
    f.fake.windows.current = {u"Editor"_s, u"Browser"_s};
    f.tick();

    QVERIFY(
        SessionFixture::readAll(f.logFile(u"fred.log"_s)).contains(u"fred is running Editor"_s));
    const QString bob = SessionFixture::readAll(f.logFile(u"bob.log"_s));
    QVERIFY(!bob.contains(u"Editor"_s));
    QVERIFY(bob.contains(u"bob is running Browser"_s));

    // An unlimited session has no countdown, so nothing samples it.
    f.session.closetime();
    const int before = f.fake.windows.samples;
    QVERIFY(f.logOn(3));
    QVERIFY(!f.counting());
    QCOMPARE(f.fake.windows.samples, before);
}

// The logon screen, backdrop and message boxes are widgets, so a QApplication is needed.
QTEST_MAIN(tst_countdown)
#include "tst_countdown.moc"
