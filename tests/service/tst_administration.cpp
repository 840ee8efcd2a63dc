// One behaviour table for the administration, run against both of its
// implementations: the engine on the store in this process, as the
// one-process mode runs it, and the service's client over a private system
// bus, where zorbel-controld runs the same engine on the same store file.
// Each case starts from the same three accounts.

#include "remote/remote_administration.h"
#include "rules/password.h"
#include "rules/periods.h"
#include "service_fixture.h"
#include "system/seat.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <sqlite3.h>

using namespace Qt::StringLiterals;
using namespace zc;
using namespace zc::test;

namespace {

QString cleaned_at(const AccountTable& table, qint64 n, const QString& column) {
    return table.at(n, table.columns.indexOf(column)).cleaned();
}

} // namespace

class tst_administration : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void initTestCase_data();
    void init();

    void the_count_and_the_logon_ids_travel_exactly();
    void an_account_travels_without_its_password_record();
    void the_list_of_accounts_travels_exactly();
    void a_new_account_takes_the_next_number_and_is_written_again_as_such();
    void a_save_keeps_the_password_record_the_last_reset_and_the_count();
    void a_deletion_moves_the_accounts_above_down();
    void the_resets_write_their_values();
    void the_password_is_checked_and_made_where_it_is_kept();
    void the_first_run_values_and_the_settings_window_s_apply();
    void a_change_that_cannot_be_made_stores_nothing_data();
    void a_change_that_cannot_be_made_stores_nothing();
    void a_change_s_id_tells_what_became_of_it();
    void a_change_from_an_account_read_before_another_is_refused_data();
    void a_change_from_an_account_read_before_another_is_refused();
    void a_save_that_leaves_the_time_left_keeps_the_one_counted_since();
    void a_session_in_use_is_listed_given_time_told_and_ended();
    void the_live_calls_say_what_they_cannot_do_data();
    void the_live_calls_say_what_they_cannot_do();
    void cleanup();

private:
    // Logs account n on and counts it: in this process, the program's own
    // session at its seat; for the client, a desktop session of the service
    // with client.py as its client. The seat.
    QString log_on(int n);
    Administration& admin();
    // The other implementation: another administrator of the same store.
    Administration& other();
    // The seat that other()'s changes are made at.
    QString otherSeat() const;
    bool client() const;
    // Empties the store file, as the other connections see it.
    void empty_store();

    ServiceFixture f_;
    std::unique_ptr<ServiceCalls> calls_;
    std::unique_ptr<RemoteAdministration> remote_;
    QString record2_;
    std::unique_ptr<QProcess> client_;
    QString session_;
    int sessions_ = 0;
};

void tst_administration::initTestCase() {
    f_.data.app.seat = u"room/A"_s;
    // A counted session's minutes stand still while a case looks at them.
    f_.tickMs = 600000;
    QString why;
    if (!f_.start(&why))
        QSKIP(qPrintable(why));
    QVERIFY2(f_.startService(), qPrintable(f_.journal()));
    // This test runs as root, who administers.
    calls_ = make_bus_calls(QDBusConnection::systemBus());
    remote_ = std::make_unique<RemoteAdministration>(*calls_);
}

void tst_administration::initTestCase_data() {
    QTest::addColumn<bool>("client");
    QTest::newRow("in this process") << false;
    QTest::newRow("the service's client") << true;
}

bool tst_administration::client() const {
    QFETCH_GLOBAL(bool, client);
    return client;
}

Administration& tst_administration::admin() {
    return client() ? static_cast<Administration&>(*remote_) : f_.data.admin;
}

Administration& tst_administration::other() {
    return client() ? static_cast<Administration&>(f_.data.admin) : *remote_;
}

QString tst_administration::otherSeat() const {
    // The service names its host's seat0 when its configuration names none.
    return client() ? f_.data.app.seat : seat_name({}, u"seat0"_s);
}

