// The time left a seat's counted minutes leave in the store, whatever was
// stored meanwhile.
#include "store/unsaved_times.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TstChargedTimeleft : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void charged_data();
    void charged();
};

void TstChargedTimeleft::charged_data() {
    QTest::addColumn<QString>("now");
    QTest::addColumn<QString>("known");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("stored");
    QTest::newRow("nobody else wrote: the count") << u"29"_s << u"29"_s << u"28"_s << u"28"_s;
    QTest::newRow("the used-up mark over the last count") << u"1"_s << u"1"_s << u"-1"_s << u"-1"_s;
    QTest::newRow("a reset meanwhile stands, the minute charged")
        << u"60"_s << u"29"_s << u"28"_s << u"59"_s;
    QTest::newRow("another seat's minute and this seat's three both charged")
        << u"28"_s << u"29"_s << u"26"_s << u"25"_s;
    QTest::newRow("the minutes of a time-out are the count down to zero")
        << u"50"_s << u"5"_s << u"-1"_s << u"45"_s;
    QTest::newRow("a result of zero is used up, never unlimited")
        << u"3"_s << u"10"_s << u"7"_s << u"-1"_s;
    QTest::newRow("a result below zero is used up") << u"2"_s << u"10"_s << u"5"_s << u"-1"_s;
    QTest::newRow("an unlimited 0 is never subtracted from")
        << u"0"_s << u"29"_s << u"28"_s << u"0"_s;
    QTest::newRow("a used-up -1 is never subtracted from")
        << u"-1"_s << u"29"_s << u"28"_s << u"-1"_s;
    QTest::newRow("a value that cannot be read takes the count")
        << QString(100, u' ') << u"29"_s << u"28"_s << u"28"_s;
    QTest::newRow("no minute counted leaves another's value")
        << u"40"_s << u"28"_s << u"28"_s << u"40"_s;
}

void TstChargedTimeleft::charged() {
    QFETCH(QString, now);
    QFETCH(QString, known);
    QFETCH(QString, text);
    QFETCH(QString, stored);
    QCOMPARE(zc::charged_timeleft(now, known, text), stored);
}

QTEST_GUILESS_MAIN(TstChargedTimeleft)
#include "tst_charged_timeleft.moc"
