// The program as the service's client: the logon decided by the service,
// its ticks, warning and time-out shown, a restarted program resuming, and
// the calls made when the seat changes hands or the program closes. The
// service is a fake that answers as a test says and emits its signals.

#include "remote/remote_session.h"
#include "remote/service_activity_log.h"
#include "remote/service_authority.h"
#include "session_fixture.h"
#include "support/admin_stand_in.h"

#include <QLabel>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace zc;
using namespace zc::test;

namespace {

// Serves as the failure of the service's calls and, in the last test, of the store's calls.
const QString kAway = u"The name org.zorbel.Control1 was not provided by any .service files"_s;

class FakeService final : public RemoteSession {
public:
    QStringList calls;
    QString away; // every call fails with this sentence while set
    Logon logonAnswer;
    State stateAnswer;

    Reply<int> attach() override { return answer(u"Attach"_s, int(stateAnswer.state)); }
    Reply<State> state() override { return answer(u"State"_s, stateAnswer); }
    Reply<Logon> logon(qint64 account, const QString& password) override {
        return answer(u"Logon %1 %2"_s.arg(account).arg(password), logonAnswer);
    }
    Reply<bool> logonAsAnotherUser() override { return answer(u"LogonAsAnotherUser"_s, true); }
    Reply<bool> timeOutShown() override { return answer(u"TimeOutShown"_s, true); }
    Reply<bool> detach() override { return answer(u"Detach"_s, true); }
    Reply<bool> logApplications(const QStringList& titles) override {
        return answer(u"LogApplications "_s + titles.join(u'|'), true);
    }
    Reply<bool> logUnlockedSeat() override { return answer(u"LogUnlockedSeat"_s, true); }
    Reply<QString> logFolder() override { return answer(u"LogFolder"_s, folder); }
    Reply<QStringList> logFailures() override { return answer(u"LogFailures"_s, failures); }
    QString folder = u"/var/log/zorbel-control"_s;
    QStringList failures;

private:
    // The call is recorded before away is looked at, so failed calls count as well: two attempts
    // to leave give two Detach entries. A failed reply drops the value.
    template <typename T> Reply<T> answer(const QString& call, T value) {
        calls << call;
        return away.isEmpty() ? Reply<T>{std::move(value), {}} : Reply<T>::failed(away);
    }
};

// A counted session's values, as the service gives them.
RemoteSession::Values counted(const QString& countdown) {
    // The one argument fills both timeleft and countdown. The name stays fred whichever account
    // logs on, so tests tell a second logon by the recorded call and not by the name.
    return {{u"session_user"_s, u"1"_s},
            {u"logon_name"_s, u"fred"_s},
            {u"timeleft"_s, countdown},
            {u"countdown"_s, countdown},
            {u"countdown_started"_s, u"1"_s},
            {u"rights"_s, u"0"_s},
            {u"lname"_s, QString()},
            {u"lonoff"_s, u"1"_s},
            {u"apps"_s, u"0"_s},
            {u"used"_s, u"0"_s},
            {u"ckmessage"_s, u"1"_s},
            {u"dmessage"_s, u"Hello fred"_s}};
}

// The service's side, made before the session that shows it.
struct ServiceSide {
    FakeService service;
    std::unique_ptr<ServiceSessionAuthority> authority;
};

// The accounts are listed by the administration, as the service's engine
// lists them. The service decides and counts.
struct Client : ServiceSide, SessionFixture {
    Client()
        : SessionFixture(Backend::Sqlite, [this](FakeApp&) -> SessionAuthority& {
            authority = std::make_unique<ServiceSessionAuthority>(service);
            return *authority;
        }) {
        fake.writeFirstRunValues();
        fake.addAccount({{val::logid, u"fred"_s}});
        fake.addAccount({{val::logid, u"bob"_s}});
        fake.app.services.log = &log;
        fake.app.services.admin = &admin;
        service.logonAnswer = {0, {}, counted(u"30"_s)};
        // What the fixture wrote; a logon here writes nothing.
        written = store_lines(*fake.temp.backend);
    }
    QStringList written;
    ServiceActivityLog log{service};
    StandInAdministration admin{fake.admin};
    QStringList captions() const {
        QStringList out;
        for (const auto& box : fake.messages.shown)
            out << box.caption;
        return out;
    }
};

} // namespace

