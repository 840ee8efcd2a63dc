// The logon screen: who gets in, what they are told, and what a logon starts.

#include "logging/logging.h"
#include "session_fixture.h"

#include <QPushButton>
#include <QTest>
#include <QtTest/qtestspontaneevent.h>

#include <QCloseEvent>
#include <QTemporaryFile>

#include <cstdio>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace zc;
using namespace zc::test;

using Values = QList<QPair<QString, QString>>;
// The account column of login_data() comes back out of a QVariant, which needs the pair list
// registered as a metatype; the macro has to stand at global scope, outside the namespace below.
Q_DECLARE_METATYPE(Values)

namespace {

// expired() puts the period word between these two parts, giving "reset on a Daily basis". The
// comparison is exact, so the double space and the line break in the second part count too.
const QString kExpiredStart = u"This account has expired it is reset on a "_s;
const QString kExpiredEnd =
    u" basis  If you need your \naccount reset now, then contact your system administrator"_s;

// Joins caption, flags (in decimal) and text, so that one string comparison checks all three and a
// failure prints the whole message.
QString shown(const FakeMessages::Shown& m) {
    return m.caption + u" | "_s + QString::number(m.flags) + u" | "_s + m.text;
}

// Keeps the order in which the messages came up, so comparing the result also checks their number
// and sequence; an empty list means that nothing was shown.
QStringList allShown(const FakeMessages& messages) {
    QStringList out;
    for (const auto& m : messages.shown)
        out << shown(m);
    return out;
}

QString expired(const QString& period) {
    return u"Zorbel Control - Account Expired | 16 | "_s + kExpiredStart + period + kExpiredEnd;
}

// What the code run while it lives writes to standard error, in the form
// the program's main gives its lines.
class StderrCapture {
public:
    StderrCapture() {
        start_logging(LogAs::Control);
        if (!file_.open())
            return;
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        dup2(file_.handle(), STDERR_FILENO);
    }
    ~StderrCapture() { stop(); }
    QString stop() {
        if (saved_ >= 0) {
            std::fflush(stderr);
            dup2(saved_, STDERR_FILENO);
            close(saved_);
            saved_ = -1;
        }
        file_.seek(0);
        return QString::fromUtf8(file_.readAll());
    }

private:
    QTemporaryFile file_;
    // The saved copy of standard error, or -1 while nothing is redirected; 0 is a valid
    // descriptor, hence the test for >= 0.
    int saved_ = -1;
};

// The program's own authority, but the count never starts.
class CountRefused final : public SessionAuthority {
public:
    explicit CountRefused(SessionAuthority& real)
        : real_(real) {}
    static inline const QString kWhy = QStringLiteral("the count cannot be stored");
    Reply<LogonAnswer> logOn(qint64 account, const QString& password) override {
        return real_.logOn(account, password);
    }
    Reply<bool> startCounting() override { return Reply<bool>::failed(kWhy); }
    Reply<std::optional<SessionValues>> resume() override { return real_.resume(); }
    Reply<bool> endCount() override { return real_.endCount(); }
    Reply<bool> timeOutShown() override { return real_.timeOutShown(); }
    Reply<bool> releaseSeat() override { return real_.releaseSeat(); }
    QString trouble() const override { return real_.trouble(); }

private:
    SessionAuthority& real_;
};

} // namespace

class tst_logon : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void login_data();
    void login();
    void listedNames_data();
    void listedNames();
    void withoutAccounts_data();
    void withoutAccounts();
    void userCannotClose_data();
    void userCannotClose();
    void programCloseGoesAhead();
    void keyboardAlone_data();
    void keyboardAlone();
    void inputHeldElsewhere_data();
    void inputHeldElsewhere();
    void aCountThatDoesNotStartKeepsTheSeatLocked();
};