void tst_administration::empty_store() {
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(f_.storePath()).constData(), &db), SQLITE_OK);
    QCOMPARE(sqlite3_exec(db, "DELETE FROM vals; DELETE FROM keys; DELETE FROM versions", nullptr,
                          nullptr, nullptr),
             SQLITE_OK);
    sqlite3_close(db);
}

void tst_administration::init() {
    empty_store();
    f_.addAccount({{val::logid, u"ann"_s}, {val::Real_name, u"Ann"_s}, {val::timelimit, u"60"_s}});
    // A logon id of a leading zero stays as it is; a value never written
    // stays missing.
    f_.addAccount({{val::logid, u"05"_s}, {val::Real_name, u"Bob"_s}, {val::Notes, u"  two  "_s}});
    const int third = f_.addAccount({{val::logid, u"cy"_s}, {val::Real_name, u"Cy"_s}});
    f_.data.store().put(key::user(third), val::dmessage, QString(kFieldSize, u'x'));
    record2_ = f_.value(2, val::password);
}

void tst_administration::the_count_and_the_logon_ids_travel_exactly() {
    Administration& a = admin();
    QCOMPARE(a.count().value, std::optional<qint64>(3));
    const Reply<QList<StoredText>> ids = a.logonIds();
    QVERIFY2(ids, qPrintable(ids.error));
    QCOMPARE(*ids, (QList<StoredText>{{u"ann"_s, false}, {u"05"_s, false}, {u"cy"_s, false}}));
    // A logon id that was never written reads as missing, as the store's
    // own readers take it.
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(f_.storePath()).constData(), &db);
    sqlite3_exec(db, "DELETE FROM vals WHERE name = 'logid' AND path LIKE '%\\3'", nullptr, nullptr,
                 nullptr);
    sqlite3_close(db);
    const Reply<QList<StoredText>> after = a.logonIds();
    QVERIFY(after);
    QVERIFY(after->at(2).missing);
    QCOMPARE(after->at(2).cleaned(), QString(kFieldSize, u' '));
    QVERIFY(!a.location().isEmpty());
}

void tst_administration::an_account_travels_without_its_password_record() {
    const Reply<AccountValues> read = admin().account(2);
    QVERIFY2(read, qPrintable(read.error));
    QCOMPARE(read->count, 3);
    QVERIFY(read->password);
    QVERIFY(!read->values.contains(val::password));
    QCOMPARE(cleaned(read->values, val::logid), u"05"_s);
    // Not trimmed: as stored, without the field's padding.
    QCOMPARE(read->values.value(val::Notes), (StoredText{u"  two  "_s, false}));
    for (const QString& name : user_values())
        if (name != val::password)
            QCOMPARE(cleaned(read->values, name), f_.value(2, name));
    // A value of a full field reads as the store's readers read it.
    const Reply<AccountValues> third = admin().account(3);
    QVERIFY(third);
    QCOMPARE(cleaned(third->values, val::dmessage), QString(kFieldSize, u'x'));
}

void tst_administration::the_list_of_accounts_travels_exactly() {
    const QStringList columns{val::logid, val::Notes, val::timelimit, val::dmessage};
    const Reply<AccountTable> table = admin().accounts(columns);
    QVERIFY2(table, qPrintable(table.error));
    QCOMPARE(table->count, 3);
    QCOMPARE(table->columns, columns);
    for (int n = 1; n <= 3; ++n)
        for (const QString& column : columns)
            QCOMPARE(cleaned_at(*table, n, column), f_.value(n, column));
    QCOMPARE(table->at(2, 1), (StoredText{u"  two  "_s, false}));
    // Never the password records.
    const Reply<AccountTable> records = admin().accounts({val::logid, u"PASSWORD"_s});
    QVERIFY(!records);
    QVERIFY2(records.error.contains(u"\"PASSWORD\" is none of the values"_s),
             qPrintable(records.error));
}

