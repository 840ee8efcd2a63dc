// Two administrators on one store, each with a connection of its own, as two
// seats of a room have: a change made from an account read before the
// other's change is refused, and two additions at once keep both accounts.

#include "rules/password.h"
#include "storage/pg_store.h"
#include "support/test_store.h"

#include <QTest>

#include <semaphore>
#include <thread>

using namespace Qt::StringLiterals;
using namespace zc;
using namespace zc::test;

namespace {

// A store that stops, on its way, once it has written the count of
// accounts: inside the transaction of an addition, which then holds the
// number it took until the test lets it go on.
class PausingBackend final : public StoreBackend {
public:
    explicit PausingBackend(StoreBackend& inner)
        : inner_(inner) {}
    std::binary_semaphore paused{0};
    std::binary_semaphore resume{0};

    std::optional<QByteArray> read(const QString& k, const QString& n) override {
        return inner_.read(k, n);
    }
    bool write(const QString& k, const QString& n, const QByteArray& d) override {
        const bool ok = inner_.write(k, n, d);
        if (n == val::Number) {
            paused.release();
            resume.acquire();
        }
        return ok;
    }
    QList<Stored> readKey(const QString& k) override { return inner_.readKey(k); }
    QList<Stored> readBelow(const QString& k, const QStringList& n) override {
        return inner_.readBelow(k, n);
    }
    bool makeKey(const QString& k) override { return inner_.makeKey(k); }
    bool keyExists(const QString& k) override { return inner_.keyExists(k); }
    qint64 highestSubkey(const QString& k) override { return inner_.highestSubkey(k); }
    bool begin() override { return inner_.begin(); }
    bool commit() override { return inner_.commit(); }
    void rollback() override { inner_.rollback(); }
    QString location() const override { return inner_.location(); }
    Leases& leases() override { return inner_.leases(); }
    Versions& versions() override { return inner_.versions(); }

private:
    StoreBackend& inner_;
};

// A second administrator of the store that fx works on, at its own seat,
// over its own connection.
struct Other {
    Other(FakeApp& fx, const QString& seat, StoreBackend* through = nullptr)
        : backend(open(fx))
        , store(through ? *through : *backend) {
        app.services.store = &store;
        app.services.clock = &fx.clock;
        app.seat = seat;
    }
    static std::unique_ptr<StoreBackend> open(FakeApp& fx) {
        if (fx.temp.kind == Backend::Postgres)
            return std::move(PgStoreBackend::open(fx.temp.path, fx.temp.dir.path()).store);
        return std::move(SqliteStoreBackend::open(fx.temp.path).store);
    }
    std::unique_ptr<StoreBackend> backend;
    SettingsStore store;
    AppState app;
    AccountEngine admin{app};
};

AccountRecord record_of(const QString& logid) {
    AccountRecord r;
    r.real_name = logid.toUpper();
    r.logid = logid;
    r.rights = u"0"_s;
    r.timelimit = u"30"_s;
    r.timeleft = u"30"_s;
    r.used = u"0"_s;
    return r;
}

} // namespace

class TestConcurrentChanges : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void an_edit_made_from_an_older_read_is_refused_data();
    void an_edit_made_from_an_older_read_is_refused();
    void two_additions_at_once_keep_both_accounts();
};

void TestConcurrentChanges::an_edit_made_from_an_older_read_is_refused_data() {
    QTest::addColumn<bool>("postgres");
    QTest::addColumn<bool>("deletion"); // the refused change: a deletion, else a save
    QTest::newRow("a store file: a save") << false << false;
    QTest::newRow("a store file: a deletion") << false << true;
    QTest::newRow("a server: a save") << true << false;
    QTest::newRow("a server: a deletion") << true << true;
}