void tst_logon::login_data() {
    // Added to the base values that login() gives to fred; an empty list leaves the account as
    // addAccount() makes it.
    QTest::addColumn<Values>("account");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QStringList>("messages");
    // Separate from accepted, because a logon can be written to the log and still be refused, as
    // in the row for used-up time.
    QTest::addColumn<bool>("logged");
    QTest::addColumn<QString>("countdown"); // empty: no countdown started

    // Dates are counted from the fake clock's day, not the real one, so the rows stay on their
    // side of each limit whenever the tests run.
    const QDate today = FakeClock().today();
    const auto back = [&](int days) { return date_text(today.addDays(-days)); };
    const QString wrong = u"Zorbel Control | 16 | You enter the wrong password"_s;
    const QString outOfTime =
        u"Zorbel Control | 16 | You are out of time please wait until next reset, account locked"_s;

    QTest::newRow("the right password lets the user in and starts the countdown")
        << Values{} << u"secret"_s << true << QStringList{} << true << u"30"_s;
    // The typed text begins with the right password, so a comparison that stopped at the end of
    // the stored one would wrongly accept it.
    QTest::newRow("a wrong password is refused and nothing is logged")
        << Values{} << u"secrets"_s << false << QStringList{wrong} << false << QString();
    QTest::newRow("an empty password is wrong")
        << Values{} << QString() << false << QStringList{wrong} << false << QString();
    QTest::newRow("a password typed in other capitals is accepted")
        << Values{} << u"SeCRet"_s << true << QStringList{} << true << u"30"_s;
    // Both the record and the typed text are empty here, the one pair that a plain comparison for
    // equality would let in.
    QTest::newRow("an account without a password record lets nobody in")
        << Values{{val::password, QString()}} << QString() << false << QStringList{wrong} << false
        << QString();

    QTest::newRow("a daily account reset today is within its period")
        << Values{{val::used, u"0"_s}, {val::lastres, back(0)}} << u"secret"_s << true
        << QStringList{} << true << u"30"_s;
    QTest::newRow("a daily account reset yesterday has expired")
        << Values{{val::used, u"0"_s}, {val::lastres, back(1)}} << u"secret"_s << false
        << QStringList{expired(u"Daily"_s)} << false << QString();
    // This row and the next sit on both sides of the limit: 6 days is still inside the week, 7
    // days is outside.
    QTest::newRow("a weekly account reset six days ago is within its period")
        << Values{{val::used, u"1"_s}, {val::lastres, back(6)}} << u"secret"_s << true
        << QStringList{} << true << u"30"_s;
    QTest::newRow("a weekly account reset seven days ago has expired")
        << Values{{val::used, u"1"_s}, {val::lastres, back(7)}} << u"secret"_s << false
        << QStringList{expired(u"Weekly"_s)} << false << QString();
    // The first of the month is the oldest date still within the period; the next row takes the
    // day before it.
    QTest::newRow("a monthly account reset earlier this month is within its period")
        << Values{{val::used, u"2"_s},
                  {val::lastres, date_text(QDate(today.year(), today.month(), 1))}}
        << u"secret"_s << true << QStringList{} << true << u"30"_s;
    // Going back by the day of the month lands on the last day of the month before: from 4 March,
    // 4 days back is the end of February. The period is thus the calendar month, since 4 days are
    // already too many here.
    QTest::newRow("a monthly account reset last month has expired")
        << Values{{val::used, u"2"_s}, {val::lastres, back(today.day())}} << u"secret"_s << false
        << QStringList{expired(u"Monthly"_s)} << false << QString();
    // The old date does no harm with this period, and no countdown starts either, although the
    // account is otherwise the default one.
    QTest::newRow("an account that is never reset does not expire")
        << Values{{val::used, u"3"_s}, {val::lastres, u"1997-03-05"_s}} << u"secret"_s << true
        << QStringList{} << true << QString();
    // Only the expiry message may appear and no log file may exist, which fixes the order: expiry
    // is checked before the log line is written and before the personal message is shown.
    QTest::newRow("an expired account is refused before its personal message")
        << Values{{val::used, u"0"_s},
                  {val::lastres, back(3)},
                  {val::ckmessage, u"1"_s},
                  {val::dmessage, u"Hello"_s}}
        << u"secret"_s << false << QStringList{expired(u"Daily"_s)} << false << QString();

    // Refused but logged: the time is checked last, after the log line and the message. The -1 has
    // to be told apart from 0, which means unlimited in a row below.
    QTest::newRow("used-up time is refused after the logon line and the personal message")
        << Values{{val::timeleft, u"-1"_s}, {val::ckmessage, u"1"_s}, {val::dmessage, u" Hello "_s}}
        << u"secret"_s << false
        << QStringList{u"Zorbel Control, Personal Message | 4112 | Hello"_s, outOfTime} << true
        << QString();
    QTest::newRow("a personal message of spaces is not shown")
        << Values{{val::ckmessage, u"1"_s}, {val::dmessage, QString(100, u' ')}} << u"secret"_s
        << true << QStringList{} << true << u"30"_s;
    // Of " \tHello\nthere\n " only the outer spaces go, leaving the tab in front and the line
    // break at the end. QString::trimmed() would remove those as well.
    QTest::newRow("a personal message loses its spaces only, not tabs and line breaks")
        << Values{{val::ckmessage, u"1"_s}, {val::dmessage, u" \tHello\nthere\n "_s}} << u"secret"_s
        << true << QStringList{u"Zorbel Control, Personal Message | 4112 | \tHello\nthere\n"_s}
        << true << u"30"_s;
    QTest::newRow("a personal message switched off is not shown")
        << Values{{val::ckmessage, u"0"_s}, {val::dmessage, u"Hello"_s}} << u"secret"_s << true
        << QStringList{} << true << u"30"_s;

    QTest::newRow("timeleft 0 is unlimited: no countdown")
        << Values{{val::timeleft, u"0"_s}} << u"secret"_s << true << QStringList{} << true
        << QString();
    // Same time left as in the next row; the period alone decides whether the countdown starts.
    QTest::newRow("timeleft 30 with the period never: no countdown")
        << Values{{val::timeleft, u"30"_s}, {val::used, u"3"_s}} << u"secret"_s << true
        << QStringList{} << true << QString();
    QTest::newRow("timeleft 30 with the period daily: the countdown starts at 30")
        << Values{{val::timeleft, u"30"_s}, {val::used, u"0"_s}} << u"secret"_s << true
        << QStringList{} << true << u"30"_s;
}

