#include "rules/periods.h"

#include <QTest>

#include <limits>

using namespace Qt::StringLiterals;

namespace {
// Stands for a value the store does not have: blanks, not an empty string, so both forms get rows
// of their own.
QString missing() {
    return QString(100, u' ');
}
} // namespace

class TestPeriods : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void dated_periods_data();
    void dated_periods();
    void check_account_by_name_data();
    void check_account_by_name();
    void check_period_by_code_data();
    void check_period_by_code();
    void period_names_data();
    void period_names();
    void dates_read_back_data();
    void dates_read_back();
    void split_minutes_data();
    void split_minutes();
    void join_minutes_data();
    void join_minutes();
    void grants_data();
    void grants();
};

void TestPeriods::dated_periods_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<QDate>("last");
    QTest::addColumn<QDate>("today");
    QTest::addColumn<bool>("within");

    QTest::newRow("daily, reset today") << u"0"_s << QDate(2026, 3, 4) << QDate(2026, 3, 4) << true;
    QTest::newRow("daily, reset yesterday")
        << u"0"_s << QDate(2026, 3, 3) << QDate(2026, 3, 4) << false;
    QTest::newRow("daily, reset on the last day of last year")
        << u"0"_s << QDate(2025, 12, 31) << QDate(2026, 1, 1) << false;
    // A reset date ahead of today, as after the clock was set back, counts as within: the test is
    // not whether the two dates are equal.
    QTest::newRow("daily, reset tomorrow")
        << u"0"_s << QDate(2026, 3, 5) << QDate(2026, 3, 4) << true;
    // February 2026 has 28 days, so 26 February to 4 March is 2 + 4 = 6 days, the longest gap
    // still within a week.
    QTest::newRow("weekly, reset 6 days back")
        << u"1"_s << QDate(2026, 2, 26) << QDate(2026, 3, 4) << true;
    QTest::newRow("weekly, reset 7 days back")
        << u"1"_s << QDate(2026, 2, 25) << QDate(2026, 3, 4) << false;
    // 29 December to 4 January is 2 + 4 = 6 days. Subtracting days of the year would go wrong
    // here, so the difference has to be taken between whole dates.
    QTest::newRow("weekly, 6 days back across the year end")
        << u"1"_s << QDate(2025, 12, 29) << QDate(2026, 1, 4) << true;
    QTest::newRow("weekly, 7 days back across the year end")
        << u"1"_s << QDate(2025, 12, 28) << QDate(2026, 1, 4) << false;
    QTest::newRow("weekly, reset next week")
        << u"1"_s << QDate(2026, 3, 11) << QDate(2026, 3, 4) << true;
    // One day apart and yet expired, while the next row is 30 days apart and within: the calendar
    // month decides, not a number of days.
    QTest::newRow("monthly, reset 31 January, now 1 February")
        << u"2"_s << QDate(2026, 1, 31) << QDate(2026, 2, 1) << false;
    QTest::newRow("monthly, reset 1 March, now 31 March")
        << u"2"_s << QDate(2026, 3, 1) << QDate(2026, 3, 31) << true;
    QTest::newRow("monthly, reset 31 December, now 1 January")
        << u"2"_s << QDate(2025, 12, 31) << QDate(2026, 1, 1) << false;
    // The month number is the same, so the year has to be compared as well.
    QTest::newRow("monthly, the same month a year back")
        << u"2"_s << QDate(2025, 3, 4) << QDate(2026, 3, 4) << false;
    QTest::newRow("monthly, reset next month")
        << u"2"_s << QDate(2026, 4, 1) << QDate(2026, 3, 31) << true;
    // January is month 1 and December month 12; the year has to come first, or this later date
    // would look like an earlier one.
    QTest::newRow("monthly, reset next January")
        << u"2"_s << QDate(2027, 1, 1) << QDate(2026, 12, 31) << true;
    QTest::newRow("never, reset years back")
        << u"3"_s << QDate(2001, 1, 1) << QDate(2026, 3, 4) << true;
}

// One table through each way in: the test by name, check_account with the
// name and the stored date, check_period with the stored code and date.
void TestPeriods::dated_periods() {
    QFETCH(QString, code);
    QFETCH(QDate, last);
    QFETCH(QDate, today);
    QFETCH(bool, within);
    // period_test and check_account take the name and check_period takes the code, so "0" goes to
    // the first two as "Daily".
    const QString name = zc::period_name(code);
    QCOMPARE(zc::period_test(name, last, today), within);
    // Here and in the next line the date travels as text, so writing and reading it back are part
    // of what is checked.
    QCOMPARE(zc::check_account(name, zc::date_text(last), today), within);
    QCOMPARE(zc::check_period(code, zc::date_text(last), today), within);
}

