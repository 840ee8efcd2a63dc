// The service's store as the program sees it: what a transaction keeps back
// until its outermost commit, what the reads inside it see, and what a
// failed call leaves. The service's calls are answered in-process by a
// store file; the contract every store keeps is checked in
// tst_settings_store.

#include "remote/remote_store.h"
#include "rules/password.h"
#include "store/settings_store.h"
#include "store/store_values.h"
#include "support/test_store.h"

#include <QTest>

using namespace Qt::StringLiterals;
using zc::HKEY_LOCAL_MACHINE;
namespace key = zc::key;
namespace val = zc::val;

namespace {

const QString kAway = u"The name org.zorbel.Control1 was not provided by any .service files"_s;

struct Fixture {
    Fixture() {
        store().reg_make_key(key::ProductKey, HKEY_LOCAL_MACHINE);
        store().put(key::ProductKey, val::Number, u"1"_s);
        store().reg_make_key(key::user(1), HKEY_LOCAL_MACHINE);
        store().put(key::user(1), val::logid, u"fred"_s);
        calls().applied.clear();
    }
    zc::test::TempStore temp{zc::test::Backend::Remote};
    zc::SettingsStore& store() { return *temp.store; }
    zc::test::LocalStoreCalls& calls() { return *temp.calls; }
    zc::StoreBackend& remote() { return *temp.backend; }
    // What the service's store holds, read there.
    QString served(const QString& keyPath, const QString& name) {
        return zc::SettingsStore(*temp.served).value(keyPath, name);
    }
};

QString spaces() {
    return QString(zc::kFieldSize, u' ');
}

} // namespace

class TestRemoteStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void reads_inside_a_transaction_see_its_writes();
    void one_apply_at_the_outermost_commit_data();
    void one_apply_at_the_outermost_commit();
    void a_failed_apply_stores_nothing_data();
    void a_failed_apply_stores_nothing();
    void a_service_that_is_away_reads_as_nothing();
    void the_service_checks_the_password();
};

void TestRemoteStore::reads_inside_a_transaction_see_its_writes() {
    Fixture f;
    zc::StoreTransaction t(f.store());
    f.store().reg_make_key(key::user(2), HKEY_LOCAL_MACHINE);
    QVERIFY(f.store().put(key::user(2), val::logid, u"wilma"_s));
    QVERIFY(f.store().put(key::user(1), val::logid, u"barney"_s));
    QVERIFY(f.store().put(key::ProductKey, val::Number, u"2"_s));
    // One value at a time, a whole key, and a value of every account.
    QCOMPARE(f.store().value(key::user(2), val::logid), u"wilma"_s);
    QCOMPARE(f.store().key_values(key::ProductKey).value(val::Number), u"2"_s);
    const zc::ValuesBelow logids = f.store().values_below(key::ProductKey, {val::logid});
    QCOMPARE(logids.value(u"1"_s, val::logid), u"barney"_s);
    QCOMPARE(logids.value(u"2"_s, val::logid), u"wilma"_s);
    // The keys made, with every level, and the numbering of the accounts.
    QVERIFY(f.remote().keyExists(u"HKEY_LOCAL_MACHINE\\"_s + key::user(2)));
    QCOMPARE(f.remote().highestSubkey(u"HKEY_LOCAL_MACHINE\\"_s + key::ProductKey), 2);
    // Nothing reached the service yet.
    QVERIFY(f.calls().applied.isEmpty());
    QCOMPARE(f.served(key::user(1), val::logid), u"fred"_s);
    QVERIFY(t.commit());
    QCOMPARE(f.served(key::user(2), val::logid), u"wilma"_s);
    QCOMPARE(f.served(key::user(1), val::logid), u"barney"_s);
}

void TestRemoteStore::one_apply_at_the_outermost_commit_data() {
    QTest::addColumn<bool>("innerCommits");
    QTest::addColumn<bool>("outerCommits");
    QTest::addColumn<int>("applies");
    QTest::addColumn<int>("ops");
    QTest::newRow("an inner commit waits for the outer one") << true << true << 1 << 3;
    QTest::newRow("an inner rollback drops its part only") << false << true << 1 << 1;
    QTest::newRow("an outer rollback sends nothing") << true << false << 0 << 0;
}

