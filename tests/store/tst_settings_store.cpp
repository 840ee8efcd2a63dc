// The field rules of the settings store, checked on a real store file: what a
// write leaves in the tables (looked at through a second SQLite connection,
// as an administrator's sqlite3 would see it) and what a read gives back.

#include "store/settings_store.h"
#include "store/store_values.h"
#include "support/test_store.h"

#include <QTest>

#include <sqlite3.h>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;
using zc::HKEY_LOCAL_MACHINE;
using zc::kFieldSize;

namespace {

// The tables hold paths with the root's name in front, while the store's own calls take the path
// without it. Whatever goes to the tables or straight to the backend needs this prefix.
const QString kRoot = u"HKEY_LOCAL_MACHINE\\"_s;

// A second connection to the store, as another program would have: to the
// file through SQLite, or to the database through libpq.
class Peek {
public:
    // Just the PostgreSQL kind fills pg_; the other kinds, the service's included, are looked at
    // through the SQLite file at temp.path. The file is opened without the create flag, so a
    // missing file stops the run instead of giving a new, empty database that would look like a
    // store without values.
    explicit Peek(const zc::test::TempStore& temp) {
        if (temp.kind == zc::test::Backend::Postgres) {
            pg_ = std::make_unique<zc::test::PgConnection>(temp.database->name());
            return;
        }
        if (sqlite3_open_v2(QFile::encodeName(temp.path).constData(), &db_, SQLITE_OPEN_READWRITE,
                            nullptr) != SQLITE_OK)
            qFatal("cannot open %s", qPrintable(temp.path));
        // The store under test has its own connection to this file. Should that one hold a lock,
        // SQLite retries for up to two seconds before it gives up.
        sqlite3_busy_timeout(db_, 2000);
    }
    // Closing a null handle does nothing, so this also serves a PostgreSQL peek. A statement that
    // was not finalized would keep the connection open, which is why each method below finalizes
    // what it prepared.
    ~Peek() { sqlite3_close(db_); }
    // A copy would share the raw handle, and the two destructors would close it twice.
    Peek(const Peek&) = delete;
    Peek& operator=(const Peek&) = delete;

    // The defaults stand for a value that is not there. A test has to look at found to tell a
    // missing value from one with empty data.
    struct Row {
        bool found = false;
        int type = 0;
        QString storage; // "blob", "text", ...
        QByteArray data;
    };
    // Takes the full path, root included, and gives one row in the same shape from either
    // database, so that the tests need no branches of their own.
    Row value(const QString& path, const QString& name) {
        Row row;
        if (pg_) {
            // The CASE answers with SQLite's word "blob" for bytea, so one expectation fits both
            // databases. The data travels as hex digits, which keeps its NULs and high bytes
            // intact on the way through a text result.
            const auto rows = pg_->exec(
                "SELECT type, CASE WHEN pg_typeof(data) = 'bytea'::regtype THEN 'blob' END,"
                " encode(data, 'hex') FROM vals WHERE path = $1 AND name = $2",
                {path.toUtf8(), name.toUtf8()});
            if (!rows.isEmpty()) {
                row = {true, rows[0][0].toInt(), QString::fromUtf8(rows[0][1]),
                       QByteArray::fromHex(rows[0][2])};
            }
            return row;
        }
        // typeof reports how SQLite really stored the data, which the type column does not tell:
        // that one is just a number written beside it.
        sqlite3_stmt* s = prepare("SELECT type, typeof(data), data FROM vals"
                                  " WHERE path = ?1 AND name = ?2");
        bind(s, 1, path);
        bind(s, 2, name);
        if (sqlite3_step(s) == SQLITE_ROW) {
            row.found = true;
            row.type = sqlite3_column_int(s, 0);
            row.storage =
                QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 1)));
            // SQLite gives a null pointer for a blob of no length, hence the "" in its place. The
            // pointer is fetched before the byte count, the order SQLite asks for, since fetching
            // can convert the value and change its length.
            const auto* bytes = static_cast<const char*>(sqlite3_column_blob(s, 2));
            row.data = QByteArray(bytes ? bytes : "", sqlite3_column_bytes(s, 2));
        }
        // The column pointers die with the statement, so the text and the bytes have been copied
        // into row by now.
        sqlite3_finalize(s);
        return row;
    }
    // Gives the first column of each result row as text. The statement is run as it stands, so it
    // must not contain parameters.
    QStringList column(const char* sql) {
        QStringList out;
        if (pg_) {
            for (const auto& row : pg_->exec(sql))
                out << QString::fromUtf8(row[0]);
            return out;
        }
        sqlite3_stmt* s = prepare(sql);
        while (sqlite3_step(s) == SQLITE_ROW)
            out << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
        sqlite3_finalize(s);
        return out;
    }
    // Collation "C" compares bytes, so the server's locale cannot change the order. The tests
    // compare this list with lists written out in order, and with one another.
    QStringList keys() {
        return column(pg_ ? "SELECT path FROM keys ORDER BY path COLLATE \"C\""
                          : "SELECT path FROM keys ORDER BY path");
    }
    // A count without grouping gives one row even for an empty table, so 0 here means no values
    // under any key.
    int valueCount() { return int(column("SELECT count(*) FROM vals").value(0).toInt()); }

    // Stores a value the way another program might: any type, any length,
    // as BLOB or as TEXT (a PostgreSQL store's data is always bytea).
    void store(const QString& path, const QString& name, int type, const QByteArray& data,
               bool asText) {
        // Deleting first leaves one row for the path and name, whatever was there before. The data
        // goes over as hex and is decoded by the server, so a NUL in it does not end the
        // parameter.
        if (pg_) {
            pg_->exec("DELETE FROM vals WHERE path = $1 AND name = $2",
                      {path.toUtf8(), name.toUtf8()});
            pg_->exec("INSERT INTO vals (path, name, type, data)"
                      " VALUES ($1, $2, $3::integer, decode($4, 'hex'))",
                      {path.toUtf8(), name.toUtf8(), QByteArray::number(type), data.toHex()});
            return;
        }
        // Where the table's uniqueness rule finds a row already there, SQLite removes it and
        // inserts the new one, so type and storage are replaced along with the data.
        sqlite3_stmt* s = prepare("INSERT OR REPLACE INTO vals (path, name, type, data)"
                                  " VALUES (?1, ?2, ?3, ?4)");
        bind(s, 1, path);
        bind(s, 2, name);
        sqlite3_bind_int(s, 3, type);
        // The choice of bind call decides the storage class, because SQLite keeps it with each
        // value. An empty QByteArray still has a non-null constData(), so it is stored as an empty
        // blob and not as SQL NULL.
        if (asText)
            sqlite3_bind_text(s, 4, data.constData(), int(data.size()), SQLITE_TRANSIENT);
        else
            sqlite3_bind_blob(s, 4, data.constData(), int(data.size()), SQLITE_TRANSIENT);
        // An insert returns no rows, so a finished statement is the one good result. A failure
        // here ends the run: the test would otherwise go on with a store that lacks its starting
        // data.
        if (sqlite3_step(s) != SQLITE_DONE)
            qFatal("insert failed: %s", sqlite3_errmsg(db_));
        sqlite3_finalize(s);
    }

