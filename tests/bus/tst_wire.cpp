// The forms the administration's values take between the service and its
// client: every stored value comes back exactly as it was read (a missing
// one missing, an empty one empty, "05" as "05", a full field whole), and
// bytes that are not such a table are refused rather than read as one.

#include "bus/wire.h"
#include "store/settings_store.h"

#include <QTest>

#include <cstring>

using namespace Qt::StringLiterals;
using namespace zc;

Q_DECLARE_METATYPE(zc::StoredText)

class tst_wire : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void a_stored_value_keeps_what_it_reads_as_data();
    void a_stored_value_keeps_what_it_reads_as();
    void a_table_comes_back_exactly();
    void bytes_that_are_no_table_are_refused_data();
    void bytes_that_are_no_table_are_refused();
    void values_and_logon_ids_come_back_exactly();
    void a_record_names_only_an_account_s_values();
    void a_failure_s_number_travels_in_its_sentence_data();
    void a_failure_s_number_travels_in_its_sentence();
};

void tst_wire::a_stored_value_keeps_what_it_reads_as_data() {
    QTest::addColumn<QString>("cleaned"); // as SettingsStore::value() reads it
    QTest::addColumn<bool>("missing");
    QTest::newRow("a value never written: the field's spaces") << QString(kFieldSize, u' ') << true;
    QTest::newRow("an empty value") << QString() << false;
    QTest::newRow("a leading zero") << u"05"_s << false;
    QTest::newRow("spaces around it") << u"  x  "_s << false;
    QTest::newRow("a full field of another character") << QString(kFieldSize, u'x') << false;
    QTest::newRow("line breaks") << u"a\r\nb"_s << false;
}

void tst_wire::a_stored_value_keeps_what_it_reads_as() {
    QFETCH(QString, cleaned);
    QFETCH(bool, missing);
    const StoredText v = StoredText::of(cleaned);
    QCOMPARE(v.missing, missing);
    // Never padded on its way.
    QVERIFY(v.text.size() < kFieldSize || !missing);
    QCOMPARE(v.cleaned(), cleaned);
    QCOMPARE(is_missing(v.cleaned()), is_missing(cleaned));
}

void tst_wire::a_table_comes_back_exactly() {
    AccountTable table;
    table.columns = {u"logid"_s, u"timelimit"_s, u"Notes"_s};
    table.count = 4;
    const QList<StoredText> values{
        {u"ann"_s, false},
        {u"05"_s, false},
        {u"\u00e9\u20ac\U0001F600"_s, false},
        {u"bob"_s, false},
        {u"05"_s, false},
        {},
        {u"cy"_s, false},
        {u"0"_s, false},
        {},
        {},
        {u"0"_s, false},
        {QString(), false},
    };
    table.values = values;
    const std::optional<AccountTable> back = wire::table_of(wire::table_bytes(table));
    QVERIFY(back);
    QCOMPARE(back->count, 4);
    QCOMPARE(back->columns, table.columns);
    QCOMPARE(back->values, values);
    QVERIFY(back->at(4, 2) == (StoredText{QString(), false}));
    QVERIFY(back->at(2, 2).missing);
    // None at all.
    AccountTable empty;
    empty.columns = {u"logid"_s};
    const std::optional<AccountTable> none = wire::table_of(wire::table_bytes(empty));
    QVERIFY(none);
    QCOMPARE(none->count, 0);
    QVERIFY(none->values.isEmpty());
}

void tst_wire::bytes_that_are_no_table_are_refused_data() {
    QTest::addColumn<QByteArray>("bytes");
    AccountTable table;
    table.columns = {u"logid"_s};
    table.count = 2;
    table.values = {{u"ann"_s, false}, {u"bob"_s, false}};
    const QByteArray good = wire::table_bytes(table);
    QTest::newRow("nothing") << QByteArray();
    QTest::newRow("cut short") << good.first(good.size() - 1);
    QTest::newRow("more after the table") << good + "x";
    QByteArray magic = good;
    magic[0] = char(magic[0] ^ 1);
    QTest::newRow("another kind of file") << magic;
    QByteArray huge = good;
    const qint64 count = qint64(1) << 40;
    std::memcpy(huge.data() + 2 * sizeof(qint64), &count, sizeof count);
    QTest::newRow("a count far beyond its bytes") << huge;
}

void tst_wire::bytes_that_are_no_table_are_refused() {
    QFETCH(QByteArray, bytes);
    QVERIFY(!wire::table_of(bytes));
}

void tst_wire::values_and_logon_ids_come_back_exactly() {
    const StoredValues values{
        {u"logid"_s, {u"05"_s, false}}, {u"Notes"_s, {QString(), false}}, {u"lname"_s, {}}};
    const wire::Values out = wire::values_of(values);
    QCOMPARE(out.missing, QStringList{u"lname"_s});
    QCOMPARE(wire::stored_values(out), values);
    // A name that did not come reads as missing.
    QVERIFY(wire::stored_values(out).value(u"used"_s).missing);

    const QList<StoredText> ids{{u"ann"_s, false}, {}, {QString(), false}, {u"05"_s, false}};
    const wire::Ids wired = wire::ids_of(ids);
    QCOMPARE(wired.missing, QList<qint64>{2});
    QCOMPARE(wire::stored_ids(wired), ids);
}

void tst_wire::a_record_names_only_an_account_s_values() {
    AccountRecord record;
    record.logid = u"ann"_s;
    record.notes = u"two\r\nlines"_s;
    const wire::Texts texts = wire::record_texts(record);
    QVERIFY(!texts.contains(u"password"_s));
    const std::optional<AccountRecord> back = wire::record_of(texts);
    QVERIFY(back);
    QCOMPARE(back->notes, record.notes);
    QCOMPARE(back->logid, record.logid);
    for (const QString& name : {u"password"_s, u"Number"_s, u"lastres"_s, u"evil"_s}) {
        wire::Texts more = texts;
        more.insert(name, u"x"_s);
        QVERIFY2(!wire::record_of(more), qPrintable(name));
    }
}

void tst_wire::a_failure_s_number_travels_in_its_sentence_data() {
    QTest::addColumn<QString>("sentence");
    QTest::addColumn<int>("number");
    QTest::newRow("a store's failure")
        << u"cannot write the value \"x\" of K in the store S"_s << 1002;
    QTest::newRow("a file's") << u"cannot create dump.ddp: (error number 1) in its name"_s << 40;
    QTest::newRow("over two lines") << u"first\nsecond"_s << 7;
}

void tst_wire::a_failure_s_number_travels_in_its_sentence() {
    QFETCH(QString, sentence);
    QFETCH(int, number);
    const auto [text, n] = wire::error_number_of(wire::with_error_number(sentence, number));
    QCOMPARE(text, sentence);
    QCOMPARE(n, number);
    // A sentence without one has none.
    QCOMPARE(wire::error_number_of(sentence).second, 0);
}

QTEST_GUILESS_MAIN(tst_wire)
#include "tst_wire.moc"