void TestConcurrentChanges::an_edit_made_from_an_older_read_is_refused() {
    QFETCH(bool, postgres);
    QFETCH(bool, deletion);
    if (postgres && test_pg_host().isEmpty())
        QSKIP("no PostgreSQL server for the tests");
    FakeApp fx(postgres ? Backend::Postgres : Backend::Sqlite);
    fx.app.seat = u"room/A"_s;
    fx.addAccount({{val::logid, u"ann"_s}});
    fx.addAccount({{val::logid, u"bob"_s}});
    fx.addAccount({{val::logid, u"cy"_s}});
    Other b(fx, u"room/B"_s);

    // A opens account 1, B saves it, A saves or deletes what it opened.
    const Reply<AccountValues> opened = fx.admin.account(1);
    QVERIFY(opened);
    const Reply<AccountValues> theirs = b.admin.account(1);
    QVERIFY(theirs);
    QVERIFY(b.admin.save(new_change_id(), 1, theirs->version, record_of(u"annie"_s)));
    const Reply<bool> refused =
        deletion ? fx.admin.remove(new_change_id(), 1, opened->version).failure<bool>()
                 : fx.admin.save(new_change_id(), 1, opened->version, record_of(u"ann2"_s))
                       .failure<bool>();
    QVERIFY(refused.stale);
    QCOMPARE(refused.error, u"The account was changed at room/B since you opened it"_s);
    QCOMPARE(fx.value(1, val::logid), u"annie"_s);
    QCOMPARE(fx.global(val::Number), u"3"_s);

    // A deletion moves the accounts above: what was read of them before is
    // refused too, and B's own deletion goes through.
    const Reply<AccountValues> third = fx.admin.account(3);
    QVERIFY(third);
    const Reply<AccountValues> first = b.admin.account(1);
    QVERIFY(b.admin.remove(new_change_id(), 1, first->version));
    QCOMPARE(fx.value(2, val::logid), u"cy"_s);
    const Reply<qint64> late = fx.admin.save(new_change_id(), 2, third->version, record_of(u"x"_s));
    QVERIFY(late.stale);
    QCOMPARE(fx.value(2, val::logid), u"cy"_s);
}

void TestConcurrentChanges::two_additions_at_once_keep_both_accounts() {
    if (test_pg_host().isEmpty())
        QSKIP("no PostgreSQL server for the tests");
    FakeApp fx(Backend::Postgres);
    fx.addAccount({{val::logid, u"ann"_s}});
    hash_password(u"warm"_s); // the cryptography is loaded before the threads
    std::unique_ptr<StoreBackend> connection = Other::open(fx);
    PausingBackend pausing(*connection);
    Other a(fx, u"room/A"_s, &pausing);
    Other b(fx, u"room/B"_s);

    // A takes its number and stops inside its transaction; B adds
    // meanwhile, and waits for A.
    Reply<Added> added_a, added_b;
    std::thread ta([&] { added_a = a.admin.add(new_change_id(), record_of(u"dee"_s), u"pw"_s); });
    QVERIFY(pausing.paused.try_acquire_for(std::chrono::seconds(30)));
    std::thread tb([&] { added_b = b.admin.add(new_change_id(), record_of(u"eve"_s), u"pw"_s); });
    PgConnection watch(fx.temp.database->name());
    const auto waiting = [&] {
        return watch.exec("SELECT count(*) FROM pg_stat_activity"
                          " WHERE datname = $1 AND wait_event_type = 'Lock'",
                          {fx.temp.database->name().toUtf8()})[0][0] == "1";
    };
    QTRY_VERIFY_WITH_TIMEOUT(waiting(), 30000);
    pausing.resume.release();
    ta.join();
    tb.join();

    QVERIFY2(added_a, qPrintable(added_a.error));
    QVERIFY2(added_b, qPrintable(added_b.error));
    QCOMPARE(added_a->number, 2);
    QCOMPARE(added_b->number, 3);
    QCOMPARE(fx.global(val::Number), u"3"_s);
    QCOMPARE(fx.value(1, val::logid), u"ann"_s);
    QCOMPARE(fx.value(2, val::logid), u"dee"_s);
    QCOMPARE(fx.value(3, val::logid), u"eve"_s);
}

QTEST_GUILESS_MAIN(TestConcurrentChanges)
#include "tst_concurrent_changes.moc"