private:
    // The caller owns the statement and must finalize it. An error in the SQL ends the program, so
    // callers need not test for null.
    sqlite3_stmt* prepare(const char* sql) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db_, sql, -1, &s, nullptr) != SQLITE_OK)
            qFatal("cannot prepare %s: %s", sql, sqlite3_errmsg(db_));
        return s;
    }
    // The UTF-8 copy is gone when this function returns, so SQLite is told to take its own copy
    // (SQLITE_TRANSIENT). Parameters count from 1.
    static void bind(sqlite3_stmt* s, int i, const QString& text) {
        const QByteArray utf8 = text.toUtf8();
        sqlite3_bind_text(s, i, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }
    // Stays null for a PostgreSQL store.
    sqlite3* db_ = nullptr;
    // Set for a PostgreSQL store and null otherwise; the methods choose their database by testing
    // it.
    std::unique_ptr<zc::test::PgConnection> pg_;
};

// The backend the current row of the global table names.
zc::test::Backend backend() {
    // The table carries the enum as an int, so it is cast back below. The fetch needs a current
    // global row, so this can be called from init() and the tests but not from a function that
    // builds a table.
    QFETCH_GLOBAL(int, backend);
    return zc::test::Backend(backend);
}

// Builds the bytes a written text should leave: cut to the field's length, then filled up with
// NULs. field("abc") is 3 letters and 97 NULs. A plain literal argument ends at its first NUL, so
// bytes with a NUL inside are spelt with an explicit length elsewhere.
QByteArray field(const QByteArray& start) {
    QByteArray out = start.left(kFieldSize);
    out.append(kFieldSize - out.size(), '\0');
    return out;
}

// What a read gives when there is no value: a full field of spaces with no NUL in it, so strip_nul
// leaves its length as it is.
QString spaces() {
    return QString(kFieldSize, u' ');
}

} // namespace

class TestSettingsStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase_data();
    void init();
    void reads_never_written_values_as_spaces_data();
    void reads_never_written_values_as_spaces();
    void write_under_a_missing_key_stores_nothing();
    void writes_the_fixed_field_data();
    void writes_the_fixed_field();
    void a_write_replaces_a_value_of_another_type();
    void value_names_ignore_case_data();
    void value_names_ignore_case();
    void key_paths_name_the_same_key_data();
    void key_paths_name_the_same_key();
    void making_a_key_creates_every_level();
    void reads_what_another_program_stored_data();
    void reads_what_another_program_stored();
    void bulk_reads_give_what_single_reads_give_data();
    void bulk_reads_give_what_single_reads_give();
    void strip_nul_data();
    void strip_nul();
    void transactions_data();
    void transactions();
    void writes_are_unseen_until_the_outermost_commit();
    void a_value_written_again_in_a_transaction_data();
    void a_value_written_again_in_a_transaction();
    void many_values_written_again_in_a_transaction();
    void writing_several_values_data();
    void writing_several_values();
};

// Every case runs on each backend: the store file and the database on a
// server keep the same contract.
void TestSettingsStore::initTestCase_data() {
    QTest::addColumn<int>("backend");
    QTest::newRow("SQLite") << int(zc::test::Backend::Sqlite);
    QTest::newRow("PostgreSQL") << int(zc::test::Backend::Postgres);
}

// Runs before each test row. A skip here keeps the test body from running, so without a server the
// PostgreSQL rows are reported as skipped while the other backends are still checked.
void TestSettingsStore::init() {
    if (backend() == zc::test::Backend::Postgres && zc::test::test_pg_host().isEmpty())
        QSKIP("no PostgreSQL server for the tests (tests/support/pg-server.sh)");
}

// makeKey is about the product key, not about keyPath: in the last row the product key exists and
// the account key below it does not.
void TestSettingsStore::reads_never_written_values_as_spaces_data() {
    QTest::addColumn<bool>("makeKey");
    QTest::addColumn<QString>("keyPath");
    QTest::newRow("a value never written under an existing key") << true << zc::key::ProductKey;
    QTest::newRow("a value under a key that does not exist") << false << zc::key::ProductKey;
    QTest::newRow("a value under an account key that does not exist") << true << zc::key::user(7);
}

void TestSettingsStore::reads_never_written_values_as_spaces() {
    QFETCH(bool, makeKey);
    QFETCH(QString, keyPath);
    zc::test::TempStore temp(backend());
    if (makeKey)
        temp.store->reg_make_key(zc::key::ProductKey, HKEY_LOCAL_MACHINE);
    Peek peek(temp);
    // Taken after the key was made and before the first read, so a difference later on can come
    // from reading alone.
    const QStringList keysBefore = peek.keys();

    // The raw field, its cleaned form and value() must agree on a missing value: 100 spaces hold
    // no NUL, so cleaning removes nothing, and the full length is what marks the value as missing.
    const QString raw = temp.store->reg_get_string(HKEY_LOCAL_MACHINE, keyPath, zc::val::Number);
    QCOMPARE(raw, spaces());
    const QString cleaned = zc::strip_nul(raw);
    QCOMPARE(cleaned.size(), kFieldSize);
    QVERIFY(zc::is_missing(cleaned));
    QCOMPARE(temp.store->value(keyPath, zc::val::Number), spaces());

    // Reading created nothing.
    QCOMPARE(peek.keys(), keysBefore);
    // Making a key stores no value, so the count is 0 in the rows with a key as well.
    QCOMPARE(peek.valueCount(), 0);
}

// A write does not make its key. It has to report failure and leave both tables empty, so callers
// must call reg_make_key first.
void TestSettingsStore::write_under_a_missing_key_stores_nothing() {
    zc::test::TempStore temp(backend());
    QVERIFY(!temp.store->reg_put_string(HKEY_LOCAL_MACHINE, zc::key::user(1), zc::val::logid,
                                        u"fred"_s));
    QCOMPARE(temp.store->value(zc::key::user(1), zc::val::logid), spaces());
    Peek peek(temp);
    QCOMPARE(peek.valueCount(), 0);
    QVERIFY(peek.keys().isEmpty());
}