void tst_administration::a_new_account_takes_the_next_number_and_is_written_again_as_such() {
    AccountRecord record;
    record.real_name = u"Dee"_s;
    record.logid = u"dee"_s;
    record.rights = u"0"_s;
    record.timelimit = u"90"_s;
    record.timeleft = u"90"_s;
    record.used = u"1"_s;
    const Reply<Added> added = admin().add(new_change_id(), record, u"Open Sesame"_s);
    QVERIFY2(added, qPrintable(added.error));
    QCOMPARE(added->number, 4);
    QCOMPARE(f_.data.global(val::Number), u"4"_s);
    QCOMPARE(f_.value(4, val::logid), u"dee"_s);
    QCOMPARE(f_.value(4, val::lastres), date_text(QDate::currentDate()));
    // The record is made where the accounts are kept, from the password.
    QVERIFY(verify_password(u"open sesame"_s, f_.value(4, val::password)));
    // The editor's second Apply writes the same account again.
    record.logid = u"deedee"_s;
    const Reply<Added> again = admin().add(new_change_id(), record, u"x"_s, *added);
    QVERIFY2(again, qPrintable(again.error));
    QCOMPARE(again->number, 4);
    QCOMPARE(f_.data.global(val::Number), u"4"_s);
    QCOMPARE(f_.value(4, val::logid), u"deedee"_s);
    // Not once another account came after it.
    f_.addAccount();
    const Reply<Added> late = admin().add(new_change_id(), record, u"x"_s, *again);
    QVERIFY(!late);
    QCOMPARE(f_.data.global(val::Number), u"5"_s);
}

void tst_administration::a_save_keeps_the_password_record_the_last_reset_and_the_count() {
    f_.data.store().put(key::user(2), val::lastres, u"2001-02-03"_s);
    AccountRecord record;
    record.real_name = u"Robert"_s;
    record.logid = u"bob"_s;
    record.notes = u"line one\r\nline two"_s;
    record.timelimit = u"120"_s;
    record.timeleft = u"7"_s;
    record.used = u"2"_s;
    const Reply<qint64> saved = admin().save(new_change_id(), 2, 0, record);
    QVERIFY2(saved, qPrintable(saved.error));
    QCOMPARE(f_.value(2, val::Real_name), u"Robert"_s);
    QCOMPARE(f_.value(2, val::Notes), u"line one\r\nline two"_s);
    QCOMPARE(f_.value(2, val::timeleft), u"7"_s);
    QCOMPARE(f_.value(2, val::winid), QString());
    QCOMPARE(f_.value(2, val::password), record2_);
    QCOMPARE(f_.value(2, val::lastres), u"2001-02-03"_s);
    QCOMPARE(f_.data.global(val::Number), u"3"_s);
}

void tst_administration::a_deletion_moves_the_accounts_above_down() {
    const QString cyRecord = f_.value(3, val::password);
    f_.data.store().put(key::user(3), val::lastres, u"2002-03-04"_s);
    const Reply<Deleted> deleted = admin().remove(new_change_id(), 2, 0);
    QVERIFY2(deleted, qPrintable(deleted.error));
    QCOMPARE(deleted->count, 2);
    QVERIFY(deleted->leftover.isEmpty());
    QCOMPARE(f_.data.global(val::Number), u"2"_s);
    QCOMPARE(f_.value(1, val::logid), u"ann"_s);
    QCOMPARE(f_.value(2, val::logid), u"cy"_s);
    QCOMPARE(f_.value(2, val::password), cyRecord);
    QCOMPARE(f_.value(2, val::lastres), u"2002-03-04"_s);
    // The key above keeps only its period and last reset.
    QCOMPARE(f_.value(3, val::logid), QString());
    QCOMPARE(f_.value(3, val::lastres), u"2002-03-04"_s);
    // A number that names no account deletes nothing.
    QVERIFY(!admin().remove(new_change_id(), 3, 1));
    QCOMPARE(f_.data.global(val::Number), u"2"_s);
}