class tst_client_session : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void the_service_decides_the_logon_data();
    void the_service_decides_the_logon();
    void a_tick_sets_the_countdown_and_samples();
    void a_warning_shows_its_box();
    void an_administrators_message_shows_its_box_data();
    void an_administrators_message_shows_its_box();
    void a_timeout_shows_its_message_then_tells_the_service_data();
    void a_timeout_shows_its_message_then_tells_the_service();
    void a_restarted_program_resumes_a_counted_session_data();
    void a_restarted_program_resumes_a_counted_session();
    void a_time_out_the_service_is_not_told_of_locks_the_seat();
    void logon_as_another_user_tells_the_service();
    void logon_as_another_user_with_the_service_away_locks_the_seat();
    void a_count_not_ended_is_ended_when_the_service_answers_data();
    void a_count_not_ended_is_ended_when_the_service_answers();
    void close_needs_the_services_consent();
    void a_service_back_from_a_restart_is_attached_again_data();
    void a_service_back_from_a_restart_is_attached_again();
    void the_service_away_keeps_the_seat_locked();
    void the_program_writes_no_log_line_and_sends_the_new_titles();
    void titles_go_in_calls_the_service_takes_data();
    void titles_go_in_calls_the_service_takes();
    void a_lock_that_cannot_be_taken_is_the_services_to_log();
    void a_log_file_must_lie_in_the_services_folder_data();
    void a_log_file_must_lie_in_the_services_folder();
    void the_services_failures_are_handed_on();
};

void tst_client_session::the_service_decides_the_logon_data() {
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("away");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("message");
    QTest::newRow("logged on: the account's message") << 0 << false << true << u"Hello fred"_s;
    QTest::newRow("a wrong password") << 1 << false << false << u"You enter the wrong password"_s;
    QTest::newRow("used up")
        << 3 << false << false
        << u"You are out of time please wait until next reset, account locked"_s;
    QTest::newRow("the service away") << 0 << true << false << u"Nobody can log on just now"_s;
    QTest::newRow("locked after wrong passwords")
        << 6 << false << false
        << u"Too many wrong passwords were entered for the account fred. It is locked for 7 "
           u"more minutes; try again then, or ask an administrator to lift the lock."_s;
}

void tst_client_session::the_service_decides_the_logon() {
    QFETCH(int, result);
    QFETCH(bool, away);
    QFETCH(bool, accepted);
    QFETCH(QString, message);
    Client f;
    f.service.logonAnswer.result = result;
    // A locked account's answer carries how long the lock holds, and no
    // session values.
    if (result == 6)
        f.service.logonAnswer.values = {{u"locked_minutes"_s, u"7"_s}};
    if (away)
        f.service.away = kAway;
    QCOMPARE(f.logOn(1, u"typed"_s), accepted);
    QCOMPARE(f.service.calls.value(0), u"Logon 1 typed"_s);
    QVERIFY(!f.fake.messages.shown.isEmpty());
    QVERIFY2(f.fake.messages.shown.last().text.startsWith(message),
             qPrintable(f.fake.messages.shown.last().text));
    // A service that cannot be asked is named, with why.
    if (away)
        QVERIFY2(f.fake.messages.shown.last().text.contains(kAway),
                 qPrintable(f.fake.messages.shown.last().text));
    // The service counts and stores: the program writes nothing.
    QCOMPARE(store_lines(*f.fake.temp.backend), f.written);
    QVERIFY(!f.counting());
    if (accepted) {
        QCOMPARE(f.fake.app.session.countdown, u"30"_s);
        QVERIFY(f.fake.app.session.countdown_started);
        QVERIFY(!f.fake.keyLock.locked);
    }
}

void tst_client_session::a_tick_sets_the_countdown_and_samples() {
    Client f;
    QVERIFY(f.logOn(1));
    const int before = f.fake.windows.samples;
    Q_EMIT f.service.tick(29);
    QCOMPARE(f.fake.app.session.countdown, u"29"_s);
    QCOMPARE(f.fake.windows.samples, before + 1);
}

void tst_client_session::a_warning_shows_its_box() {
    Client f;
    QVERIFY(f.logOn(1));
    // The logon has shown the account's greeting already; clearing leaves the warning as the
    // single caption.
    f.fake.messages.shown.clear();
    Q_EMIT f.service.warning(u"Five minutes left"_s);
    QCOMPARE(f.captions(), QStringList{u"Zorbel Control - Time out Warning"_s});
    QCOMPARE(f.fake.messages.shown.first().text, u"Five minutes left"_s);
}