// stored is the exact content of the field, and cleaned is what strip_nul makes of it when it is
// read back. They differ from the text where it is too long or has letters outside Latin-1.
void TestSettingsStore::writes_the_fixed_field_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QString>("cleaned");

    // Two different halves, so that a field holding the wrong part of a longer text does not
    // compare equal.
    const QString hundred = QString(50, u'x') + QString(50, u'y');
    QTest::newRow("the empty text is 100 NULs and reads back empty")
        << QString() << field({}) << QString();
    QTest::newRow("abc is a, b, c and 97 NULs") << u"abc"_s << field("abc") << u"abc"_s;
    QTest::newRow("exactly 100 characters carry no NUL")
        << hundred << hundred.toLatin1() << hundred;
    QTest::newRow("a longer text is cut to its first 100 characters")
        << hundred + u"zzz"_s << hundred.toLatin1() << hundred;
    QTest::newRow("line breaks are kept")
        << u"Time is\r\nnearly up"_s << field("Time is\r\nnearly up") << u"Time is\r\nnearly up"_s;
    QTest::newRow("Latin-1 letters take one byte each")
        << u"caf\u00e9 \u00ff"_s << field("caf\xe9 \xff") << u"caf\u00e9 \u00ff"_s;
    QTest::newRow("a character outside Latin-1 becomes a question mark")
        << u"5 \u20ac"_s << field("5 ?") << u"5 ?"_s;
    QTest::newRow("a character outside the basic plane becomes one question mark")
        << u"a\U0001F600b"_s << field("a?b") << u"a?b"_s;
    // The text has 101 characters in 102 units. The first 100 characters are the 99 x and the
    // pair, which becomes one question mark; the z is the 101st and goes.
    QTest::newRow("the cut counts characters, not UTF-16 units")
        << QString(99, u'x') + u"\U0001F600z"_s << (QString(99, u'x') + u"?"_s).toLatin1()
        << QString(99, u'x') + u"?"_s;
}

void TestSettingsStore::writes_the_fixed_field() {
    QFETCH(QString, text);
    QFETCH(QByteArray, stored);
    QFETCH(QString, cleaned);
    zc::test::TempStore temp(backend());
    temp.store->reg_make_key(zc::key::ProductKey, HKEY_LOCAL_MACHINE);
    QVERIFY(
        temp.store->reg_put_string(HKEY_LOCAL_MACHINE, zc::key::ProductKey, zc::val::muser, text));

    Peek peek(temp);
    // Looks past the store's reading code, so a mistake made alike in writing and in reading
    // cannot hide.
    const Peek::Row row = peek.value(kRoot + zc::key::ProductKey, zc::val::muser);
    QVERIFY(row.found);
    // The type, the storage and the size are the same for each text in the table, the empty one
    // included.
    QCOMPARE(row.type, 1);
    QCOMPARE(row.storage, u"blob"_s);
    QCOMPARE(row.data.size(), kFieldSize);
    QCOMPARE(row.data, stored);

    const QString raw =
        temp.store->reg_get_string(HKEY_LOCAL_MACHINE, zc::key::ProductKey, zc::val::muser);
    // Raw reads keep the NULs, one character for each stored byte. For "abc" that is 100
    // characters, and strip_nul then cuts at index 3.
    QCOMPARE(raw, QString::fromLatin1(stored));
    QCOMPARE(zc::strip_nul(raw), cleaned);
    // Fewer than 100 characters always keep a NUL and count as present; 100
    // fill the field and read as missing.
    QCOMPARE(zc::is_missing(zc::strip_nul(raw)), cleaned.size() == kFieldSize);
}

void TestSettingsStore::a_write_replaces_a_value_of_another_type() {
    zc::test::TempStore temp(backend());
    temp.store->reg_make_key(zc::key::ProductKey, HKEY_LOCAL_MACHINE);
    Peek peek(temp);
    // The length is given because the data holds NULs: without it the literal would end after its
    // first byte.
    peek.store(kRoot + zc::key::ProductKey, zc::val::item, 4, QByteArray("\x02\0\0\0", 4), false);
    QVERIFY(temp.store->put(zc::key::ProductKey, zc::val::item, u"2"_s));
    // The new write must replace the type and all the data. Four bytes before, the value is now a
    // full field with "2" in front.
    const Peek::Row row = peek.value(kRoot + zc::key::ProductKey, zc::val::item);
    QCOMPARE(row.type, 1);
    QCOMPARE(row.data, field("2"));
}

void TestSettingsStore::value_names_ignore_case_data() {
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("read");
    QTest::newRow("number written, Number read") << u"number"_s << u"Number"_s;
    QTest::newRow("Number written, number read") << u"Number"_s << u"number"_s;
    QTest::newRow("NUMBER written, Number read") << u"NUMBER"_s << u"Number"_s;
}

void TestSettingsStore::value_names_ignore_case() {
    QFETCH(QString, written);
    QFETCH(QString, read);
    zc::test::TempStore temp(backend());
    temp.store->reg_make_key(zc::key::ProductKey, HKEY_LOCAL_MACHINE);
    // The value is first written under the spelling that is read later, then overwritten under the
    // other one. If the two named different values, the first read would still give 3 and there
    // would be two rows.
    temp.store->put(zc::key::ProductKey, read, u"3"_s);
    temp.store->put(zc::key::ProductKey, written, u"2"_s);
    QCOMPARE(temp.store->value(zc::key::ProductKey, read), u"2"_s);
    QCOMPARE(temp.store->value(zc::key::ProductKey, written), u"2"_s);
    QCOMPARE(Peek(temp).valueCount(), 1);
}

void TestSettingsStore::key_paths_name_the_same_key_data() {
    QTest::addColumn<QString>("made");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("read");
    const QString plain = zc::key::ProductKey;
    // The same key path with a backslash at its end, which must not count as one more, nameless
    // level.
    const QString slash = zc::key::ProductKey + u'\\';
    QTest::newRow("written with a trailing backslash, read without") << plain << slash << plain;
    QTest::newRow("written without, read with a trailing backslash") << plain << plain << slash;
    QTest::newRow("made with a trailing backslash") << slash << plain << plain;
    QTest::newRow("key names ignore case") << plain << plain.toLower() << plain.toUpper();
}