void tst_administration::the_resets_write_their_values() {
    f_.data.store().put(key::user(1), val::lastres, u"2001-01-01"_s);
    f_.data.store().put(key::user(1), val::timeleft, u"-1"_s);
    const Reply<qint64> date = admin().resetDate(new_change_id(), 1, 0);
    QVERIFY2(date, qPrintable(date.error));
    QCOMPARE(f_.value(1, val::lastres), date_text(QDate::currentDate()));
    QVERIFY(admin().resetTime(new_change_id(), 1, *date, 60));
    QCOMPARE(f_.value(1, val::timeleft), u"60"_s);
}

void tst_administration::the_password_is_checked_and_made_where_it_is_kept() {
    Administration& a = admin();
    QCOMPARE(a.verifyPassword(2, u"SECRET"_s).value, std::optional<bool>(true));
    QCOMPARE(a.verifyPassword(2, u"guess"_s).value, std::optional<bool>(false));
    QVERIFY(a.setPassword(new_change_id(), 2, u"new one"_s));
    QVERIFY(f_.value(2, val::password) != record2_);
    QCOMPARE(a.verifyPassword(2, u"New One"_s).value, std::optional<bool>(true));
    QCOMPARE(a.verifyPassword(2, u"secret"_s).value, std::optional<bool>(false));
}

void tst_administration::the_first_run_values_and_the_settings_window_s_apply() {
    Administration& a = admin();
    const Reply<StoredValues> never = a.settings();
    QVERIFY2(never, qPrintable(never.error));
    QVERIFY(never->value(val::autorun).missing);
    QCOMPARE(a.writeFirstRunSettings(new_change_id()).value, std::optional<bool>(true));
    for (const NamedText& v : first_run_values())
        QCOMPARE(f_.data.global(v.name), v.value);
    // Once they are there, a first run writes nothing.
    f_.data.setGlobal(val::ttout, u"10"_s);
    QCOMPARE(a.writeFirstRunSettings(new_change_id()).value, std::optional<bool>(false));
    QCOMPARE(f_.data.global(val::ttout), u"10"_s);
    QVERIFY(a.applySettings(new_change_id(), {{val::ttout, u"05"_s}, {val::muser, u"Bye\r\n"_s}}));
    const Reply<StoredValues> read = a.settings();
    QVERIFY(read);
    QCOMPARE(read->value(val::ttout), (StoredText{u"05"_s, false}));
    QCOMPARE(read->value(val::muser), (StoredText{u"Bye\r\n"_s, false}));
    QCOMPARE(read->value(val::lttmessage), (StoredText{QString(), false}));
}

void tst_administration::a_change_that_cannot_be_made_stores_nothing_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("says");
    QTest::newRow("a save of an account that does not exist")
        << u"save 9"_s << u"there is no account 9"_s;
    QTest::newRow("a deletion of account 0") << u"remove 0"_s << u"there is no account 0"_s;
    QTest::newRow("settings the settings window does not apply")
        << u"apply Number"_s << u"\"Number\" is none of the global settings"_s;
    QTest::newRow("a reset of an account whose key does not exist")
        << u"resetTime 9"_s << u"cannot write the value \"timeleft\""_s;
}

void tst_administration::a_change_that_cannot_be_made_stores_nothing() {
    QFETCH(QString, change);
    QFETCH(QString, says);
    QStringList before;
    for (int n = 1; n <= 3; ++n)
        for (const QString& name : user_values())
            before << f_.value(n, name);
    before << f_.data.global(val::Number);
    Administration& a = admin();
    const QStringList words = change.split(u' ');
    const qint64 n = words.value(1).toLongLong();
    QString error;
    if (words[0] == u"save") {
        error = a.save(new_change_id(), n, 0, AccountRecord{}).error;
    } else if (words[0] == u"remove") {
        error = a.remove(new_change_id(), n, 0).error;
    } else if (words[0] == u"apply") {
        error = a.applySettings(new_change_id(), {{words[1], u"7"_s}}).error;
    } else {
        const Reply<qint64> r = a.resetTime(new_change_id(), n, 0, 30);
        QCOMPARE(r.number, error_number::StoreWrite);
        error = r.error;
    }
    QVERIFY2(error.contains(says), qPrintable(error));
    QStringList after;
    for (int i = 1; i <= 3; ++i)
        for (const QString& name : user_values())
            after << f_.value(i, name);
    after << f_.data.global(val::Number);
    QCOMPARE(after, before);
}

