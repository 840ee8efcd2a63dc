// The live administration in the user list: the seat and the minutes left
// of an account in use, refreshed as its session changes, and the popup
// menu's Add Time…, Send Message… and End Session at SEAT with their
// dialogs. The session is the program's own, counted by its engine.
#include "admin/live_dialogs.h"
#include "admin/user_list_page.h"
#include "admin_fixture.h"
#include "support/admin_stand_in.h"

#include <QAction>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QTreeWidget>

using namespace Qt::StringLiterals;
using namespace zc;
using namespace zc::test;

namespace {

constexpr int kTimeLeft = 4;
constexpr int kSeat = 6;

// The user list on a store with Fred's account, through the stand-in.
struct Live {
    explicit Live(const Values& values = {}, bool loggedOn = true) {
        fx.app.seat = u"seat0"_s;
        fx.app.services.admin = &admin;
        add_account(fx, values);
        if (loggedOn) {
            const Reply<LogonAnswer> answer = fx.authority.logOn(1, u"secret"_s);
            logged = answer && answer->result == LogonResult::LoggedOn;
            fx.authority.startCounting();
        }
        page = std::make_unique<UserListPage>(fx.app);
        page->refresh_users();
        fx.app.selected_user = 1;
        page->buid_menu();
    }
    QTreeWidgetItem* row() const { return page->lv_users->topLevelItem(0); }
    SessionEngine& engine() { return fx.authority.engine(); }

    FakeApp fx;
    StandInAdministration admin{fx.admin};
    bool logged = false;
    std::unique_ptr<UserListPage> page;
};

} // namespace

class TestLiveMenu : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void the_row_follows_the_session_without_reading_the_list();
    void the_menu_offers_what_an_account_in_use_allows_data();
    void the_menu_offers_what_an_account_in_use_allows();
    void add_time_data();
    void add_time();
    void send_message_data();
    void send_message();
    void end_session_data();
    void end_session();
};

void TestLiveMenu::the_row_follows_the_session_without_reading_the_list() {
    Live l;
    QVERIFY(l.logged);
    QCOMPARE(l.row()->text(kSeat), u"seat0"_s);
    QCOMPARE(l.row()->text(kTimeLeft), u"00:30:00"_s);
    QCOMPARE(l.page->lv_users->headerItem()->text(kSeat), u"Seat"_s);
    l.admin.calls.clear();
    // Each minute counted shows at once.
    l.engine().tick_Timer();
    QCOMPARE(l.row()->text(kTimeLeft), u"00:29:00"_s);
    l.engine().tick_Timer();
    QCOMPARE(l.row()->text(kTimeLeft), u"00:28:00"_s);
    QCOMPARE(l.admin.calls, QStringList());
    // The end: no seat, and the time left as stored.
    l.engine().end_now();
    QCOMPARE(l.row()->text(kSeat), QString());
    QCOMPARE(l.row()->text(kTimeLeft), u"00:28:00"_s);
    QCOMPARE(l.admin.calls, QStringList{u"account"_s});
}

void TestLiveMenu::the_menu_offers_what_an_account_in_use_allows_data() {
    QTest::addColumn<bool>("loggedOn");
    QTest::newRow("in use at this seat") << true;
    QTest::newRow("in use nowhere") << false;
}

void TestLiveMenu::the_menu_offers_what_an_account_in_use_allows() {
    QFETCH(bool, loggedOn);
    Live l({}, loggedOn);
    QCOMPARE(l.page->mnu_addtime->text(), u"Add Time…"_s);
    QVERIFY(l.page->mnu_addtime->isVisible());
    QCOMPARE(l.page->mnu_message->text(), u"Send Message…"_s);
    QCOMPARE(l.page->mnu_message->isVisible(), loggedOn);
    QCOMPARE(l.page->mnu_endlease->isVisible(), loggedOn);
    if (loggedOn)
        QCOMPARE(l.page->mnu_endlease->text(), u"End Session at seat0"_s);
    // The items sit beside each other, End Session last.
    const QList<QAction*> items = l.page->mnu_options->actions();
    const qsizetype at = items.indexOf(l.page->mnu_addtime);
    QCOMPARE(items.value(at + 1), l.page->mnu_message);
    QCOMPARE(items.value(at + 2), l.page->mnu_endlease);
    QCOMPARE(l.page->lv_users->topLevelItem(0)->text(kSeat), loggedOn ? u"seat0"_s : QString());
}

void TestLiveMenu::add_time_data() {
    QTest::addColumn<Values>("values");
    QTest::addColumn<bool>("loggedOn");
    QTest::addColumn<int>("minutes");
    QTest::addColumn<QString>("away"); // the administration fails so
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("countdown"); // the session's, when it counts
    QTest::addColumn<QString>("said");      // empty: nothing, and the dialog closed
    QTest::newRow("more for the session counting it")
        << Values{} << true << 10 << QString() << u"00:40:00"_s << u"40"_s << u"40"_s << QString();
    QTest::newRow("less for the session counting it")
        << Values{} << true << -5 << QString() << u"00:25:00"_s << u"25"_s << u"25"_s << QString();
    // The session has no minute left: it times out at its next tick.
    QTest::newRow("past zero: used up")
        << Values{} << true << -100 << QString() << u"00:00:00"_s << u"-1"_s << u"0"_s << QString();
    QTest::newRow("an account in use nowhere")
        << Values{} << false << 10 << QString() << u"00:40:00"_s << u"40"_s << QString()
        << QString();
    QTest::newRow("unlimited time is refused")
        << Values{{val::timelimit, u"0"_s}, {val::timeleft, u"0"_s}} << false << 10 << QString()
        << u"Unlimited"_s << u"0"_s << QString()
        << u"The time left of Fred Bloggs could not be changed: the account has unlimited time."_s;
    QTest::newRow("the administration away")
        << Values{} << true << 10 << u"the Zorbel Control service does not answer"_s
        << u"00:30:00"_s << u"30"_s << u"30"_s
        << u"The time left of Fred Bloggs could not be changed: the Zorbel Control service does "
           u"not answer."_s;
}