void TestSettingsStore::key_paths_name_the_same_key() {
    QFETCH(QString, made);
    QFETCH(QString, written);
    QFETCH(QString, read);
    zc::test::TempStore temp(backend());
    temp.store->reg_make_key(made, HKEY_LOCAL_MACHINE);
    // The write succeeds only if this spelling finds the key made above, as a write under a
    // missing key is refused.
    QVERIFY(temp.store->put(written, zc::val::autorun, u"1"_s));
    QCOMPARE(temp.store->value(read, zc::val::autorun), u"1"_s);
    Peek peek(temp);
    QCOMPARE(peek.valueCount(), 1);
    // The root and the three levels of the product key. A fifth would mean that one of the
    // spellings had made a key of its own.
    QCOMPARE(peek.keys().size(), 4);
}

void TestSettingsStore::making_a_key_creates_every_level() {
    zc::test::TempStore temp(backend());
    temp.store->reg_make_key(zc::key::user(3), HKEY_LOCAL_MACHINE);
    // Each path is the beginning of the next, so the order by bytes that keys() gives is also the
    // order from the root downwards.
    const QStringList levels{
        u"HKEY_LOCAL_MACHINE"_s,
        u"HKEY_LOCAL_MACHINE\\Software"_s,
        u"HKEY_LOCAL_MACHINE\\Software\\Zorbel Inc"_s,
        u"HKEY_LOCAL_MACHINE\\Software\\Zorbel Inc\\Zorbel Control"_s,
        u"HKEY_LOCAL_MACHINE\\Software\\Zorbel Inc\\Zorbel Control\\3"_s,
    };
    Peek peek(temp);
    QCOMPARE(peek.keys(), levels);

    // Values go in at every level, and making an existing key again (in
    // another spelling) adds nothing and keeps its values.
    QVERIFY(temp.store->put(zc::key::ProductKey, zc::val::Number, u"3"_s));
    QVERIFY(temp.store->put(zc::key::user(3), zc::val::logid, u"fred"_s));
    temp.store->reg_make_key(zc::key::user(3) + u'\\', HKEY_LOCAL_MACHINE);
    temp.store->reg_make_key(zc::key::ProductKey.toLower(), HKEY_LOCAL_MACHINE);
    QCOMPARE(peek.keys(), levels);
    QCOMPARE(temp.store->value(zc::key::ProductKey, zc::val::Number), u"3"_s);
    QCOMPARE(temp.store->value(zc::key::user(3), zc::val::logid), u"fred"_s);
}

// raw is the field before strip_nul, and it has 100 characters in each row. What is stored need
// not have that length: a read lays it over a field of spaces.
void TestSettingsStore::reads_what_another_program_stored_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("asText");
    QTest::addColumn<QString>("raw");

    // Three letters cover the first three spaces and 97 remain. With no NUL in it, cleaning would
    // leave this value at full length.
    QTest::newRow("a shorter value lies over the start of the spaces")
        << 1 << QByteArray("abc") << false << u"abc"_s + QString(97, u' ');
    // The stored NULs are copied over the spaces too, so the text ends after "ab" when it is
    // cleaned. The literal keeps both NULs because the _s suffix takes its length from the
    // compiler.
    QTest::newRow("a shorter value with a NUL reads as its text")
        << 1 << QByteArray("ab\0\0", 4) << false << u"ab\0\0"_s + QString(96, u' ');
    QTest::newRow("an empty value leaves the spaces") << 1 << QByteArray() << false << spaces();
    // At 101 bytes the value is not cut, as a write would cut its text, but dropped as a whole.
    QTest::newRow("a value longer than the field reads as missing")
        << 1 << field("abc") + "d" << false << spaces();
    QTest::newRow("a TEXT value of 100 bytes reads like a blob")
        << 1 << field("hello") << true << QString::fromLatin1(field("hello"));
    QTest::newRow("a short TEXT value lies over the spaces")
        << 1 << QByteArray("hello") << true << u"hello"_s + QString(95, u' ');
    QTest::newRow("the type is not examined")
        << 4 << field("xyz") << false << QString::fromLatin1(field("xyz"));
    QTest::newRow("Latin-1 bytes read as their letters")
        << 1 << field("\xe9t\xe9") << false << QString::fromLatin1(field("\xe9t\xe9"));
}

void TestSettingsStore::reads_what_another_program_stored() {
    QFETCH(int, type);
    QFETCH(QByteArray, data);
    QFETCH(bool, asText);
    QFETCH(QString, raw);
    zc::test::TempStore temp(backend());
    temp.store->reg_make_key(zc::key::user(1), HKEY_LOCAL_MACHINE);
    // The temporary Peek closes its connection at the end of this statement, before the store
    // reads.
    Peek(temp).store(kRoot + zc::key::user(1), zc::val::lastres, type, data, asText);
    QCOMPARE(temp.store->reg_get_string(HKEY_LOCAL_MACHINE, zc::key::user(1), zc::val::lastres),
             raw);
}

void TestSettingsStore::bulk_reads_give_what_single_reads_give_data() {
    QTest::addColumn<QString>("keyPath");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("cleaned");
    // The number after this prefix picks one of the values that the test function stores, so a row
    // here and its peek.store line there have to be changed together.
    const QString p = zc::key::ProductKey + u'\\';
    using zc::val::logid;
    QTest::newRow("a short value ends in spaces")
        << p + u"1"_s << logid << u"abc"_s + QString(97, u' ');
    QTest::newRow("a field ends at its NUL") << p + u"2"_s << logid << u"fred"_s;
    // Case is ignored for A to Z only; the two rows with a non-ASCII name show the other side of
    // the rule.
    QTest::newRow("the name ignores ASCII case") << p + u"2"_s << u"LogID"_s << u"fred"_s;
    QTest::newRow("a value longer than the field is missing") << p + u"3"_s << logid << spaces();
    QTest::newRow("a TEXT value") << p + u"4"_s << logid << u"hello"_s + QString(95, u' ');
    QTest::newRow("Latin-1 letters") << p + u"5"_s << logid << u"\u00e9t\u00e9"_s;
    QTest::newRow("an empty value is missing") << p + u"6"_s << logid << spaces();
    QTest::newRow("a name stored in capitals") << p + u"7"_s << logid << u"seven"_s;
    QTest::newRow("a path stored in small letters") << p + u"8"_s << logid << u"eight"_s;
    QTest::newRow("nothing stored") << p + u"9"_s << logid << spaces();
    // The value of 10\sub must not turn up under 10, though its path begins the same way.
    QTest::newRow("a key with only a deeper key below") << p + u"10"_s << logid << spaces();
    QTest::newRow("the deeper key") << p + u"10\\sub"_s << logid << u"deep"_s;
    // Key names are compared as text, not as numbers: 01 and 1 are two keys with different values.
    QTest::newRow("a leading zero names another key") << p + u"01"_s << logid << u"zero-one"_s;
    // The store holds "ab", a NUL and "cd". The read keeps all five bytes and spaces after them,
    // and cleaning cuts at the NUL.
    QTest::newRow("a NUL ends the text") << p + u"11"_s << logid << u"ab"_s;
    // Stored under the name with the capital letter. Asking with the small one finds nothing,
    // since only ASCII letters are matched across case.
    QTest::newRow("non-ASCII letters keep their case") << p + u"12"_s << u"\u00f1ame"_s << spaces();
    QTest::newRow("the same non-ASCII name") << p + u"12"_s << u"\u00d1ame"_s << u"twelve"_s;
    QTest::newRow("a hundred letters without NUL")
        << p + u"13"_s << logid << QString(kFieldSize, u'x');
    QTest::newRow("another type") << p + u"14"_s << logid << u"typed"_s;
    QTest::newRow("a global value") << zc::key::ProductKey << zc::val::Number << u"14"_s;
}

