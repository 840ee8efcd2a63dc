// Accounts made and changed through the administrator's windows log on
// through the real logon screen.

#include "admin/frm_setpassword.h"
#include "admin/frmadduser.h"
#include "admin_fixture.h"
#include "session/frmlogon.h"
#include "session/session_control.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace zc;
using namespace zc::test;

namespace {

// Logs account n on through the logon screen; whether it was let in.
bool log_on(FakeApp& fx, int account, const QString& typed) {
    SessionControl session(fx.app);
    frmlogon logon(session);
    logon.cbo_Username->setCurrentIndex(account - 1);
    logon.txt_password->setText(typed);
    logon.cmd_ok_Click();
    return logon.result() == QDialog::Accepted;
}

void type_into(QWidget& window, const QString& box, const QString& text) {
    auto* line = window.findChild<QLineEdit*>(box);
    QVERIFY2(line, qPrintable(box));
    line->setText(text);
}

} // namespace

class TestAccountLogon : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void a_new_account_logs_on_data();
    void a_new_account_logs_on();
    void a_changed_password_logs_on_in_any_case();
};

void TestAccountLogon::a_new_account_logs_on_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("in");
    QTest::newRow("as typed in the editor") << u"Open Sesame"_s << true;
    QTest::newRow("in other capitals") << u"oPEN sESAME"_s << true;
    QTest::newRow("another password") << u"Open Sesam"_s << false;
}

void TestAccountLogon::a_new_account_logs_on() {
    QFETCH(QString, typed);
    QFETCH(bool, in);
    FakeApp fx;
    fx.writeFirstRunValues();
    fx.app.users_count = u"0"_s;
    fx.app.editor_mode = 1;
    {
        frmadduser editor(fx.app);
        type_into(editor, u"txt_Logonid"_s, u"ann"_s);
        type_into(editor, u"txt_timelimit"_s, u"1"_s);
        // The two typings differ in case only: the same password.
        type_into(editor, u"txt_password"_s, u"Open Sesame"_s);
        type_into(editor, u"txt_repassword"_s, u"OPEN SESAME"_s);
        editor.findChild<QComboBox*>(u"cbo_used"_s)->setCurrentIndex(0);
        editor.cmd_apply_Click();
        QVERIFY(fx.messages.shown.isEmpty());
    }
    QCOMPARE(fx.global(val::Number), u"1"_s);
    QCOMPARE(log_on(fx, 1, typed), in);
    if (in) {
        QCOMPARE(fx.app.session.logon_name, u"ann"_s);
        QVERIFY(fx.app.session.countdown_started);
        QCOMPARE(fx.app.session.countdown, u"60"_s);
    } else {
        QCOMPARE(fx.messages.texts(), QStringList{u"You enter the wrong password"_s});
    }
}

void TestAccountLogon::a_changed_password_logs_on_in_any_case() {
    FakeApp fx;
    fx.writeFirstRunValues();
    const int n = add_account(fx);
    {
        frm_setpassword dialog(fx.app, n, nullptr);
        type_into(dialog, u"txt_password"_s, u"SECRET"_s);
        type_into(dialog, u"txt_new"_s, u"New One"_s);
        type_into(dialog, u"txt_Renew"_s, u"new one"_s);
        dialog.cmd_set_Click();
    }
    QCOMPARE(fx.messages.texts(), QStringList{u"Password has been changed"_s});
    fx.messages.shown.clear();
    QVERIFY(!log_on(fx, n, u"secret"_s));
    QVERIFY(log_on(fx, n, u"NEW ONE"_s));
    QVERIFY(log_on(fx, n, u"new one"_s));
}

QTEST_MAIN(TestAccountLogon)
#include "tst_account_logon.moc"
