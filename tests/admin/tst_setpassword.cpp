// The password change dialog: the old password is tested against the record
// the editor holds, the new one typed twice, and only a complete change is
// written.

#include "admin/account_commands.h"
#include "admin/frm_setpassword.h"
#include "rules/password.h"
#include "support/admin_stand_in.h"
#include "support/test_store.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace zc;

namespace {

// QCOMPARE is case-sensitive, and the caption here has a small "c", while the report of a failed
// write is expected under "Zorbel Control". The two captions can't be merged without changing what
// the dialog must show.
const QString kCaption = u"Zorbel control"_s;

struct Boxes {
    QLineEdit* old = nullptr;
    QLineEdit* fresh = nullptr;
    QLineEdit* again = nullptr;
    QPushButton* set = nullptr;
    QPushButton* cancel = nullptr;
};

// findChild searches by object name and gives null when no child has it, so these names are a
// contract with the dialog: renaming a control there must be matched here. The order of the
// initialisers must follow the order of the fields in Boxes.
Boxes boxesOf(frm_setpassword& dialog) {
    return {
        dialog.findChild<QLineEdit*>(u"txt_password"_s), dialog.findChild<QLineEdit*>(u"txt_new"_s),
        dialog.findChild<QLineEdit*>(u"txt_Renew"_s), dialog.findChild<QPushButton*>(u"cmd_set"_s),
        dialog.findChild<QPushButton*>(u"Command2"_s)};
}

// setText replaces the whole content, so a second call on the same dialog starts afresh. It sends
// no key events and therefore works on a dialog that has not been shown.
void type(const Boxes& b, const QString& old, const QString& fresh, const QString& again) {
    b.old->setText(old);
    b.fresh->setText(fresh);
    b.again->setText(again);
}

const QString kAway = u"The Zorbel Control service does not answer (The name org.zorbel.Control1 "
                      u"was not provided by any .service files)"_s;

} // namespace

class TestSetPassword : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void the_dialog_shows_its_controls();
    void change_password_data();
    void change_password();
    void enter_in_the_third_box_changes_once();
    void cancel_and_the_close_box_write_nothing_data();
    void cancel_and_the_close_box_write_nothing();
    void a_second_change_is_tested_against_the_first();
    void a_failed_write_is_reported_not_confirmed();
    void a_check_that_cannot_be_made_is_said_data();
    void a_check_that_cannot_be_made_is_said();
};