// Both bulk reads give for every value exactly what a single read gives, on
// values stored by another program (under keys it never made).
void TestSettingsStore::bulk_reads_give_what_single_reads_give() {
    QFETCH(QString, keyPath);
    QFETCH(QString, name);
    QFETCH(QString, cleaned);
    zc::test::TempStore temp;
    {
        // The inner block ends this connection before the store under test reads.
        Peek peek(temp);
        const QString p = kRoot + zc::key::ProductKey + u'\\';
        const QString logid = zc::val::logid;
        peek.store(kRoot + zc::key::ProductKey, zc::val::Number, 1, field("14"), false);
        peek.store(p + u"1"_s, logid, 1, "abc", false);
        peek.store(p + u"2"_s, logid, 1, field("fred"), false);
        peek.store(p + u"3"_s, logid, 1, field("abc") + "d", false);
        peek.store(p + u"4"_s, logid, 1, "hello", true);
        peek.store(p + u"5"_s, logid, 1, field("\xe9t\xe9"), false);
        peek.store(p + u"6"_s, logid, 1, QByteArray(), false);
        peek.store(p + u"7"_s, u"LOGID"_s, 1, field("seven"), false);
        // The whole path goes to small letters, root and product key included, so each level has
        // to be matched without regard to case.
        peek.store((p + u"8"_s).toLower(), logid, 1, field("eight"), false);
        peek.store(p + u"10\\sub"_s, logid, 1, field("deep"), false);
        peek.store(p + u"01"_s, logid, 1, field("zero-one"), false);
        peek.store(p + u"11"_s, logid, 1, QByteArray("ab\0cd", 5), false);
        peek.store(p + u"12"_s, u"\u00d1ame"_s, 1, field("twelve"), false);
        peek.store(p + u"13"_s, logid, 1, QByteArray(kFieldSize, 'x'), false);
        peek.store(p + u"14"_s, logid, 4, field("typed"), false);
    }
    const zc::SettingsStore& store = *temp.store;
    // Splits the path at its last backslash, as values_below takes the parent key and names the
    // keys under it. For the global value the parent is the level above the product key, and the
    // product key itself is the one looked up.
    const qsizetype cut = keyPath.lastIndexOf(u'\\');
    // The single read sets the expectation, and the bulk reads below must give the same text,
    // already cleaned. For a value that is not there that means 100 spaces, not an empty string.
    QCOMPARE(store.value(keyPath, name), cleaned);
    QCOMPARE(store.key_values(keyPath).value(name), cleaned);
    const QString last = keyPath.mid(cut + 1);
    QCOMPARE(store.values_below(keyPath.left(cut), {name}).value(last, name), cleaned);
    // Asked with other names beside it, and the key's name in capitals.
    const zc::ValuesBelow several =
        store.values_below(keyPath.left(cut), {zc::val::Notes, name, zc::val::rights});
    // For keys named by a number the capitals change nothing; the rows for "sub" and the product
    // key are the ones that test this.
    QCOMPARE(several.value(last.toUpper(), name), cleaned);
    // Asked twice, spelt two ways.
    const zc::ValuesBelow twice =
        store.values_below(keyPath.left(cut), {name.toUpper(), zc::val::Notes, name});
    // For an ASCII name the two spellings are one name, and asking twice must not lose the answer.
    // For the non-ASCII name they are two: the capital spelling matches the stored value while the
    // small one must still read as missing.
    QCOMPARE(twice.value(last, name), cleaned);
    // No account here holds Notes, so an asked name without a value must come back as spaces
    // beside one that was found.
    QCOMPARE(twice.value(last, zc::val::Notes), spaces());
}

void TestSettingsStore::strip_nul_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("cleaned");
    QTest::newRow("a text without NUL comes back whole") << u"abc"_s << u"abc"_s;
    QTest::newRow("the empty text stays empty") << QString() << QString();
    QTest::newRow("a field is cut at its first NUL")
        << QString::fromLatin1(field("abc")) << u"abc"_s;
    // Only the first NUL counts: the "cd" between the two is dropped with the rest.
    QTest::newRow("everything after the first NUL goes") << u"ab\0cd\0"_s << u"ab"_s;
    QTest::newRow("a NUL in front leaves nothing") << u"\0abc"_s << QString();
    // Nothing is trimmed but what follows a NUL; the full length has to survive for is_missing to
    // recognise it.
    QTest::newRow("a missing value keeps its 100 spaces") << spaces() << spaces();
}

void TestSettingsStore::strip_nul() {
    QFETCH(QString, text);
    QFETCH(QString, cleaned);
    QCOMPARE(zc::strip_nul(text), cleaned);
}

void TestSettingsStore::transactions_data() {
    // An outer transaction writes "outer", an inner one (when there is one)
    // creates account 1's key and writes "inner" into it.
    QTest::addColumn<bool>("inner");
    // Has no effect in rows without an inner transaction.
    QTest::addColumn<bool>("innerCommits");
    QTest::addColumn<bool>("outerCommits");
    QTest::addColumn<bool>("outerKept");
    // Stands for both the inner value and account 1's key, since the inner transaction makes the
    // key as well.
    QTest::addColumn<bool>("innerKept");
    QTest::newRow("committed writes are kept") << false << false << true << true << false;
    QTest::newRow("writes left without a commit are undone at scope exit")
        << false << false << false << false << false;
    QTest::newRow("an inner commit counts when the outer one commits")
        << true << true << true << true << true;
    QTest::newRow("an inner rollback undoes the inner writes only")
        << true << false << true << true << false;
    // The inner commit only hands its writes to the outer transaction. When that one ends without
    // a commit, they go with its own write.
    QTest::newRow("an outer rollback undoes the committed inner writes too")
        << true << true << false << false << false;
}