void TestPeriods::check_account_by_name_data() {
    QTest::addColumn<QString>("whatlimit");
    QTest::addColumn<QString>("reset");
    QTest::addColumn<bool>("within");
    // Over six years before the fixed today of 2026-03-04, so expired for every period with an
    // end. Where a row with this date still expects true, the name is what decides.
    const QString old = u"2020-01-01"_s;
    QTest::newRow("daily, a date long past (expired)") << u"Daily"_s << old << false;
    QTest::newRow("daily, no reset date") << u"Daily"_s << missing() << true;
    QTest::newRow("weekly, no reset date") << u"Weekly"_s << missing() << true;
    QTest::newRow("monthly, no reset date") << u"Monthly"_s << missing() << true;
    QTest::newRow("never, a date long past") << u"Never"_s << old << true;
    QTest::newRow("a name in small letters is no period") << u"daily"_s << old << true;
    // check_period takes "0" for daily and would find this date expired; check_account knows names
    // only, so the same text matches no period.
    QTest::newRow("a code passed on as a name is no period") << u"0"_s << old << true;
    QTest::newRow("an empty name is no period") << QString() << old << true;
    // A date that cannot be read counts as within the period.
    QTest::newRow("daily, a date that cannot be read") << u"Daily"_s << u"last week"_s << true;
    // Read with either number as the month, this date would be long expired; true shows that it
    // was not read at all.
    QTest::newRow("weekly, a date in another form") << u"Weekly"_s << u"04/03/2020"_s << true;
    QTest::newRow("monthly, an empty date") << u"Monthly"_s << QString() << true;
    // The form is right but the day is not. Rolled over to 1 March 2020 it would count as expired,
    // so it has to be refused as a date.
    QTest::newRow("daily, a day that does not exist") << u"Daily"_s << u"2020-02-30"_s << true;
}

void TestPeriods::check_account_by_name() {
    QFETCH(QString, whatlimit);
    QFETCH(QString, reset);
    QFETCH(bool, within);
    // Today is passed in as a fixed date, so the results do not depend on the day the tests run.
    QCOMPARE(zc::check_account(whatlimit, reset, QDate(2026, 3, 4)), within);
}

void TestPeriods::check_period_by_code_data() {
    QTest::addColumn<QString>("used");
    QTest::addColumn<QString>("lastres");
    QTest::addColumn<bool>("within");
    const QString old = u"2020-01-01"_s;
    QTest::newRow("daily, a date long past (expired)") << u"0"_s << old << false;
    QTest::newRow("weekly, a date long past (expired)") << u"1"_s << old << false;
    QTest::newRow("monthly, a date long past (expired)") << u"2"_s << old << false;
    QTest::newRow("never, a date long past") << u"3"_s << old << true;
    // Codes are compared as text: read as a number, "00" would be 0, daily, and the old date would
    // give false.
    QTest::newRow("a code with a leading zero is no period") << u"00"_s << old << true;
    QTest::newRow("the code -1 is no period") << u"-1"_s << old << true;
    QTest::newRow("a name is no code") << u"Daily"_s << old << true;
    // Here and in the next row a number reader that gives 0 for text without digits would take the
    // code for daily and report the period as expired.
    QTest::newRow("an empty code is no period") << QString() << old << true;
    QTest::newRow("a missing code is no period") << missing() << old << true;
    // A date that cannot be read (the missing value too) counts as within.
    QTest::newRow("daily, no reset date") << u"0"_s << missing() << true;
    QTest::newRow("weekly, a date that cannot be read") << u"1"_s << u"soon"_s << true;
    QTest::newRow("monthly, an empty date") << u"2"_s << QString() << true;
}

void TestPeriods::check_period_by_code() {
    QFETCH(QString, used);
    QFETCH(QString, lastres);
    QFETCH(bool, within);
    QCOMPARE(zc::check_period(used, lastres, QDate(2026, 3, 4)), within);
}

void TestPeriods::period_names_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("name");
    QTest::newRow("0 is Daily") << u"0"_s << u"Daily"_s;
    QTest::newRow("1 is Weekly") << u"1"_s << u"Weekly"_s;
    QTest::newRow("2 is Monthly") << u"2"_s << u"Monthly"_s;
    QTest::newRow("3 is Never") << u"3"_s << u"Never"_s;
    // A code without a name comes back unchanged, neither emptied nor replaced by a default, so
    // the caller still sees what was stored.
    QTest::newRow("another code stays as it is") << u"4"_s << u"4"_s;
    QTest::newRow("a code with a leading zero stays as it is") << u"00"_s << u"00"_s;
    QTest::newRow("an empty code stays empty") << QString() << QString();
}

void TestPeriods::period_names() {
    QFETCH(QString, code);
    QFETCH(QString, name);
    QCOMPARE(zc::period_name(code), name);
}

void TestPeriods::dates_read_back_data() {
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("text");
    // Month and day are padded to two digits, 03 and 04, which gives the text a fixed width.
    QTest::newRow("a day in March") << QDate(2026, 3, 4) << u"2026-03-04"_s;
    QTest::newRow("the last day of a year") << QDate(2025, 12, 31) << u"2025-12-31"_s;
    QTest::newRow("a leap day") << QDate(2024, 2, 29) << u"2024-02-29"_s;
}

void TestPeriods::dates_read_back() {
    QFETCH(QDate, date);
    QFETCH(QString, text);
    // Both directions are checked against a written-out text; a round trip alone would pass if the
    // two functions shared the same mistake.
    QCOMPARE(zc::date_text(date), text);
    QCOMPARE(zc::parse_date(text), date);
}