void tst_administration::a_change_s_id_tells_what_became_of_it() {
    Administration& a = admin();
    const ChangeId added = new_change_id();
    AccountRecord record;
    record.logid = u"dee"_s;
    record.timeleft = u"0"_s;
    const Reply<Added> made = a.add(added, record, u"x"_s);
    QVERIFY2(made, qPrintable(made.error));
    QCOMPARE(made->number, 4);
    const Reply<ChangeOutcome> kept = a.changeKept(added);
    QVERIFY2(kept, qPrintable(kept.error));
    QCOMPARE(kept->kept, Kept::Yes);
    QCOMPARE(change_value<Added>(kept->result).number, 4);
    QCOMPARE(change_value<Added>(kept->result).version, made->version);
    const ChangeId refused = new_change_id();
    QVERIFY(!a.save(refused, 9, 0, record));
    QCOMPARE(a.changeKept(refused)->kept, Kept::No);
    QCOMPARE(a.changeKept(new_change_id())->kept, Kept::No);
}

void tst_administration::a_change_from_an_account_read_before_another_is_refused_data() {
    QTest::addColumn<QString>("change");
    QTest::newRow("a save") << u"save"_s;
    QTest::newRow("a deletion") << u"remove"_s;
    QTest::newRow("a reset of the date") << u"resetDate"_s;
    QTest::newRow("a reset of the time") << u"resetTime"_s;
}

void tst_administration::a_change_from_an_account_read_before_another_is_refused() {
    QFETCH(QString, change);
    const Reply<AccountValues> opened = admin().account(2);
    QVERIFY2(opened, qPrintable(opened.error));
    // Another administrator saves the account meanwhile.
    AccountRecord theirs;
    theirs.real_name = u"Robert"_s;
    theirs.logid = u"05"_s;
    theirs.timelimit = u"60"_s;
    const Reply<qint64> saved = other().save(new_change_id(), 2, opened->version, theirs);
    QVERIFY2(saved, qPrintable(saved.error));
    QVERIFY(*saved > opened->version);
    QStringList before;
    for (int n = 1; n <= 3; ++n)
        for (const QString& name : user_values())
            before << f_.value(n, name);

    AccountRecord mine;
    mine.real_name = u"Bobby"_s;
    mine.logid = u"05"_s;
    mine.timelimit = u"60"_s;
    mine.timeleft = u"5"_s;
    const ChangeId id = new_change_id();
    Reply<bool> r;
    if (change == u"save")
        r = admin().save(id, 2, opened->version, mine).failure<bool>();
    else if (change == u"remove")
        r = admin().remove(id, 2, opened->version).failure<bool>();
    else if (change == u"resetDate")
        r = admin().resetDate(id, 2, opened->version).failure<bool>();
    else
        r = admin().resetTime(id, 2, opened->version, 60).failure<bool>();
    QVERIFY(r.stale);
    QCOMPARE(r.error, u"The account was changed at %1 since you opened it"_s.arg(otherSeat()));
    QStringList after;
    for (int n = 1; n <= 3; ++n)
        for (const QString& name : user_values())
            after << f_.value(n, name);
    QCOMPARE(after, before);
    QCOMPARE(f_.data.global(val::Number), u"3"_s);
    QCOMPARE(admin().changeKept(id)->kept, Kept::No);

    // Read again, the change goes through.
    const Reply<AccountValues> again = admin().account(2);
    QVERIFY(again);
    QCOMPARE(again->version, *saved);
    QCOMPARE(cleaned(again->values, val::Real_name), u"Robert"_s);
    QVERIFY(admin().save(new_change_id(), 2, again->version, mine));
    QCOMPARE(f_.value(2, val::Real_name), u"Bobby"_s);
}

