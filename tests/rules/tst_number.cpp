/*
 * Checks how zc::read_number gets a qint64 from text: it takes an optional minus sign and the
 * digits at the very start, stops at the first other character, and gives 0 when no digit was
 * read.
 */
#include "rules/number.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestNumber : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void reads_leading_digits_data();
    void reads_leading_digits();
};

void TestNumber::reads_leading_digits_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("number");
    QTest::newRow("plain number") << u"125"_s << qint64(125);
    QTest::newRow("the used-up mark") << u"-1"_s << qint64(-1);
    QTest::newRow("digits then letters") << u"12abc"_s << qint64(12);
    QTest::newRow("letters only") << u"abc"_s << qint64(0);
    QTest::newRow("empty text") << QString() << qint64(0);
    QTest::newRow("a lone minus sign") << u"-"_s << qint64(0);
    QTest::newRow("two minus signs") << u"--1"_s << qint64(0);
    QTest::newRow("a plus sign is not a number") << u"+5"_s << qint64(0);
    QTest::newRow("leading space is not a digit") << u" 7"_s << qint64(0);
    QTest::newRow("a missing value (spaces)") << QString(100, u' ') << qint64(0);
    QTest::newRow("leading zeros") << u"007"_s << qint64(7);
    QTest::newRow("decimal point stops the number") << u"3.9"_s << qint64(3);
    // The text has more digits than any qint64, so the result is held at 9223372036854775807
    // instead of wrapping round.
    QTest::newRow("too large stops at the top")
        << u"99999999999999999999999"_s << std::numeric_limits<qint64>::max();
    QTest::newRow("too small stops at the bottom")
        << u"-99999999999999999999999"_s << std::numeric_limits<qint64>::min();
    // U+0663 is the Arabic-Indic three, which QChar::isDigit accepts; only 0 to 9 may count, or
    // this would give 3.
    QTest::newRow("non-ASCII digits are not digits") << u"\u0663"_s << qint64(0);
}

void TestNumber::reads_leading_digits() {
    QFETCH(QString, text);
    QFETCH(qint64, number);
    QCOMPARE(zc::read_number(text), number);
}

QTEST_GUILESS_MAIN(TestNumber)
#include "tst_number.moc"