void TestRemoteStore::one_apply_at_the_outermost_commit() {
    QFETCH(bool, innerCommits);
    QFETCH(bool, outerCommits);
    QFETCH(int, applies);
    QFETCH(int, ops);
    Fixture f;
    {
        zc::StoreTransaction outer(f.store());
        QVERIFY(f.store().put(key::ProductKey, val::Number, u"2"_s));
        {
            zc::StoreTransaction inner(f.store());
            f.store().reg_make_key(key::user(2), HKEY_LOCAL_MACHINE);
            QVERIFY(f.store().put(key::user(2), val::logid, u"wilma"_s));
            if (innerCommits)
                QVERIFY(inner.commit());
        }
        QVERIFY(f.calls().applied.isEmpty());
        if (outerCommits)
            QVERIFY(outer.commit());
    }
    QCOMPARE(int(f.calls().applied.size()), applies);
    if (applies) {
        const QList<zc::StoreOp>& sent = f.calls().applied.first();
        QCOMPARE(int(sent.size()), ops);
        // In the order they were made: the key before the value under it.
        QCOMPARE(sent.first().name, val::Number);
        if (ops == 3) {
            QCOMPARE(sent[1].kind, int(zc::StoreOp::MakeKey));
            QCOMPARE(sent[2].key, key::user(2).prepend(u"HKEY_LOCAL_MACHINE\\"_s));
        }
    }
    QCOMPARE(f.served(key::ProductKey, val::Number), outerCommits ? u"2"_s : u"1"_s);
    QCOMPARE(f.served(key::user(2), val::logid),
             outerCommits && innerCommits ? u"wilma"_s : spaces());
}

void TestRemoteStore::a_failed_apply_stores_nothing_data() {
    QTest::addColumn<bool>("away");
    QTest::addColumn<QString>("sentence");
    QTest::newRow("the service refuses")
        << false << u"an administrator's rights are needed for this change"_s;
    QTest::newRow("the service is away") << true << kAway;
}

void TestRemoteStore::a_failed_apply_stores_nothing() {
    QFETCH(bool, away);
    QFETCH(QString, sentence);
    Fixture f;
    {
        zc::StoreTransaction t(f.store());
        f.store().reg_make_key(key::user(2), HKEY_LOCAL_MACHINE);
        QVERIFY(f.store().put(key::user(2), val::logid, u"wilma"_s));
        QVERIFY(f.store().put(key::ProductKey, val::Number, u"2"_s));
        (away ? f.calls().away : f.calls().refuseApply) = sentence;
        QVERIFY(!t.commit());
    }
    QCOMPARE(f.remote().lastError(), sentence);
    f.calls().away.clear();
    f.calls().refuseApply.clear();
    QCOMPARE(f.served(key::ProductKey, val::Number), u"1"_s);
    QVERIFY(!f.temp.served->keyExists(u"HKEY_LOCAL_MACHINE\\"_s + key::user(2)));
    // Nothing of it is kept for later: the next write goes alone.
    QVERIFY(f.store().put(key::user(1), val::logid, u"barney"_s));
    QCOMPARE(f.calls().applied.size(), 1);
    QCOMPARE(f.calls().applied.first().size(), 1);
    QVERIFY(f.remote().lastError().isEmpty());
}

void TestRemoteStore::a_service_that_is_away_reads_as_nothing() {
    Fixture f;
    f.calls().away = kAway;
    const QString product = u"HKEY_LOCAL_MACHINE\\"_s + key::ProductKey;
    QCOMPARE(f.remote().read(product, val::Number), std::nullopt);
    QVERIFY(f.remote().readKey(product).isEmpty());
    QVERIFY(f.remote().readBelow(product, {val::logid}).isEmpty());
    QVERIFY(!f.remote().keyExists(product));
    QCOMPARE(f.remote().highestSubkey(product), 0);
    QVERIFY(!f.store().put(key::ProductKey, val::Number, u"2"_s));
    QCOMPARE(f.remote().lastError(), kAway);
    // Inside a transaction, a write under a key the service cannot confirm
    // is refused at once.
    {
        zc::StoreTransaction t(f.store());
        QVERIFY(!f.store().put(key::ProductKey, val::Number, u"2"_s));
    }
    // The service's own name stands in for its store in messages.
    QVERIFY(f.remote().location().contains(u"org.zorbel.Control1"_s));
    f.calls().away.clear();
    QCOMPARE(f.served(key::ProductKey, val::Number), u"1"_s);
    QCOMPARE(f.store().value(key::ProductKey, val::Number), u"1"_s);
    QVERIFY(f.remote().lastError().isEmpty());
}

void TestRemoteStore::the_service_checks_the_password() {
    Fixture f;
    f.store().put(key::user(1), val::password, zc::hash_password(u"secret"_s, 1000));
    QCOMPARE(f.remote().verifyPassword(1, u"secret"_s), std::optional<bool>(true));
    QCOMPARE(f.remote().verifyPassword(1, u"wrong"_s), std::optional<bool>(false));
    // A check that cannot be made is no match.
    f.calls().away = kAway;
    QCOMPARE(f.remote().verifyPassword(1, u"secret"_s), std::optional<bool>(false));
    QCOMPARE(f.remote().lastError(), kAway);
}

QTEST_GUILESS_MAIN(TestRemoteStore)
#include "tst_remote_store.moc"