void tst_client_session::an_administrators_message_shows_its_box_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown"); // empty: no box
    QTest::newRow("plain text") << u"Come to the desk"_s << u"<p>Come to the desk</p>"_s;
    QTest::newRow("markup is shown as it is, never taken for markup")
        << u"<b>bold</b> & <img src=x>"_s
        << u"<p>&lt;b&gt;bold&lt;/b&gt; &amp; &lt;img src=x&gt;</p>"_s;
    QTest::newRow("lines stay lines") << u"one\ntwo"_s << u"<p>one<br>\ntwo</p>"_s;
    QTest::newRow("control characters the service would refuse are dropped") << u"a\x07"
                                                                                u"b\x1b[2Jc"_s
                                                                             << u"<p>ab[2Jc</p>"_s;
    QTest::newRow("a text of control characters alone shows no box") << u"\x07\x08"_s << QString();
    QTest::newRow("a text longer than a box takes is cut")
        << QString(10000, u'x') << u"<p>%1</p>"_s.arg(QString(500, u'x'));
}

void tst_client_session::an_administrators_message_shows_its_box() {
    QFETCH(QString, text);
    QFETCH(QString, shown);
    Client f;
    QVERIFY(f.logOn(1));
    f.fake.messages.shown.clear();
    Q_EMIT f.service.message(text);
    if (shown.isEmpty()) {
        QVERIFY(f.fake.messages.shown.isEmpty());
        return;
    }
    QCOMPARE(f.captions(), QStringList{u"Zorbel Control - Message"_s});
    QCOMPARE(f.fake.messages.shown.first().text, shown);
}

void tst_client_session::a_timeout_shows_its_message_then_tells_the_service_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("logonAgain");
    QTest::newRow("the logon screen, after the message") << u"3"_s << u"Time is up"_s << true;
    // Without a message no box appears, but TimeOutShown is still reported to the service.
    QTest::newRow("the logon screen, without a message") << u"3"_s << QString() << true;
    QTest::newRow("a reboot is the service's") << u"0"_s << u"Time is up"_s << false;
}

void tst_client_session::a_timeout_shows_its_message_then_tells_the_service() {
    QFETCH(QString, action);
    QFETCH(QString, message);
    QFETCH(bool, logonAgain);
    Client f;
    QVERIFY(f.logOn(1));
    f.fake.messages.shown.clear();
    f.service.calls.clear();
    int hidden = 0;
    f.session.hide_main_window = [&] { ++hidden; };
    if (logonAgain) {
        f.service.logonAnswer = {0, {}, counted(u"15"_s)};
        f.answerNextLogon(2);
    }
    Q_EMIT f.service.timedOut(action, message);
    QCOMPARE(f.captions().contains(u"Zorbel Control - Time out"_s), !message.isEmpty());
    QCOMPARE(f.service.calls.value(0), u"TimeOutShown"_s);
    QCOMPARE(f.service.calls.size(), logonAgain ? 2 : 1);
    QCOMPARE(hidden, logonAgain ? 1 : 0);
    if (logonAgain)
        QCOMPARE(f.service.calls.value(1), u"Logon 2 secret"_s);
    // The machine's actions are the service's own.
    QVERIFY(f.fake.power.calls.isEmpty());
    QVERIFY(!f.counting());
}

void tst_client_session::a_restarted_program_resumes_a_counted_session_data() {
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("away");
    QTest::addColumn<bool>("resumed");
    QTest::newRow("counting") << int(RemoteSession::Counting) << false << true;
    QTest::newRow("locked") << int(RemoteSession::Locked) << false << false;
    QTest::newRow("the service away") << int(RemoteSession::Counting) << true << false;
}

void tst_client_session::a_restarted_program_resumes_a_counted_session() {
    QFETCH(int, state);
    QFETCH(bool, away);
    QFETCH(bool, resumed);
    Client f;
    f.service.stateAnswer = {state, counted(u"12"_s)};
    if (away)
        f.service.away = kAway;
    QStringList tips;
    f.session.on_logged_on = [&](const QString& name) { tips << name; };
    QCOMPARE(f.session.resume(), resumed);
    QCOMPARE(tips, resumed ? QStringList{u"fred"_s} : QStringList{});
    QCOMPARE(f.fake.app.session.countdown, resumed ? u"12"_s : QString());
    QVERIFY(!f.counting());
}