void TestLiveMenu::add_time() {
    QFETCH(Values, values);
    QFETCH(bool, loggedOn);
    QFETCH(int, minutes);
    QFETCH(QString, away);
    QFETCH(QString, shown);
    QFETCH(QString, stored);
    QFETCH(QString, countdown);
    QFETCH(QString, said);
    Live l(values, loggedOn);
    l.admin.away = away;
    bool open = false;
    bool enabledAtNone = true;
    when_modal([&](QWidget* modal) {
        auto* dialog = qobject_cast<frm_addtime*>(modal);
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), u"Add Time"_s);
        auto* box = dialog->findChild<QSpinBox*>(u"spn_minutes"_s);
        auto* add = dialog->findChild<QPushButton*>(u"cmd_add"_s);
        QVERIFY(box && add && dialog->findChild<QPushButton*>(u"cmd_cancel"_s));
        QCOMPARE(box->accessibleName(), u"Minutes to add"_s);
        enabledAtNone = add->isEnabled();
        box->setValue(minutes);
        add->click();
        open = dialog->isVisible();
    });
    l.page->mnu_addtime->trigger();
    QVERIFY(!enabledAtNone);
    QCOMPARE(open, !said.isEmpty());
    QCOMPARE(l.fx.messages.texts(), said.isEmpty() ? QStringList() : QStringList{said});
    QCOMPARE(l.fx.value(1, val::timeleft), stored);
    QCOMPARE(l.row()->text(kTimeLeft), shown);
    if (!countdown.isEmpty())
        QCOMPARE(l.fx.app.session.countdown, countdown);
}

void TestLiveMenu::send_message_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("said"); // empty: sent, and the dialog closed
    QTest::newRow("a line") << u"Time to pack up"_s << QString();
    QTest::newRow("two lines") << u"Dinner is ready.\nCome down now."_s << QString();
    QTest::newRow("a control character is refused, the text kept")
        << u"ring \a"_s
        << u"The message to Fred Bloggs was not sent: the message holds the character U+0007, "
           u"which cannot be shown; only line breaks may be used."_s;
    QTest::newRow("too long")
        << QString(600, u'x')
        << u"The message to Fred Bloggs was not sent: the message has 600 characters; it may "
           u"have at most 500."_s;
}

void TestLiveMenu::send_message() {
    QFETCH(QString, text);
    QFETCH(QString, said);
    Live l;
    QSignalSpy seat(&l.fx.authority, &SessionAuthority::message);
    bool open = false;
    QString kept;
    when_modal([&](QWidget* modal) {
        auto* dialog = qobject_cast<frm_message*>(modal);
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), u"Send Message"_s);
        auto* box = dialog->findChild<QPlainTextEdit*>(u"txt_message"_s);
        auto* send = dialog->findChild<QPushButton*>(u"cmd_send"_s);
        QVERIFY(box && send);
        QCOMPARE(box->accessibleName(), u"Message"_s);
        QVERIFY(!send->isEnabled());
        box->setPlainText(text);
        send->click();
        open = dialog->isVisible();
        kept = box->toPlainText();
    });
    l.page->mnu_message->trigger();
    QCOMPARE(open, !said.isEmpty());
    QCOMPARE(l.fx.messages.texts(), said.isEmpty() ? QStringList() : QStringList{said});
    QCOMPARE(seat.size(), said.isEmpty() ? 1 : 0);
    if (said.isEmpty())
        QCOMPARE(seat.first().first().toString(), text);
    else
        QCOMPARE(kept, text);
}

void TestLiveMenu::end_session_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("away");
    QTest::addColumn<bool>("ended");
    QTest::newRow("Yes ends it at once") << answer::Yes << QString() << true;
    QTest::newRow("No keeps it") << answer::No << QString() << false;
    QTest::newRow("the administration away")
        << answer::Yes << u"the Zorbel Control service does not answer"_s << false;
}

void TestLiveMenu::end_session() {
    QFETCH(int, answer);
    QFETCH(QString, away);
    QFETCH(bool, ended);
    Live l;
    QSignalSpy timedOut(&l.fx.authority, &SessionAuthority::timedOut);
    l.fx.messages.answers = {answer};
    l.admin.away = away;
    l.page->mnu_endlease->trigger();
    QStringList said{u"The account Fred Bloggs is in use at the seat seat0. End the session there "
                     u"now? The seat's time-out action follows at once, and the account keeps "
                     u"the time it has left."_s};
    if (!away.isEmpty() && answer == answer::Yes)
        said << u"The session at the seat seat0 could not be ended: the Zorbel Control service "
                u"does not answer."_s;
    QCOMPARE(l.fx.messages.texts(), said);
    QCOMPARE(l.engine().loggedOn(), !ended);
    QCOMPARE(timedOut.size(), ended ? 1 : 0);
    QCOMPARE(l.row()->text(kSeat), ended ? QString() : u"seat0"_s);
    QCOMPARE(l.fx.value(1, val::timeleft), u"30"_s);
}

QTEST_MAIN(TestLiveMenu)
#include "tst_live_menu.moc"
