// The user popup menu on a store that seats share (the tests' PostgreSQL
// server): ending another seat's session on the picked account.
#include "admin/user_list_page.h"
#include "admin_fixture.h"
#include "storage/pg_store.h"

#include <QAction>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace zc;
using namespace zc::test;

class TestUserMenuSeats : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void ends_a_session_elsewhere_data();
    void ends_a_session_elsewhere();
};

void TestUserMenuSeats::ends_a_session_elsewhere_data() {
    QTest::addColumn<QString>("holder"); // the seat with a live lease, none when empty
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
             u"The account Fred Bloggs is in use at the seat room/A. End the session there? "
             u"That seat can then no longer count or save the time of this account."_s);
    QCOMPARE(fx.messages.shown[0].caption, u"Zorbel Control"_s);
    QCOMPARE(!leases.holder(1).has_value(), ended);
}

QTEST_MAIN(TestUserMenuSeats)
#include "tst_user_menu_seats.moc"