void tst_logon::login() {
    QFETCH(Values, account);
    QFETCH(QString, typed);
    QFETCH(bool, accepted);
    QFETCH(QStringList, messages);
    QFETCH(bool, logged);
    QFETCH(QString, countdown);

    SessionFixture f;
    f.fake.writeFirstRunValues();
    const QString log = f.logFile(u"fred.log"_s);
    f.fake.addAccount({{val::logid, u"nobody"_s}});
    Values values{{val::lonoff, u"1"_s}, {val::clogs, u"0"_s}, {val::lname, log}};
    values += account;
    const int n = f.fake.addAccount(values);

    frmlogon form(f.session);
    QCOMPARE(f.session.lock_screen().state(), LockState::Locked);
    QVERIFY(f.fake.keyLock.locked);
    form.cbo_Username->setCurrentIndex(n - 1);
    QVERIFY(form.cmd_ok->isEnabled());
    form.txt_password->setText(typed);
    form.cmd_ok->click();

    QCOMPARE(allShown(f.fake.messages), messages);
    QCOMPARE(form.result() == QDialog::Accepted, accepted);
    QCOMPARE(QFile::exists(log), logged);
    if (logged)
        QCOMPARE(SessionFixture::readAll(log), u"fred Logged On: 4 March 14:05:09\r\n"_s);
    if (accepted) {
        QCOMPARE(f.session.lock_screen().state(), LockState::Free);
        QVERIFY(!f.session.lock_screen().backdrop());
        QVERIFY(!f.fake.keyLock.locked);
        QCOMPARE(f.fake.app.session.session_user, QString::number(n));
        QCOMPARE(f.fake.app.session.logon_name, u"fred"_s);
    } else {
        QCOMPARE(f.session.lock_screen().state(), LockState::Locked);
        QVERIFY(f.session.lock_screen().backdrop());
        QVERIFY(f.fake.keyLock.locked);
        QVERIFY(form.txt_password->text().isEmpty());
    }
    QCOMPARE(f.counting(), !countdown.isEmpty());
    QCOMPARE(f.engine().tick_timer().interval(), 65335);
    QCOMPARE(f.fake.app.session.countdown_started, !countdown.isEmpty());
    if (!countdown.isEmpty())
        QCOMPARE(f.fake.app.session.countdown, countdown);
}

void tst_logon::listedNames_data() {
    QTest::addColumn<QString>("logid");
    QTest::addColumn<bool>("canLogin");

    // Spaces count as a name; only a logid of no characters at all keeps Login disabled.
    QTest::newRow("a logid of 100 spaces is listed and can be chosen")
        << QString(100, u' ') << true;
    QTest::newRow("an empty logid leaves Login disabled") << QString() << false;
    QTest::newRow("a logid with spaces around it keeps them") << u" fred "_s << true;
}

void tst_logon::listedNames() {
    QFETCH(QString, logid);
    QFETCH(bool, canLogin);

    SessionFixture f;
    f.fake.addAccount({{val::logid, u"first"_s}});
    f.fake.addAccount({{val::logid, logid}});
    frmlogon form(f.session);
    // The empty name stays in the list as well. Leaving it out would shift the entries after it,
    // and the index plus one would no longer be the account number.
    QCOMPARE(form.cbo_Username->count(), 2);
    QCOMPARE(form.cbo_Username->itemText(1), logid);
    // Nothing is chosen at first, so Login is disabled even though there are names to choose from.
    QVERIFY(!form.cmd_ok->isEnabled());

    form.cbo_Username->setCurrentIndex(1);
    QCOMPARE(form.cmd_ok->isEnabled(), canLogin);
    if (!canLogin)
        return;
    form.txt_password->setText(u"secret"_s);
    form.cmd_ok->click();
    QCOMPARE(form.result(), int(QDialog::Accepted));
    // The name is kept as stored, with its surrounding spaces, not trimmed on the way into the
    // session.
    QCOMPARE(f.fake.app.session.logon_name, logid);
    QCOMPARE(f.fake.app.session.session_user, u"2"_s);
}