void TestPeriods::split_minutes_data() {
    QTest::addColumn<qint64>("total");
    QTest::addColumn<qint64>("hours");
    QTest::addColumn<qint64>("minutes");
    QTest::newRow("nothing") << qint64(0) << qint64(0) << qint64(0);
    QTest::newRow("59 minutes stay minutes") << qint64(59) << qint64(0) << qint64(59);
    QTest::newRow("60 minutes make an hour") << qint64(60) << qint64(1) << qint64(0);
    QTest::newRow("119 minutes") << qint64(119) << qint64(1) << qint64(59);
    // 150 / 60 gives 2 hours and leaves 30 minutes.
    QTest::newRow("150 minutes") << qint64(150) << qint64(2) << qint64(30);
    QTest::newRow("a whole day") << qint64(1440) << qint64(24) << qint64(0);
    QTest::newRow("the used-up mark stays minutes") << qint64(-1) << qint64(0) << qint64(-1);
    // Plain division would give -1 hour and -1 minute, as C++ rounds towards zero; negative totals
    // have to skip the split and stay whole in the minutes.
    QTest::newRow("below -60 stays minutes too") << qint64(-61) << qint64(0) << qint64(-61);
}

void TestPeriods::split_minutes() {
    QFETCH(qint64, total);
    QFETCH(qint64, hours);
    QFETCH(qint64, minutes);
    // The outer parentheses are needed: the preprocessor would otherwise take the comma inside the
    // braces as the start of another QCOMPARE argument.
    QCOMPARE(zc::split_minutes(total), (zc::HoursMinutes{hours, minutes}));
}

void TestPeriods::join_minutes_data() {
    QTest::addColumn<qint64>("hours");
    QTest::addColumn<qint64>("minutes");
    QTest::addColumn<QString>("total");
    QTest::newRow("1 h 59 min") << qint64(1) << qint64(59) << u"119"_s;
    QTest::newRow("nothing is the unlimited value") << qint64(0) << qint64(0) << u"0"_s;
    QTest::newRow("2 h 30 min") << qint64(2) << qint64(30) << u"150"_s;
    // 1 * 60 + 75 = 135: minutes past 59 are neither cut off nor refused.
    QTest::newRow("minutes over 60 are added as they are") << qint64(1) << qint64(75) << u"135"_s;
    // The counterpart of the split of -1 into 0 hours and -1 minutes: 0 * 60 - 1 gives -1 again,
    // so the mark survives being split and joined.
    QTest::newRow("the used-up mark") << qint64(0) << qint64(-1) << u"-1"_s;
}

void TestPeriods::join_minutes() {
    QFETCH(qint64, hours);
    QFETCH(qint64, minutes);
    QFETCH(QString, total);
    QCOMPARE(zc::join_minutes(hours, minutes), total);
}

void TestPeriods::grants_data() {
    QTest::addColumn<QString>("timeleft");
    QTest::addColumn<qint64>("minutes");
    QTest::addColumn<qint64>("after"); // 0: refused, the time is unlimited

    QTest::newRow("more time adds up") << u"30"_s << qint64(15) << qint64(45);
    QTest::newRow("less time takes away") << u"30"_s << qint64(-10) << qint64(20);
    QTest::newRow("taking all of it leaves it used up, never unlimited")
        << u"30"_s << qint64(-30) << qint64(-1);
    QTest::newRow("taking more than is left leaves it used up")
        << u"30"_s << qint64(-90) << qint64(-1);
    QTest::newRow("a used-up account gets what is given") << u"-1"_s << qint64(20) << qint64(20);
    QTest::newRow("a count below -1 is used up too") << u"-7"_s << qint64(5) << qint64(5);
    QTest::newRow("nothing given to a used-up account leaves it used up")
        << u"-1"_s << qint64(0) << qint64(-1);
    QTest::newRow("less time for a used-up account leaves it used up")
        << u"-1"_s << qint64(-5) << qint64(-1);
    QTest::newRow("unlimited time is refused") << u"0"_s << qint64(10) << qint64(0);
    QTest::newRow("a time left never stored is unlimited")
        << QString(100, u' ') << qint64(10) << qint64(0);
    QTest::newRow("the top of the range stays there")
        << u"9223372036854775000"_s << qint64(1000) << std::numeric_limits<qint64>::max();
    QTest::newRow("the bottom of the range is used up")
        << u"5"_s << std::numeric_limits<qint64>::min() << qint64(-1);
}

void TestPeriods::grants() {
    QFETCH(QString, timeleft);
    QFETCH(qint64, minutes);
    QFETCH(qint64, after);
    const std::optional<qint64> got = zc::time_after_grant(timeleft, minutes);
    if (after == 0)
        QVERIFY(!got);
    else
        QCOMPARE(got, std::optional<qint64>(after));
}

// This main makes a QCoreApplication, so no display is needed. The .moc file has to be included
// after it because the Q_OBJECT class is declared in a source file, not a header.
QTEST_GUILESS_MAIN(TestPeriods)
#include "tst_periods.moc"
