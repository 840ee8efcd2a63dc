/*
 * Checks the list returned by zc::first_run_values() against a fixed table, one test row per
 * entry. Each row compares the name and value at its position, then has a new FakeApp write the
 * whole list to its store and reads that one name back. A change in order, spelling or default
 * text therefore fails under the entry it concerns.
 */
#include "store/store_values.h"
#include "support/test_store.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestStoreValues : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void first_run_values_data();
    void first_run_values();
};

void TestStoreValues::first_run_values_data() {
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");
    // In the order they are written: while "autorun" is missing the global
    // values count as never written, so it comes first.
    const QList<QPair<QString, QString>> expected{
        {u"autorun"_s, u"0"_s},  {u"ltmessage"_s, u"0"_s}, {u"lttmessage"_s, QString()},
        {u"ttout"_s, u"5"_s},    {u"Timeout"_s, u"3"_s},   {u"cmuser"_s, u"0"_s},
        {u"muser"_s, QString()}, {u"pwwav"_s, u"0"_s},     {u"pwwavfile"_s, QString()},
        {u"llog"_s, u"0"_s},     {u"lfile"_s, u"'"_s},     {u"lio"_s, u"0"_s},
        {u"ctimeout"_s, u"0"_s}, {u"item"_s, u"1"_s},      {u"auto"_s, u"0"_s},
    };
    // The row label counts from 1 while the position column counts from 0: "autorun" is labelled
    // "1: autorun" and looked up as values[0].
    for (int i = 0; i < expected.size(); ++i)
        QTest::addRow("%d: %s", i + 1, qPrintable(expected[i].first))
            << i << expected[i].first << expected[i].second;
}

void TestStoreValues::first_run_values() {
    QFETCH(int, position);
    QFETCH(QString, name);
    QFETCH(QString, value);
    const auto values = zc::first_run_values();
    // QCOMPARE leaves the function on a mismatch, so a shorter list stops here before
    // values[position] could read past its end.
    QCOMPARE(qsizetype(values.size()), qsizetype(15));
    QCOMPARE(values[position].name, name);
    QCOMPARE(values[position].value, value);

    zc::test::FakeApp app;
    app.writeFirstRunValues();
    QCOMPARE(app.global(name), value);
}

QTEST_GUILESS_MAIN(TestStoreValues)
#include "tst_store_values.moc"