void tst_administration::a_save_that_leaves_the_time_left_keeps_the_one_counted_since() {
    const Reply<AccountValues> opened = admin().account(1);
    QVERIFY(opened);
    // The seat that counts the account writes its time left meanwhile,
    // which changes no version.
    f_.data.store().put(key::user(1), val::timeleft, u"12"_s);
    AccountRecord record;
    record.real_name = u"Ann Lee"_s;
    record.logid = u"ann"_s;
    record.timelimit = u"60"_s;
    const Reply<qint64> saved = admin().save(new_change_id(), 1, opened->version, record);
    QVERIFY2(saved, qPrintable(saved.error));
    QCOMPARE(f_.value(1, val::Real_name), u"Ann Lee"_s);
    QCOMPARE(f_.value(1, val::timeleft), u"12"_s);
    // One that gives a time left writes it.
    record.timeleft = u"30"_s;
    QVERIFY(admin().save(new_change_id(), 1, *saved, record));
    QCOMPARE(f_.value(1, val::timeleft), u"30"_s);
}

QString tst_administration::log_on(int n) {
    if (!client()) {
        const Reply<LogonAnswer> answer = f_.data.authority.logOn(n, u"secret"_s);
        if (!answer || answer->result != LogonResult::LoggedOn)
            return {};
        f_.data.authority.startCounting();
        return f_.data.app.seat;
    }
    session_ = u"live%1"_s.arg(++sessions_);
    const QString seat = u"seat%1"_s.arg(sessions_ + 10);
    f_.addSession(session_, 1000, u"tester"_s, seat);
    client_ = f_.client({u"--logon"_s, QString::number(n), u"secret"_s}, session_);
    QElapsedTimer waited;
    waited.start();
    while (!output(*client_).contains(u"logon 0"_s) && waited.elapsed() < 20000)
        QTest::qWait(20);
    return output(*client_).contains(u"logon 0"_s) ? seat : QString();
}

void tst_administration::cleanup() {
    f_.data.authority.endCount();
    if (client_) {
        kill_and_wait(*client_);
        client_.reset();
        f_.removeSession(session_);
    }
}

void tst_administration::a_session_in_use_is_listed_given_time_told_and_ended() {
    Administration& a = admin();
    QVERIFY(a.watchSessions());
    QSignalSpy told(&a.sessionWatch(), &SessionWatch::changed);
    const QString seat = log_on(1);
    QVERIFY2(!seat.isEmpty(), client_ ? qPrintable(output(*client_)) : "the logon was refused");
    const SessionInUse ann{1, u"ann"_s, seat, true, 30};
    const Reply<QList<SessionInUse>> listed = a.liveSessions();
    QVERIFY2(listed, qPrintable(listed.error));
    QCOMPARE(*listed, QList<SessionInUse>{ann});

    // More time, and less: the stored figure and the session's at once.
    const auto told_last = [&] { return told.last().first().value<SessionInUse>(); };
    for (const auto& [minutes, left] : {std::pair{15, 45}, std::pair{-40, 5}}) {
        told.clear();
        const Reply<Granted> granted = a.addTime(1, minutes);
        QVERIFY2(granted, qPrintable(granted.error));
        QCOMPARE(granted->timeLeft, left);
        QCOMPARE(granted->seat, seat);
        QCOMPARE(f_.value(1, val::timeleft), QString::number(left));
        QTRY_VERIFY(!told.isEmpty());
        QCOMPARE(told_last(), (SessionInUse{1, u"ann"_s, seat, true, left}));
        QCOMPARE(a.liveSessions()->value(0).minutesLeft, left);
    }

    // A message, to the seat of the account.
    QSignalSpy shown(&f_.data.authority, &SessionAuthority::message);
    const Reply<QString> sent = a.sendMessage(1, u"Time to pack up"_s);
    QVERIFY2(sent, qPrintable(sent.error));
    QCOMPARE(*sent, seat);
    if (client())
        QTRY_VERIFY2(output(*client_).contains(u"Message \"Time to pack up\""_s),
                     qPrintable(output(*client_)));
    else
        QCOMPARE(shown.value(0).value(0).toString(), u"Time to pack up"_s);

    // The end: the seat's time-out, told, the account's time left kept.
    told.clear();
    const Reply<QString> ended = a.endSession(1);
    QVERIFY2(ended, qPrintable(ended.error));
    QCOMPARE(*ended, seat);
    QTRY_VERIFY(!told.isEmpty());
    QCOMPARE(told_last(), (SessionInUse{1, u"ann"_s, {}, false, 0}));
    QCOMPARE(a.liveSessions()->size(), 0);
    QCOMPARE(f_.value(1, val::timeleft), u"5"_s);
}