void tst_client_session::logon_as_another_user_tells_the_service() {
    Client f;
    QVERIFY(f.logOn(1));
    f.service.calls.clear();
    const QString before = f.fake.value(1, val::timeleft);
    f.session.closetime();
    QCOMPARE(f.service.calls, QStringList{u"LogonAsAnotherUser"_s});
    // The service ends the count: the store is not written here.
    QCOMPARE(f.fake.value(1, val::timeleft), before);
}

// The service cannot be told that the time-out's message was shown: the
// seat is locked rather than left open until the service acts.
void tst_client_session::a_time_out_the_service_is_not_told_of_locks_the_seat() {
    Client f;
    QVERIFY(f.logOn(1));
    f.service.calls.clear();
    f.service.away = kAway;
    bool shown = false;
    QTimer::singleShot(0, [&] {
        shown = qobject_cast<frmlogon*>(QApplication::activeModalWidget()) != nullptr;
        f.service.away.clear();
    });
    f.answerNextLogon(2);
    Q_EMIT f.service.timedOut(u"0"_s, u"Time is up"_s);
    QVERIFY(shown);
    QCOMPARE(f.service.calls, (QStringList{u"TimeOutShown"_s, u"Logon 2 secret"_s}));
}

// "Logon as another user" while the service does not answer: the logon
// screen comes all the same, and says that the service is away.
void tst_client_session::logon_as_another_user_with_the_service_away_locks_the_seat() {
    Client f;
    QVERIFY(f.logOn(1));
    f.service.calls.clear();
    f.service.away = kAway;
    f.session.closetime();
    bool locked = false;
    QString status;
    QTimer::singleShot(0, [&] {
        auto* form = qobject_cast<frmlogon*>(QApplication::activeModalWidget());
        QVERIFY2(form, "no logon screen came up");
        locked = f.session.lock_screen().state() == LockState::Locked && f.fake.keyLock.locked;
        form->cbo_Username->setCurrentIndex(1);
        form->txt_password->setText(u"secret"_s);
        form->cmd_ok_Click();
        QCOMPARE(form->result(), int(QDialog::Rejected));
        status = form->lbl_status->isVisibleTo(form) ? form->lbl_status->text() : QString();
        f.service.away.clear();
        form->txt_password->setText(u"secret"_s);
        form->cmd_ok_Click();
    });
    f.session.log_on_again();
    QVERIFY(locked);
    QVERIFY2(status.contains(kAway), qPrintable(status));
    QCOMPARE(f.service.calls,
             (QStringList{u"LogonAsAnotherUser"_s, u"Logon 2 secret"_s, u"Logon 2 secret"_s}));
}

void tst_client_session::a_count_not_ended_is_ended_when_the_service_answers_data() {
    QTest::addColumn<bool>("tick"); // else the service is back from a restart
    QTest::newRow("its next tick") << true;
    QTest::newRow("its return") << false;
}

// "Logon as another user" that the service did not hear: it still counts
// the account that was left, and is asked again to end the count as soon as
// it shows that it does, once. Back from a restart, it then counts nobody
// here, and the logon screen is up (the next logon is answered here).
void tst_client_session::a_count_not_ended_is_ended_when_the_service_answers() {
    QFETCH(bool, tick);
    Client f;
    QVERIFY(f.logOn(1));
    f.service.away = kAway;
    f.session.closetime();
    f.service.away.clear();
    f.service.calls.clear();
    f.service.stateAnswer = {RemoteSession::Counting, counted(u"12"_s)};
    const QString countdown = f.fake.app.session.countdown;
    const auto answer = [&] {
        if (tick)
            Q_EMIT f.service.tick(11);
        else
            Q_EMIT f.service.serviceReturned();
    };
    if (!tick)
        f.answerNextLogon(2);
    answer();
    QCOMPARE(f.service.calls,
             tick ? QStringList{u"LogonAsAnotherUser"_s}
                  : (QStringList{u"Attach"_s, u"LogonAsAnotherUser"_s, u"Logon 2 secret"_s}));
    // The minute of the account that was left is not shown here.
    QCOMPARE(f.fake.app.session.countdown, countdown);
    f.service.calls.clear();
    answer();
    QVERIFY(!f.service.calls.contains(u"LogonAsAnotherUser"_s));
}

void tst_client_session::close_needs_the_services_consent() {
    Client f;
    QVERIFY(f.session.release_seat());
    f.service.away = u"an administrator's rights are needed"_s;
    // A refused Detach makes release_seat() return false and show the service's reason, so the
    // caller must not go on closing.
    QVERIFY(!f.session.release_seat());
    QVERIFY(f.fake.messages.shown.last().text.contains(f.service.away));
    QCOMPARE(f.service.calls, (QStringList{u"Detach"_s, u"Detach"_s}));
}

