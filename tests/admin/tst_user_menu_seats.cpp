// The user popup menu on a store that seats share (the tests' PostgreSQL
// server): ending another seat's session on the picked account.
#include "admin/user_list_page.h"
#include "admin_fixture.h"
#include "storage/pg_store.h"

#include <QAction>
#include <QTest>
#include <QTreeWidget>

using namespace Qt::StringLiterals;
using namespace zc;
using namespace zc::test;

class TestUserMenuSeats : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void ends_a_session_elsewhere_data();
    void ends_a_session_elsewhere();
    void the_row_follows_a_session_at_another_seat();
};

void TestUserMenuSeats::ends_a_session_elsewhere_data() {
    QTest::addColumn<QString>("holder"); // the seat with a live lease, none when empty
    // Rows that hide the item carry 0, which is never used: the test returns before any question
    // is asked.
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<bool>("ended");
    QTest::newRow("no session anywhere: no item") << QString() << 0 << false << false;
    QTest::newRow("the session at this seat: no item") << u"room/B"_s << 0 << false << false;
    QTest::newRow("a session elsewhere, ended after Yes")
        << u"room/A"_s << answer::Yes << true << true;
    QTest::newRow("a session elsewhere, kept after No")
        << u"room/A"_s << answer::No << true << false;
}

void TestUserMenuSeats::ends_a_session_elsewhere() {
    QFETCH(QString, holder);
    QFETCH(int, answer);
    QFETCH(bool, shown);
    QFETCH(bool, ended);
    if (test_pg_host().isEmpty())
        QSKIP("no PostgreSQL server for the tests");
    FakeApp fx(Backend::Postgres);
    fx.app.seat = u"room/B"_s;
    add_account(fx);
    Leases& leases = fx.temp.backend->leases();
    if (!holder.isEmpty())
        QVERIFY(leases.take(1, holder, 600, 0).number > 0);
    UserListPage page(fx.app);
    page.refresh_users();
    fx.app.selected_user = 1;
    page.buid_menu();
    auto* item = page.findChild<QAction*>(u"mnu_endlease"_s);
    QVERIFY(item);
    QCOMPARE(item->isVisible(), shown);
    if (!shown)
        return;
    QCOMPARE(item->text(), u"End Session at room/A"_s);
    fx.messages.answers = {answer};
    item->trigger();
    QCOMPARE(fx.messages.shown.size(), 1);
    QCOMPARE(fx.messages.shown[0].text,
             u"The account Fred Bloggs is in use at the seat room/A. End the session there now? "
             u"The seat's time-out action follows at once, and the account keeps the time it "
             u"has left."_s);
    QCOMPARE(fx.messages.shown[0].caption, u"Zorbel Control"_s);
    QCOMPARE(!leases.holder(1).has_value(), ended);
}

void TestUserMenuSeats::the_row_follows_a_session_at_another_seat() {
    if (test_pg_host().isEmpty())
        QSKIP("no PostgreSQL server for the tests");
    FakeApp fx(Backend::Postgres);
    fx.app.seat = u"room/B"_s;
    add_account(fx);
    add_account(fx, {{val::Real_name, u"Ann"_s}, {val::logid, u"ann"_s}});
    Leases& leases = fx.temp.backend->leases();
    const qint64 lease = leases.take(2, u"room/A"_s, 600, 0).number;
    QVERIFY(lease > 0);
    UserListPage page(fx.app);
    page.refresh_users();
    QTreeWidgetItem* fred = page.lv_users->topLevelItem(0);
    QTreeWidgetItem* ann = page.lv_users->topLevelItem(1);
    QCOMPARE(ann->text(6), u"room/A"_s);
    QCOMPARE(fred->text(6), QString());
    QVERIFY(fx.admin.room_timer().isActive());
    // The seat counts a minute and stores it; the room's tick shows it.
    QVERIFY(fx.store().put(key::user(2), val::timeleft, u"29"_s));
    fx.admin.room_tick();
    QCOMPARE(ann->text(4), u"00:29:00"_s);
    QCOMPARE(fred->text(4), u"00:30:00"_s);
    // Its logoff ends the lease: no seat, the time left as stored.
    QVERIFY(leases.end(2, lease));
    fx.admin.room_tick();
    QCOMPARE(ann->text(6), QString());
    QCOMPARE(ann->text(4), u"00:29:00"_s);
}

QTEST_MAIN(TestUserMenuSeats)
#include "tst_user_menu_seats.moc"
