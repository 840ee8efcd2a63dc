// The ids of recent changes: what became of each, kept as a file keeps
// them, a change under way when the file was written not known afterwards,
// and only the most recent kept.

#include "administration/change_ledger.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace zc;

class tst_change_ledger : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void each_change_is_answered_as_it_ended();
    void a_change_under_way_is_not_known_after_a_restart();
    void only_the_most_recent_are_kept();
};

void tst_change_ledger::each_change_is_answered_as_it_ended() {
    RecentChanges ledger;
    QVERIFY(ledger.begin(u"a"_s));
    QCOMPARE(ledger.state(u"a"_s).kept, Kept::Unknown);
    ledger.end(u"a"_s, true, u"4"_s);
    ledger.begin(u"b"_s);
    ledger.end(u"b"_s, false, {});
    QCOMPARE(ledger.state(u"a"_s).kept, Kept::Yes);
    QCOMPARE(ledger.state(u"a"_s).result, u"4"_s);
    QCOMPARE(ledger.state(u"b"_s).kept, Kept::No);
    // An id never begun here: its change was never made.
    QCOMPARE(ledger.state(u"c"_s).kept, Kept::No);
}

void tst_change_ledger::a_change_under_way_is_not_known_after_a_restart() {
    RecentChanges before;
    before.begin(u"stored"_s);
    before.end(u"stored"_s, true, u"2\n0\n"_s);
    before.begin(u"under way"_s);
    RecentChanges after;
    after.fromJson(before.toJson());
    QCOMPARE(after.state(u"stored"_s).kept, Kept::Yes);
    QCOMPARE(after.state(u"stored"_s).result, u"2\n0\n"_s);
    QCOMPARE(after.state(u"under way"_s).kept, Kept::Unknown);
    // Nothing read from a file that is not one.
    RecentChanges broken;
    broken.fromJson(QJsonObject{{u"changes"_s, u"x"_s}});
    QCOMPARE(broken.state(u"stored"_s).kept, Kept::No);
}

void tst_change_ledger::only_the_most_recent_are_kept() {
    RecentChanges ledger;
    for (int i = 0; i < RecentChanges::kKept + 10; ++i) {
        ledger.begin(QString::number(i));
        ledger.end(QString::number(i), true, {});
    }
    QCOMPARE(ledger.state(u"9"_s).kept, Kept::No);
    QCOMPARE(ledger.state(u"10"_s).kept, Kept::Yes);
    QCOMPARE(ledger.state(QString::number(RecentChanges::kKept + 9)).kept, Kept::Yes);
    RecentChanges read;
    read.fromJson(ledger.toJson());
    QCOMPARE(read.state(u"10"_s).kept, Kept::Yes);
}

QTEST_GUILESS_MAIN(tst_change_ledger)
#include "tst_change_ledger.moc"
