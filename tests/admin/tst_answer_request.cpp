// The answer to a user's request for more time in the settings window:
// some or all of the minutes, a refusal, or nothing when it is cancelled.

#include "admin/frm_answer_request.h"

#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;
using namespace zc;

class tst_answer_request : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void an_answer_data();
    void an_answer();
};

void tst_answer_request::an_answer_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("minutes"); // typed into the box, 0 for none
    QTest::addColumn<int>("given");   // -1: unanswered
    QTest::newRow("all of them") << u"cmd_give"_s << 0 << 20;
    QTest::newRow("some of them") << u"cmd_give"_s << 5 << 5;
    QTest::newRow("more than asked is cut to the asked") << u"cmd_give"_s << 90 << 20;
    QTest::newRow("refused") << u"cmd_refuse"_s << 5 << 0;
    QTest::newRow("cancelled") << u"cmd_cancel"_s << 0 << -1;
}

void tst_answer_request::an_answer() {
    QFETCH(QString, button);
    QFETCH(int, minutes);
    QFETCH(int, given);
    TimeRequest r;
    r.number = 4;
    r.seat = u"seat1"_s;
    r.logonId = u"sara"_s;
    r.minutes = 20;
    r.reason = u"<b>homework</b>"_s;
    frm_answer_request form(r);
    // The reason is the user's text, shown as it is.
    QCOMPARE(form.lbl_request->text(),
             u"sara at seat1 asks for 20 minutes more: <b>homework</b>"_s);
    QCOMPARE(form.lbl_request->textFormat(), Qt::PlainText);
    QCOMPARE(form.txt_given->value(), 20);
    for (const QString& name : {u"txt_given"_s, u"cmd_give"_s, u"cmd_refuse"_s, u"cmd_cancel"_s}) {
        auto* w = form.findChild<QWidget*>(name);
        QVERIFY2(w && !w->accessibleName().isEmpty(), qPrintable(name));
    }
    if (minutes)
        form.txt_given->setValue(minutes);
    QTimer::singleShot(0, form.findChild<QPushButton*>(button), &QPushButton::click);
    form.exec();
    QCOMPARE(form.given().value_or(-1), qint64(given));
}

QTEST_MAIN(tst_answer_request)
#include "tst_answer_request.moc"