void TestSettingsStore::transactions() {
    QFETCH(bool, inner);
    QFETCH(bool, innerCommits);
    QFETCH(bool, outerCommits);
    QFETCH(bool, outerKept);
    QFETCH(bool, innerKept);
    zc::test::TempStore temp(backend());
    zc::SettingsStore& store = *temp.store;
    store.reg_make_key(zc::key::ProductKey, HKEY_LOCAL_MACHINE);
    {
        // The block sets the lifetime: without a commit, the writes are undone when outer is
        // destroyed at its closing brace.
        zc::StoreTransaction outer(store);
        QVERIFY(outer.active());
        QVERIFY(store.put(zc::key::ProductKey, zc::val::Number, u"outer"_s));
        if (inner) {
            zc::StoreTransaction nested(store);
            QVERIFY(nested.active());
            store.reg_make_key(zc::key::user(1), HKEY_LOCAL_MACHINE);
            QVERIFY(store.put(zc::key::user(1), zc::val::logid, u"inner"_s));
            // Writes can be read on the same store before any commit.
            QCOMPARE(store.value(zc::key::user(1), zc::val::logid), u"inner"_s);
            if (innerCommits)
                QVERIFY(nested.commit());
        }
        // A key that an inner rollback took away takes no more writes.
        if (inner && !innerCommits)
            QVERIFY(!store.put(zc::key::user(1), zc::val::logid, u"again"_s));
        // Still inside the outer transaction: a committed inner value is visible here, while a
        // rolled back one reads as never written.
        QCOMPARE(store.value(zc::key::user(1), zc::val::logid),
                 inner && innerCommits ? u"inner"_s : spaces());
        if (outerCommits) {
            QVERIFY(outer.commit());
            // The commit ends the transaction at once, without waiting for the end of the scope.
            QVERIFY(!outer.active());
        }
    }
    // What reached the file, seen from this connection and from a fresh one.
    temp.reopen();
    // Read through temp.store again and not through the reference store, which was taken before
    // the reopening.
    QCOMPARE(temp.store->value(zc::key::ProductKey, zc::val::Number),
             outerKept ? u"outer"_s : spaces());
    QCOMPARE(temp.store->value(zc::key::user(1), zc::val::logid),
             innerKept ? u"inner"_s : spaces());
    // A rollback must take away the key along with the value. A key left behind would read the
    // same but would accept later writes.
    QCOMPARE(Peek(temp).keys().contains(kRoot + zc::key::user(1)), innerKept);
}

void TestSettingsStore::writes_are_unseen_until_the_outermost_commit() {
    zc::test::TempStore temp(backend());
    zc::SettingsStore& store = *temp.store;
    store.reg_make_key(zc::key::ProductKey, HKEY_LOCAL_MACHINE);
    // Opened before the transaction begins and kept throughout, so the same second connection sees
    // the state before and after the commit.
    Peek peek(temp);
    const QString path = kRoot + zc::key::ProductKey;
    zc::StoreTransaction outer(store);
    {
        zc::StoreTransaction nested(store);
        store.put(zc::key::ProductKey, zc::val::Number, u"1"_s);
        QVERIFY(nested.commit());
    }
    // The inner transaction has committed, but the outer one is still open, so another connection
    // must not see the value yet.
    QVERIFY(!peek.value(path, zc::val::Number).found);
    QVERIFY(outer.commit());
    QCOMPARE(peek.value(path, zc::val::Number).data, field("1"));
}

void TestSettingsStore::a_value_written_again_in_a_transaction_data() {
    // Account 1's "logid" holds "0" to begin with. The steps, each "what
    // data": begin and end (commit or roll back) a transaction, nested in the
    // one before; put the value; read it (read), read the key's values
    // (list), or the values below the product key (below), in the
    // transaction; write it with the bulk write (bulk); make account 2's key
    // (key) and write its "logid" (put2), or see that write refused
    // (refused2).
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("stored"); // account 1's "logid" afterwards
    QTest::addColumn<bool>("twoKept");   // whether account 2's key is there
    QTest::newRow("the last write is read, listed and stored")
        << QStringList{u"begin"_s,  u"put 1"_s,   u"put 2"_s, u"put 3"_s,  u"read 3"_s,
                       u"list 3"_s, u"below 3"_s, u"put 4"_s, u"read 4"_s, u"commit"_s}
        << u"4"_s << false;
    QTest::newRow("an inner rollback brings back the data before it")
        << QStringList{u"begin"_s,  u"put 1"_s,    u"put 2"_s,  u"begin"_s,  u"put 3"_s, u"put 4"_s,
                       u"read 4"_s, u"rollback"_s, u"read 2"_s, u"list 2"_s, u"commit"_s}
        << u"2"_s << false;
    QTest::newRow("the same after a read of the key inside it")
        << QStringList{u"begin"_s, u"put 1"_s,    u"put 2"_s,  u"begin"_s, u"put 3"_s, u"list 3"_s,
                       u"put 4"_s, u"rollback"_s, u"read 2"_s, u"put 5"_s, u"commit"_s}
        << u"5"_s << false;
    QTest::newRow("an inner commit keeps them for the outer one")
        << QStringList{u"begin"_s,  u"put 1"_s, u"begin"_s, u"put 2"_s,    u"put 3"_s, u"commit"_s,
                       u"read 3"_s, u"begin"_s, u"put 4"_s, u"rollback"_s, u"commit"_s}
        << u"3"_s << false;
    QTest::newRow("an outer rollback undoes them all")
        << QStringList{u"begin"_s, u"put 1"_s,  u"put 2"_s,   u"begin"_s,
                       u"put 3"_s, u"commit"_s, u"rollback"_s}
        << u"0"_s << false;
    QTest::newRow("a bulk write after them counts, and a write after that")
        << QStringList{u"begin"_s, u"put 1"_s, u"put 2"_s, u"bulk 5"_s, u"read 5"_s, u"commit"_s}
        << u"5"_s << false;
    QTest::newRow("a key made in an inner transaction rolled back takes no more writes")
        << QStringList{u"begin"_s,  u"put 1"_s,    u"begin"_s,      u"key"_s,   u"put2 a"_s,
                       u"put2 b"_s, u"rollback"_s, u"refused2 c"_s, u"put 2"_s, u"commit"_s}
        << u"2"_s << false;
    QTest::newRow("the same key kept by the inner commit")
        << QStringList{u"begin"_s,  u"begin"_s,  u"key"_s,   u"put2 a"_s,
                       u"commit"_s, u"put2 b"_s, u"commit"_s}
        << u"0"_s << true;
}