void tst_logon::withoutAccounts_data() {
    QTest::addColumn<bool>("numberStored");
    QTest::newRow("a count never stored is stored as 0") << false;
    QTest::newRow("a count of 0 lists nobody") << true;
}

void tst_logon::withoutAccounts() {
    QFETCH(bool, numberStored);
    SessionFixture f;
    if (numberStored)
        f.fake.setGlobal(val::Number, u"0"_s);

    // Nobody could log on, so the machine is not locked at all.
    QVERIFY(!f.session.show_logon());
    QCOMPARE(f.session.lock_screen().state(), LockState::Free);
    QVERIFY(!f.fake.keyLock.locked);

    // The form can still be built with nobody to list; afterwards the count reads 0 in the store
    // and in the program, also when it was never stored.
    frmlogon form(f.session);
    QCOMPARE(form.cbo_Username->count(), 0);
    QVERIFY(!form.cmd_ok->isEnabled());
    QCOMPARE(f.fake.global(val::Number), u"0"_s);
    QCOMPARE(f.fake.app.users_count, u"0"_s);
}

void tst_logon::userCannotClose_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("the close box is refused") << u"close box"_s;
    QTest::newRow("Escape is refused") << u"escape"_s;
}

void tst_logon::userCannotClose() {
    QFETCH(QString, how);
    SessionFixture f;
    f.fake.addAccount();
    frmlogon form(f.session);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    if (how == u"close box") {
        QCloseEvent close;
        // Marks the event as coming from the window system, which is what tells the user's close
        // box from a close() in the program. It is passed to notify() because sendEvent() would
        // clear the mark again.
        QSpontaneKeyEvent::setSpontaneous(&close);
        qApp->notify(&form, &close);
        QVERIFY(!close.isAccepted());
    } else {
        // A plain QDialog is rejected and hidden by Escape, so the form has to stop this key
        // itself.
        QTest::keyClick(&form, Qt::Key_Escape);
    }
    QVERIFY(form.isVisible());
    QCOMPARE(f.session.lock_screen().state(), LockState::Locked);
}

void tst_logon::programCloseGoesAhead() {
    SessionFixture f;
    f.fake.addAccount();
    frmlogon form(f.session);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // close() sends an event that is not spontaneous, and the form lets that one through;
    // otherwise the program could not take its own logon screen down.
    QVERIFY(form.close());
    QVERIFY(!form.isVisible());
}

void tst_logon::keyboardAlone_data() {
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<QString>("chosen");

    // With nothing chosen yet, the first Down goes to index 0, which is account 1, and does not
    // skip it.
    QTest::newRow("Down chooses the first entry") << QList<int>{Qt::Key_Down} << u"1"_s;
    QTest::newRow("Down twice chooses the second entry")
        << QList<int>{Qt::Key_Down, Qt::Key_Down} << u"2"_s;
    QTest::newRow("a first letter chooses its entry") << QList<int>{Qt::Key_B} << u"2"_s;
}

void tst_logon::keyboardAlone() {
    QFETCH(QList<int>, keys);
    QFETCH(QString, chosen);

    SessionFixture f;
    f.fake.addAccount({{val::logid, u"fred"_s}});
    f.fake.addAccount({{val::logid, u"bob"_s}});
    frmlogon form(f.session);
    form.show();
    // Key focus exists only in the active window, so the form is made active before focusWidget()
    // is asked.
    QApplication::setActiveWindow(&form);
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QCOMPARE(QApplication::focusWidget(), form.cbo_Username);

    // Keys go to whichever widget has the focus, not to a named one, so the test follows the path
    // of a user without a mouse.
    for (int key : keys)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
    QVERIFY(form.cmd_ok->isEnabled());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), form.txt_password);
    QTest::keyClicks(form.txt_password, u"secret"_s);
    // Return in the password field has to set off Login by itself; the button is never clicked
    // here.
    QTest::keyClick(form.txt_password, Qt::Key_Return);

    QCOMPARE(form.result(), int(QDialog::Accepted));
    QCOMPARE(f.fake.app.session.session_user, chosen);
}