void tst_client_session::a_service_back_from_a_restart_is_attached_again_data() {
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("refusal"); // empty: attached
    QTest::addColumn<bool>("logonAgain");
    QTest::newRow("still counting: the session goes on")
        << int(RemoteSession::Counting) << QString() << false;
    QTest::newRow("the logon forgotten: the logon screen")
        << int(RemoteSession::Locked) << QString() << true;
    QTest::newRow("another program taken for the client: the logon screen")
        << int(RemoteSession::Counting) << u"the session's client :1.9 is still on the bus"_s
        << true;
}

void tst_client_session::a_service_back_from_a_restart_is_attached_again() {
    QFETCH(int, state);
    QFETCH(QString, refusal);
    QFETCH(bool, logonAgain);
    Client f;
    QVERIFY(f.logOn(1));
    f.service.calls.clear();
    f.service.stateAnswer = {state, counted(u"12"_s)};
    f.service.away = refusal;
    bool shown = false;
    if (logonAgain) {
        QTimer::singleShot(0, [&] {
            shown = qobject_cast<frmlogon*>(QApplication::activeModalWidget()) != nullptr;
            f.service.away.clear();
        });
        f.answerNextLogon(2);
    }
    Q_EMIT f.service.serviceReturned();
    QCOMPARE(shown, logonAgain);
    QCOMPARE(f.service.calls.value(0), u"Attach"_s);
    QCOMPARE(f.service.calls.size(), logonAgain ? 2 : 1);
}

// The accounts cannot be counted while the service is away: that is no
// store without accounts, and the logon screen comes up over the lock.
void tst_client_session::the_service_away_keeps_the_seat_locked() {
    Client f;
    f.admin.away = kAway;
    bool shown = false;
    QTimer::singleShot(0, [&] {
        auto* form = qobject_cast<frmlogon*>(QApplication::activeModalWidget());
        QVERIFY2(form, "no logon screen came up");
        QCOMPARE(form->cbo_Username->count(), 0);
        QVERIFY2(form->lbl_status->isVisible() && form->lbl_status->text().contains(kAway),
                 qPrintable(form->lbl_status->text()));
        QCOMPARE(f.session.lock_screen().state(), LockState::Locked);
        QVERIFY(f.fake.keyLock.locked);
        shown = true;
        form->close();
    });
    QVERIFY(!f.session.show_logon());
    QVERIFY(shown);
}

// Every log line is the service's: the program writes none, whatever the
// switches, and sends only the titles its sample finds new.
void tst_client_session::the_program_writes_no_log_line_and_sends_the_new_titles() {
    Client f;
    const QString own = f.logFile(u"fred.log"_s);
    const QString global = f.logFile(u"global.log"_s);
    RemoteSession::Values values = counted(u"2"_s);
    values.insert(u"lname"_s, own);
    values.insert(u"lfile"_s, global);
    values.insert(u"llog"_s, u"1"_s);
    values.insert(u"ctimeout"_s, u"1"_s);
    values.insert(u"stamp_format"_s, u"d-m-yy"_s);
    f.service.logonAnswer = {0, {}, values};
    f.fake.setGlobal(val::llog, u"1"_s);
    f.fake.setGlobal(val::lio, u"1"_s);
    f.fake.store().put(key::user(1), val::clogs, u"2"_s);
    QVERIFY(f.logOn(1));
    f.service.calls.clear();
    for (const QStringList& sample :
         {QStringList{u"Editor"_s, u"Calculator"_s}, QStringList{u"Editor"_s, u"Calculator"_s},
          QStringList{u"Editor"_s, u"Terminal"_s}}) {
        f.fake.windows.current = sample;
        Q_EMIT f.service.tick(1);
    }
    QCOMPARE(f.service.calls,
             (QStringList{u"LogApplications Editor|Calculator"_s, u"LogApplications Terminal"_s}));
    Q_EMIT f.service.timedOut(u"0"_s, u"Time is up"_s);
    QVERIFY(!QFile::exists(own));
    QVERIFY(!QFile::exists(global));
}