void TestSetPassword::the_dialog_shows_its_controls() {
    test::FakeApp fake;
    const int account = fake.addAccount();
    frm_setpassword dialog(fake.app, account, nullptr);
    QCOMPARE(dialog.windowTitle(), u"Please Enter Password"_s);
    QCOMPARE(dialog.size(), QSize(299, 129));
    QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
    QVERIFY(!(dialog.windowFlags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(dialog.windowFlags() & Qt::WindowMaximizeButtonHint));
    const QStringList labels{u"Please enter OLD password"_s, u"Please enter NEW password"_s,
                             u"Please Re-enter Password"_s};
    for (int i = 0; i < 3; ++i) {
        auto* label = dialog.findChild<QLabel*>(u"Label1(%1)"_s.arg(i));
        QVERIFY(label);
        QCOMPARE(label->text(), labels[i]);
    }
    const Boxes b = boxesOf(dialog);
    for (QLineEdit* box : {b.old, b.fresh, b.again}) {
        QVERIFY(box);
        QCOMPARE(box->echoMode(), QLineEdit::Password);
    }
    QCOMPARE(b.set->text(), u"Change Password"_s);
    QCOMPARE(b.cancel->text(), u"Cancel"_s);
}

void TestSetPassword::change_password_data() {
    QTest::addColumn<QString>("old");
    QTest::addColumn<QString>("fresh");
    QTest::addColumn<QString>("again");
    QTest::addColumn<QString>("message");       // the one message shown
    QTest::addColumn<QStringList>("verifying"); // what the stored record then verifies
    QTest::newRow("the old password in other capitals is accepted")
        << u"SeCReT"_s << u"apple"_s << u"apple"_s << u"Password has been changed"_s
        << QStringList{u"apple"_s};
    // The two new entries are compared without regard to capitals, so "Apple Pie" and "aPPLE pIE"
    // count as equal. Three spellings are then verified, because the stored record must ignore
    // capitals as well.
    QTest::newRow("new passwords differing only in capitals are accepted, in any case later")
        << u"secret"_s << u"Apple Pie"_s << u"aPPLE pIE"_s << u"Password has been changed"_s
        << QStringList{u"apple pie"_s, u"APPLE PIE"_s, u"Apple Pie"_s};
    QTest::newRow("two empty new boxes store the empty password")
        << u"secret"_s << QString() << QString() << u"Password has been changed"_s
        << QStringList{QString()};
    // Both mistakes are present: "secrets" is wrong, and "apple" differs from "pear". Expecting
    // one message fixes the order of the checks, with the old password tested before the new ones
    // are compared.
    QTest::newRow("a wrong old password with differing new ones reports only that")
        << u"secrets"_s << u"apple"_s << u"pear"_s << u"WRONG PASSWORD"_s
        << QStringList{u"secret"_s};
    QTest::newRow("an empty old password is wrong")
        << QString() << u"apple"_s << u"apple"_s << u"WRONG PASSWORD"_s << QStringList{u"secret"_s};
    QTest::newRow("differing new passwords are refused")
        << u"secret"_s << u"apple"_s << u"apples"_s << u"New Password is not the same"_s
        << QStringList{u"secret"_s};
}

void TestSetPassword::change_password() {
    QFETCH(QString, old);
    QFETCH(QString, fresh);
    QFETCH(QString, again);
    QFETCH(QString, message);
    QFETCH(QStringList, verifying);
    test::FakeApp fake;
    fake.addAccount({{val::logid, u"other"_s}});
    const int account = fake.addAccount();
    const QString held = fake.value(account, val::password);
    const QString otherBefore = fake.value(1, val::password);
    frm_setpassword dialog(fake.app, account, nullptr);
    dialog.show();
    const Boxes b = boxesOf(dialog);
    type(b, old, fresh, again);

    b.set->click();

    QCOMPARE(fake.messages.shown.size(), 1);
    const auto& m = fake.messages.shown.first();
    QCOMPARE(m.text, message);
    QCOMPARE(m.caption, kCaption);
    const bool changed = message == u"Password has been changed"_s;
    QCOMPARE(m.flags, changed ? 64 : 16);
    const QString stored = fake.value(account, val::password);
    QCOMPARE(stored != held, changed);
    for (const QString& typed : verifying)
        QVERIFY2(verify_password(typed, stored), qPrintable(typed));
    QCOMPARE(fake.value(1, val::password), otherBefore);
    if (changed) {
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    } else {
        // Refused: still open, every box empty for another try.
        QVERIFY(dialog.isVisible());
        QVERIFY(b.old->text().isEmpty());
        QVERIFY(b.fresh->text().isEmpty());
        QVERIFY(b.again->text().isEmpty());
    }
}

void TestSetPassword::enter_in_the_third_box_changes_once() {
    test::FakeApp fake;
    const int account = fake.addAccount();
    frm_setpassword dialog(fake.app, account, nullptr);
    dialog.show();
    const Boxes b = boxesOf(dialog);
    type(b, u"secret"_s, u"apple"_s, u"apple"_s);
    b.again->setFocus();
    QTest::keyClick(b.again, Qt::Key_Return);
    QCOMPARE(fake.messages.texts(), QStringList{u"Password has been changed"_s});
    QVERIFY(verify_password(u"apple"_s, fake.value(account, val::password)));
    QVERIFY(!dialog.isVisible());
}

void TestSetPassword::cancel_and_the_close_box_write_nothing_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("Cancel") << u"cancel"_s;
    QTest::newRow("the close box") << u"close"_s;
    QTest::newRow("Escape") << u"escape"_s;
}