// A value written more than once in one transaction, as an account's
// "Number" is at every account added: each read in the transaction gives
// the last data, rollbacks undo just what they undo, and the commit stores
// the last.
void TestSettingsStore::a_value_written_again_in_a_transaction() {
    QFETCH(QStringList, steps);
    QFETCH(QString, stored);
    QFETCH(bool, twoKept);
    zc::test::TempStore temp(backend());
    zc::SettingsStore& store = *temp.store;
    const QString one = zc::key::user(1);
    const QString two = zc::key::user(2);
    QVERIFY(store.reg_make_key(one, HKEY_LOCAL_MACHINE));
    QVERIFY(store.put(one, zc::val::logid, u"0"_s));
    {
        std::vector<std::unique_ptr<zc::StoreTransaction>> open;
        for (const QString& step : steps) {
            const QString what = step.section(u' ', 0, 0);
            const QString data = step.section(u' ', 1);
            if (what == u"begin") {
                open.push_back(std::make_unique<zc::StoreTransaction>(store));
                QVERIFY(open.back()->active());
            } else if (what == u"commit") {
                QVERIFY(open.back()->commit());
                open.pop_back();
            } else if (what == u"rollback") {
                open.back()->rollback();
                open.pop_back();
            } else if (what == u"put") {
                QVERIFY(store.put(one, zc::val::logid, data));
            } else if (what == u"read") {
                QCOMPARE(store.value(one, zc::val::logid), data);
            } else if (what == u"list") {
                QCOMPARE(store.key_values(one).value(zc::val::logid), data);
            } else if (what == u"below") {
                QCOMPARE(store.values_below(zc::key::ProductKey, {zc::val::logid})
                             .value(u"1"_s, zc::val::logid),
                         data);
            } else if (what == u"bulk") {
                QVERIFY(store.put_values({{one, {{zc::val::logid, data}}}}));
            } else if (what == u"key") {
                QVERIFY(store.reg_make_key(two, HKEY_LOCAL_MACHINE));
            } else if (what == u"put2") {
                QVERIFY(store.put(two, zc::val::logid, data));
            } else if (what == u"refused2") {
                QVERIFY(!store.put(two, zc::val::logid, data));
            } else {
                QFAIL(qPrintable(u"no such step: "_s + step));
            }
        }
        QVERIFY(open.empty());
    }
    temp.reopen();
    QCOMPARE(temp.store->value(one, zc::val::logid), stored);
    QCOMPARE(temp.store->key_exists(two), twoKept);
}

void TestSettingsStore::many_values_written_again_in_a_transaction() {
    // More than a store may keep back at once: every one of them stored.
    constexpr int kAccounts = 1500;
    zc::test::TempStore temp(backend());
    zc::SettingsStore& store = *temp.store;
    zc::StoreTransaction transaction(store);
    for (int round : {1, 2, 3})
        for (int n = 1; n <= kAccounts; ++n) {
            if (round == 1)
                QVERIFY(store.reg_make_key(zc::key::user(n), HKEY_LOCAL_MACHINE));
            QVERIFY(store.put(zc::key::user(n), zc::val::used, QString::number(n * round)));
        }
    QVERIFY(transaction.commit());
    temp.reopen();
    const zc::ValuesBelow below = temp.store->values_below(zc::key::ProductKey, {zc::val::used});
    for (int n = 1; n <= kAccounts; ++n)
        QCOMPARE(below.value(QString::number(n), zc::val::used), QString::number(n * 3));
}