void tst_client_session::titles_go_in_calls_the_service_takes_data() {
    QTest::addColumn<int>("titles");
    QTest::addColumn<int>("length");
    QTest::addColumn<QList<int>>("calls"); // titles in each call
    QTest::newRow("one call") << 3 << 10 << QList<int>{3};
    QTest::newRow("as many as one call takes") << 256 << 10 << QList<int>{256};
    QTest::newRow("more: a second call") << 300 << 10 << QList<int>{256, 44};
    QTest::newRow("a title longer than the service takes is cut") << 1 << 5000 << QList<int>{1};
}

void tst_client_session::titles_go_in_calls_the_service_takes() {
    QFETCH(int, titles);
    QFETCH(int, length);
    QFETCH(QList<int>, calls);
    Client f;
    QStringList sent;
    for (int i = 0; i < titles; ++i)
        sent << QString::number(i).rightJustified(length, u'x');
    f.log.applications(f.fake.app.session, sent);
    QCOMPARE(f.service.calls.size(), calls.size());
    QStringList received;
    for (int i = 0; i < calls.size(); ++i) {
        const QStringList part = f.service.calls[i].mid(16).split(u'|');
        QCOMPARE(part.size(), calls[i]);
        received += part;
    }
    QCOMPARE(received.size(), titles);
    for (int i = 0; i < titles; ++i)
        QCOMPARE(received[i], sent[i].left(kMaxTitleLength));
}

void tst_client_session::a_lock_that_cannot_be_taken_is_the_services_to_log() {
    Client f;
    const QString global = f.logFile(u"global.log"_s);
    f.fake.setGlobal(val::llog, u"1"_s);
    f.fake.setGlobal(val::lfile, global);
    f.fake.keyLock.canLock = false;
    frmlogon form(f.session);
    f.service.calls.clear();
    for (int second = 0; second < LockScreen::kGraceSeconds; ++second) {
        f.fake.clock.advance(1);
        f.session.lock_screen().tim_watch_Timer();
    }
    QCOMPARE(f.service.calls, QStringList{u"LogUnlockedSeat"_s});
    QCOMPARE(f.fake.power.calls, QStringList{u"logOff"_s});
    QVERIFY(!QFile::exists(global));
}

void tst_client_session::a_log_file_must_lie_in_the_services_folder_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("taken");
    QTest::newRow("a file in the folder") << u"/var/log/zorbel-control/fred.log"_s << true;
    QTest::newRow("a file in a folder of it") << u"/var/log/zorbel-control/old/fred.log"_s << true;
    QTest::newRow("elsewhere") << u"/home/shared/fred.log"_s << false;
    QTest::newRow("out of the folder with ..")
        << u"/var/log/zorbel-control/../zorbel-control.log"_s << false;
    QTest::newRow("an empty part") << u"/var/log/zorbel-control//fred.log"_s << false;
    QTest::newRow("a . part") << u"/var/log/zorbel-control/./fred.log"_s << false;
    QTest::newRow("a folder whose name begins alike")
        << u"/var/log/zorbel-control2/fred.log"_s << false;
    QTest::newRow("the folder itself") << u"/var/log/zorbel-control"_s << false;
    QTest::newRow("a relative name") << u"fred.log"_s << false;
    QTest::newRow("no name") << QString() << false;
}

void tst_client_session::a_log_file_must_lie_in_the_services_folder() {
    QFETCH(QString, path);
    QFETCH(bool, taken);
    Client f;
    const QString why = f.log.refusal(path);
    QCOMPARE(why.isEmpty(), taken);
    if (!taken)
        QVERIFY2(why.contains(u"the folder /var/log/zorbel-control"_s), qPrintable(why));
    // The folder is asked once.
    f.log.refusal(path);
    QCOMPARE(f.service.calls, QStringList{u"LogFolder"_s});
}

void tst_client_session::the_services_failures_are_handed_on() {
    Client f;
    // Away, the folder cannot be known: nothing is taken, and it is asked
    // again next time.
    f.service.away = kAway;
    QVERIFY(f.log.refusal(u"/var/log/zorbel-control/fred.log"_s).contains(kAway));
    QCOMPARE(f.log.failures().size(), 1);
    QVERIFY(f.log.failures().first().contains(kAway));
    f.service.away.clear();
    QVERIFY(f.log.refusal(u"/var/log/zorbel-control/fred.log"_s).isEmpty());
    QVERIFY(f.log.failures().isEmpty());
    f.service.failures = {u"one"_s, u"two"_s};
    QCOMPARE(f.log.failures(), (QStringList{u"one"_s, u"two"_s}));
}

// The logon screen is a widget, so this needs the main function that creates a QApplication.
QTEST_MAIN(tst_client_session)
#include "tst_client_session.moc"