// The seat never opens on a countdown the authority did not start: the
// logon is refused and says why.
void tst_logon::aCountThatDoesNotStartKeepsTheSeatLocked() {
    std::unique_ptr<CountRefused> authority;
    SessionFixture f(Backend::Sqlite, [&](FakeApp& fake) -> SessionAuthority& {
        authority = std::make_unique<CountRefused>(fake.authority);
        return *authority;
    });
    f.fake.writeFirstRunValues();
    f.fake.addAccount();
    QVERIFY(!f.logOn(1));
    QCOMPARE(allShown(f.fake.messages),
             QStringList{u"Zorbel Control | 16 | Nobody can log on just now: "_s +
                         CountRefused::kWhy +
                         u". Try again in a moment, or tell an administrator."_s});
    QCOMPARE(f.session.lock_screen().state(), LockState::Locked);
    QVERIFY(f.session.lock_screen().backdrop());
    QVERIFY(f.fake.keyLock.locked);
}

// The macro needs only the class declaration, so the slots defined after it are run like the
// others.
QTEST_MAIN(tst_logon)
#include "tst_logon.moc"

void tst_logon::inputHeldElsewhere_data() {
    // One character a second of the lock: x another program holds the
    // keyboard, . the lock has it.
    QTest::addColumn<QString>("seconds");
    // How often the session's end is expected to be asked for; the messages on standard error and
    // the log lines must match the same number.
    QTest::addColumn<int>("logOffs");

    QTest::newRow("held by another program for 5 s: the desktop session is ended")
        << u"xxxxx"_s << 1;
    QTest::newRow("held for 4 s: waited out") << u"xxxx"_s << 0;
    // Seven seconds held in all, but as runs of 3 and 4: the second in between sets the count back
    // to 0, so neither run reaches 5.
    QTest::newRow("let go within 5 s: the lock takes it, and counts afresh when it is lost")
        << u"xxx.xxxx"_s << 0;
    // Ten seconds make two requests, at 5 and at 10: the count starts again after each, instead of
    // asking every second from the fifth on.
    QTest::newRow("still held 5 s after the end was asked for: asked again")
        << u"xxxxxxxxxx"_s << 2;
    QTest::newRow("never held elsewhere") << u"......"_s << 0;
}

void tst_logon::inputHeldElsewhere() {
    QFETCH(QString, seconds);
    QFETCH(int, logOffs);

    SessionFixture f;
    f.fake.writeFirstRunValues();
    const QString log = f.logFile(u"global.log"_s);
    f.fake.setGlobal(val::llog, u"1"_s);
    f.fake.setGlobal(val::lfile, log);
    f.fake.addAccount();
    // Set before the form is built, because the form tries to take the lock as soon as it is
    // constructed.
    f.fake.keyLock.canLock = seconds.startsWith(u'.');

    frmlogon form(f.session);
    QVERIFY(f.session.lock_screen().tim_watch().isActive());
    StderrCapture errors;
    // Each character sets who holds the keyboard, moves the clock on and only then runs the watch
    // by hand, so the watch sees the state and time of that second without real waiting.
    for (QChar second : seconds) {
        f.fake.keyLock.canLock = second == u'.';
        f.fake.clock.advance(1);
        f.session.lock_screen().tim_watch_Timer();
    }
    const QString said = errors.stop();

    // QStringList(n, text) holds n copies, so 0 demands that no power call was made at all.
    QCOMPARE(f.fake.power.calls, QStringList(logOffs, u"logOff"_s));
    QCOMPARE(said.count(u"tarnvex: the seat could not be locked: another program has held the "
                        u"keyboard or the pointer for 5 seconds"_s),
             logOffs);
    // Every line ends in a line break, which would leave an empty last part; skipping it makes the
    // size the number of lines.
    const QStringList lines = SessionFixture::readAll(log).split(u"\r\n"_s, Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), logOffs);
    // The clock starts at 14:05:09, and five steps of one second give 14:05:14, the moment of the
    // first request.
    if (logOffs > 0)
        QCOMPARE(lines.first(), u"Zorbel Control: the seat could not be locked: another program "
                                u"has held the keyboard or the pointer for 5 seconds; the desktop "
                                u"session is ended: 4 March 14:05:14"_s);
    // The seat stays locked whatever happens.
    QCOMPARE(f.session.lock_screen().state(), LockState::Locked);
    QVERIFY(f.session.lock_screen().backdrop());
    // The lock is renewed at least as often as the watch runs, also during the seconds in which it
    // could not be had.
    QVERIFY(f.fake.keyLock.renewals >= seconds.size());
}