void TestSetPassword::cancel_and_the_close_box_write_nothing() {
    QFETCH(QString, how);
    test::FakeApp fake;
    const int account = fake.addAccount();
    const QString held = fake.value(account, val::password);
    frm_setpassword dialog(fake.app, account, nullptr);
    dialog.show();
    const Boxes b = boxesOf(dialog);
    type(b, u"secret"_s, u"apple"_s, u"apple"_s);
    if (how == u"cancel"_s)
        b.cancel->click();
    else if (how == u"close"_s)
        dialog.close();
    else
        QTest::keyClick(b.again, Qt::Key_Escape);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(fake.messages.shown.isEmpty());
    QCOMPARE(fake.value(account, val::password), held);
}

void TestSetPassword::a_second_change_is_tested_against_the_first() {
    test::FakeApp fake;
    const int account = fake.addAccount();
    {
        frm_setpassword first(fake.app, account, nullptr);
        type(boxesOf(first), u"secret"_s, u"apple"_s, u"apple"_s);
        boxesOf(first).set->click();
    }
    // The next dialog checks against the record stored now.
    frm_setpassword second(fake.app, account, nullptr);
    const Boxes b = boxesOf(second);
    type(b, u"secret"_s, u"pear"_s, u"pear"_s);
    b.set->click();
    QCOMPARE(fake.messages.shown.last().text, u"WRONG PASSWORD"_s);
    type(b, u"APPLE"_s, u"pear"_s, u"pear"_s);
    b.set->click();
    QCOMPARE(fake.messages.texts(),
             (QStringList{u"Password has been changed"_s, u"WRONG PASSWORD"_s,
                          u"Password has been changed"_s}));
    QVERIFY(verify_password(u"pear"_s, fake.value(account, val::password)));
}

void TestSetPassword::a_failed_write_is_reported_not_confirmed() {
    test::FakeApp fake;
    const int account = fake.addAccount();
    const QString held = fake.value(account, val::password);
    FaultyStoreBackend faulty(*fake.temp.backend);
    faulty.failFromWrite = 1;
    SettingsStore store(faulty);
    fake.app.services.store = &store;
    frm_setpassword dialog(fake.app, account, nullptr);
    dialog.show();
    const Boxes b = boxesOf(dialog);
    type(b, u"secret"_s, u"apple"_s, u"apple"_s);
    b.set->click();
    QCOMPARE(fake.messages.shown.size(), 1);
    const auto& report = fake.messages.shown.first();
    QVERIFY2(report.text.startsWith(u"An error has occurred. Please report it to "_s +
                                    kSupportAddress + u": "_s),
             qPrintable(report.text));
    QCOMPARE(report.flags, 0);
    QCOMPARE(report.caption, u"Zorbel Control"_s);
    QVERIFY(dialog.isVisible());
    QCOMPARE(fake.value(account, val::password), held);
}

void TestSetPassword::a_check_that_cannot_be_made_is_said_data() {
    QTest::addColumn<QString>("old");
    QTest::addColumn<bool>("away");
    QTest::addColumn<QString>("message");
    QTest::newRow("the right password") << u"secret"_s << false << u"Password has been changed"_s;
    QTest::newRow("a wrong one") << u"secrets"_s << false << u"WRONG PASSWORD"_s;
    QTest::newRow("the right password, the service away: said, not taken for a wrong one")
        << u"secret"_s << true << kAway;
}

void TestSetPassword::a_check_that_cannot_be_made_is_said() {
    QFETCH(QString, old);
    QFETCH(bool, away);
    QFETCH(QString, message);
    test::FakeApp fake;
    test::StandInAdministration service(fake.admin);
    fake.app.services.admin = &service;
    const int account = fake.addAccount();
    const QString held = fake.value(account, val::password);
    if (away)
        service.away = kAway;
    frm_setpassword dialog(fake.app, account, nullptr);
    dialog.show();
    const Boxes b = boxesOf(dialog);
    type(b, old, u"apple"_s, u"apple"_s);
    b.set->click();
    QCOMPARE(fake.messages.texts(), QStringList{message});
    QCOMPARE(dialog.isVisible(), message != u"Password has been changed"_s);
    QCOMPARE(fake.value(account, val::password) == held, message != u"Password has been changed"_s);
}

// Supplies main() with an application object, which widgets need. The moc file must be included
// below because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestSetPassword)
#include "tst_setpassword.moc"