void TestSettingsStore::writing_several_values_data() {
    // Accounts 1 and 2 are made as keyMade says, each holding "LOGID" of
    // type 4 and "Notes" as another program stored them.
    QTest::addColumn<QString>("keysMade"); // "12", "1", ""
    QTest::addColumn<bool>("inTransaction");
    // One write a line, "key path\tname\tdata"; lines of the same key one
    // after another make one key's values, and a line without name a key
    // given without values.
    QTest::addColumn<QStringList>("writes");
    QTest::addColumn<bool>("stored");
    // Every value of both keys afterwards, "account:name=data type", names
    // as stored.
    QTest::addColumn<QStringList>("after");
    const QString one = zc::key::user(1);
    const QString two = zc::key::user(2);
    const auto w = [](const QString& key, const QString& name, const QByteArray& data) {
        return key + u'\t' + name + u'\t' + QString::fromLatin1(data);
    };
    const QByteArray latin = field("\xe9t\xe9");
    const QStringList before{u"1:LOGID=old 4"_s, u"1:Notes=keep 1"_s, u"2:LOGID=old 4"_s,
                             u"2:Notes=keep 1"_s};
    QTest::newRow("new values, and one stored in capitals and of another type replaced")
        << u"12"_s << false << QStringList{w(one, u"logid"_s, "new"), w(one, u"rights"_s, "1")}
        << true
        << QStringList{u"1:LOGID=new 1"_s, u"1:Notes=keep 1"_s, u"1:rights=1 1"_s,
                       u"2:LOGID=old 4"_s, u"2:Notes=keep 1"_s};
    QTest::newRow("the same inside a transaction, after a write to the key")
        << u"12"_s << true << QStringList{w(one, u"logid"_s, "new"), w(one, u"rights"_s, "1")}
        << true
        << QStringList{u"1:LOGID=new 1"_s, u"1:Notes=keep 1"_s, u"1:rights=1 1"_s,
                       u"2:LOGID=old 4"_s, u"2:Notes=keep 1"_s};
    QTest::newRow("a value of another type holding the same data becomes type 1")
        << u"12"_s << false << QStringList{w(one, u"logid"_s, "old")} << true
        << QStringList{u"1:LOGID=old 1"_s, u"1:Notes=keep 1"_s, u"2:LOGID=old 4"_s,
                       u"2:Notes=keep 1"_s};
    QTest::newRow("two keys, each with its values")
        << u"12"_s << false
        << QStringList{w(one, u"Notes"_s, "a"), w(two, u"Notes"_s, "b"), w(two, u"logid"_s, "c")}
        << true
        << QStringList{u"1:LOGID=old 4"_s, u"1:Notes=a 1"_s, u"2:LOGID=c 1"_s, u"2:Notes=b 1"_s};
    QTest::newRow("a name given twice keeps its last data")
        << u"12"_s << false
        << QStringList{w(one, u"logid"_s, "first"), w(one, u"rights"_s, "1"),
                       w(one, u"LogID"_s, "last")}
        << true
        << QStringList{u"1:LOGID=last 1"_s, u"1:Notes=keep 1"_s, u"1:rights=1 1"_s,
                       u"2:LOGID=old 4"_s, u"2:Notes=keep 1"_s};
    QTest::newRow("a key given twice, in other letters, keeps the last data")
        << u"12"_s << false
        << QStringList{w(one, u"Notes"_s, "first"), w(two, u"Notes"_s, "b"),
                       w(one.toUpper(), u"notes"_s, "last")}
        << true
        << QStringList{u"1:LOGID=old 4"_s, u"1:Notes=last 1"_s, u"2:LOGID=old 4"_s,
                       u"2:Notes=b 1"_s};
    QTest::newRow("the bytes are stored as given, NULs and all")
        << u"12"_s << false
        << QStringList{w(one, u"Notes"_s, latin), w(one, u"rights"_s, QByteArray(kFieldSize, 'x'))}
        << true
        << QStringList{u"1:LOGID=old 4"_s, u"1:Notes="_s + QString::fromLatin1(latin) + u" 1"_s,
                       u"1:rights="_s + QString(kFieldSize, u'x') + u" 1"_s, u"2:LOGID=old 4"_s,
                       u"2:Notes=keep 1"_s};
    QTest::newRow("keys without values: nothing changes, and that succeeds")
        << u"12"_s << false << QStringList{w(one, {}, {}), w(two, {}, {})} << true << before;
    QTest::newRow("nothing at all to write succeeds")
        << u""_s << false << QStringList() << true << QStringList();
    QTest::newRow("under a missing key nothing is stored")
        << u""_s << false << QStringList{w(one, u"logid"_s, "new"), w(one, u"rights"_s, "1")}
        << false << QStringList();
    QTest::newRow("under a missing key inside a transaction neither")
        << u""_s << true << QStringList{w(one, u"logid"_s, "new"), w(one, u"rights"_s, "1")}
        << false << QStringList();
    QTest::newRow("one key of two missing: nothing is stored under the other either")
        << u"1"_s << false << QStringList{w(one, u"Notes"_s, "a"), w(two, u"Notes"_s, "b")} << false
        << QStringList{u"1:LOGID=old 4"_s, u"1:Notes=keep 1"_s};
    QTest::newRow("the same inside a transaction")
        << u"1"_s << true << QStringList{w(one, u"Notes"_s, "a"), w(two, u"Notes"_s, "b")} << false
        << QStringList{u"1:LOGID=old 4"_s, u"1:Notes=keep 1"_s};
    QTest::newRow("the missing key first")
        << u"2"_s << false << QStringList{w(one, u"Notes"_s, "a"), w(two, u"Notes"_s, "b")} << false
        << QStringList{u"2:LOGID=old 4"_s, u"2:Notes=keep 1"_s};
    QTest::newRow("a missing key without values is refused too")
        << u"1"_s << false << QStringList{w(one, u"Notes"_s, "a"), w(two, {}, {})} << false
        << QStringList{u"1:LOGID=old 4"_s, u"1:Notes=keep 1"_s};
}

// The backend's write of several values of several keys: each key looked
// up as a single write looks it up, every value stored as it would store
// it, and all of them or none.
void TestSettingsStore::writing_several_values() {
    QFETCH(QString, keysMade);
    QFETCH(bool, inTransaction);
    QFETCH(QStringList, writes);
    QFETCH(bool, stored);
    QFETCH(QStringList, after);
    zc::test::TempStore temp(backend());
    zc::StoreBackend& backend = *temp.backend;
    Peek peek(temp);
    for (const QChar account : keysMade) {
        const QString key = zc::key::user(account.digitValue());
        QVERIFY(temp.store->reg_make_key(key, HKEY_LOCAL_MACHINE));
        // Stored past the backend, with another type and a name in capitals, to give the writes
        // something to match and replace.
        peek.store(kRoot + key, u"LOGID"_s, 4, "old", false);
        peek.store(kRoot + key, u"Notes"_s, 1, "keep", false);
    }
    const QStringList keysBefore = peek.keys();
    QList<zc::StoreBackend::KeyValues> keys;
    for (const QString& line : writes) {
        // Empty parts are kept, so a line always splits into three, even one without name and
        // data.
        const QStringList parts = line.split(u'\t');
        // Compares the spelling exactly and with the last entry alone. A key that comes back later
        // or in other letters thus starts a new entry, which the rows about repeated keys rely on.
        if (keys.isEmpty() || keys.last().keyPath != kRoot + parts[0])
            keys.append({kRoot + parts[0], {}});
        // Turns the characters back into the bytes that w was given. A line without a name adds no
        // value but has already added its key above.
        if (!parts[1].isEmpty())
            keys.last().values.append({parts[1], parts[2].toLatin1()});
    }
    if (inTransaction) {
        QVERIFY(backend.begin());
        // Writes the data that Notes already holds, so the expected values are the same with and
        // without a transaction. It succeeds just when account 1's key was made.
        QCOMPARE(backend.write(kRoot + zc::key::user(1), u"Notes"_s, "keep"),
                 keysMade.contains(u'1'));
    }
    QCOMPARE(backend.writeKeys(keys), stored);
    // Must succeed after a refused writeKeys too: the refusal undoes its own writes but leaves the
    // transaction around it open and fit to commit.
    if (inTransaction)
        QVERIFY(backend.commit());

    QStringList found;
    // The names looked up are the ones the table uses. A row that writes another name needs it
    // added here, or its value would show in the count below but not in found.
    for (int account : {1, 2})
        for (const QString& name : {u"LOGID"_s, u"Notes"_s, u"rights"_s}) {
            const Peek::Row row = peek.value(kRoot + zc::key::user(account), name);
            if (row.found)
                found << QString::number(account) + u':' + name + u'=' +
                             QString::fromLatin1(row.data) + u' ' + QString::number(row.type);
        }
    QCOMPARE(found, after);
    // Catches rows that the lookups above would not list, such as one stored under another name or
    // path.
    QCOMPARE(peek.valueCount(), int(after.size()));
    // Neither a successful nor a refused write may make a key.
    QCOMPARE(peek.keys(), keysBefore);
}

// Starts a QCoreApplication without the GUI part, so these tests need no display.
QTEST_GUILESS_MAIN(TestSettingsStore)
#include "tst_settings_store.moc"