void tst_administration::the_live_calls_say_what_they_cannot_do_data() {
    QTest::addColumn<QString>("call");
    QTest::addColumn<int>("account");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("error"); // empty: done
    QTest::addColumn<QString>("timeleft");
    QTest::newRow("more time for an account in use nowhere: stored, counted nowhere")
        << u"grant"_s << 2 << u"7"_s << QString() << u"37"_s;
    QTest::newRow("more time for an account of unlimited time")
        << u"grant"_s << 3 << u"7"_s << u"the account has unlimited time"_s << u"0"_s;
    QTest::newRow("more time for no account")
        << u"grant"_s << 9 << u"7"_s << u"there is no account 9"_s << QString();
    QTest::newRow("the end of an account logged on nowhere")
        << u"end"_s << 2 << QString() << u"account 2 (05) is logged on at no seat"_s << u"30"_s;
    QTest::newRow("a message to an account logged on nowhere")
        << u"message"_s << 2 << u"hello"_s << u"account 2 (05) is logged on at no seat"_s
        << u"30"_s;
    QTest::newRow("a message of control characters")
        << u"message"_s << 1 << u"bell \a"_s
        << u"the message holds the character U+0007, which cannot be shown"_s << u"30"_s;
    QTest::newRow("a message of 10,000 characters")
        << u"message"_s << 1 << QString(10000, u'x')
        << u"the message has 10000 characters; it may have at most 500"_s << u"30"_s;
}

void tst_administration::the_live_calls_say_what_they_cannot_do() {
    QFETCH(QString, call);
    QFETCH(int, account);
    QFETCH(QString, argument);
    QFETCH(QString, error);
    QFETCH(QString, timeleft);
    f_.data.store().put(key::user(3), val::timeleft, u"0"_s);
    QVERIFY(!log_on(1).isEmpty());
    Administration& a = admin();
    Reply<QString> r;
    if (call == u"grant") {
        const Reply<Granted> granted = a.addTime(account, argument.toLongLong());
        r = granted.failure<QString>();
        if (granted) {
            QCOMPARE(granted->seat, QString());
            r.value = QString::number(granted->timeLeft);
        }
    } else if (call == u"end") {
        r = a.endSession(account);
    } else {
        r = a.sendMessage(account, argument);
    }
    if (error.isEmpty())
        QVERIFY2(r, qPrintable(r.error));
    else
        QVERIFY2(!r && r.error.startsWith(error), qPrintable(r.error));
    if (!timeleft.isEmpty())
        QCOMPARE(f_.value(account, val::timeleft), timeleft);
    // The session logged on stays as it was.
    QCOMPARE(a.liveSessions()->value(0).account, 1);
}

QTEST_GUILESS_MAIN(tst_administration)
#include "tst_administration.moc"
