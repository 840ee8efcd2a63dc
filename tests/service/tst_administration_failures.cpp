// What the service's client gets when the service does not do what it is
// asked: a caller who is not an administrator gets the logon ids and no
// other account's values, and changes nothing; the password change with
// the service stopped says that the service does not answer; and a change
// whose answer is held past the client's time-out (the service stopped
// with SIGSTOP, then continued, or restarted) is reported as what became
// of it: stored, not stored, or not known.

#include "admin/frm_setpassword.h"
#include "admin/frmadduser.h"
#include "admin/settings_pages.h"
#include "remote/remote_administration.h"
#include "service_fixture.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <csignal>
#include <sqlite3.h>

using namespace Qt::StringLiterals;
using namespace zc;
using namespace zc::test;

namespace {

const QString kNoAnswer = u"The Zorbel Control service does not answer"_s;
const QString kNotKnown = u"It is not known whether the change was kept"_s;

// The service's calls from this process, with the test's step before the
// client asks whether a change whose answer did not come was kept.
class HeldCalls final : public ServiceCalls {
public:
    explicit HeldCalls(std::unique_ptr<ServiceCalls> bus)
        : bus_(std::move(bus)) {}
    QDBusMessage call(const QDBusMessage& message, int timeoutMs) override {
        if (message.member() == u"ChangeKept" && beforeAsking) {
            asked = true;
            beforeAsking();
        }
        return bus_->call(message, timeoutMs);
    }
    std::function<void()> beforeAsking;
    bool asked = false;

private:
    std::unique_ptr<ServiceCalls> bus_;
};

QStringList texts(const FakeMessages& messages) {
    return messages.texts();
}

} // namespace

class tst_administration_failures : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void a_caller_who_is_not_an_administrator_gets_only_the_logon_ids_data();
    void a_caller_who_is_not_an_administrator_gets_only_the_logon_ids();
    void a_client_from_before_the_update_is_told_to_restart();
    void the_password_change_with_the_service_stopped_says_so();
    void a_held_reply_tells_what_became_of_the_change_data();
    void a_held_reply_tells_what_became_of_the_change();

private:
    void stop_service() { ::kill(pid_t(f_.servicePid()), SIGSTOP); }
    void continue_service() { ::kill(pid_t(f_.servicePid()), SIGCONT); }

    ServiceFixture f_;
    QString helper_;
};

void tst_administration_failures::initTestCase() {
    QString why;
    if (!f_.start(&why))
        QSKIP(qPrintable(why));
    QVERIFY2(f_.startService(), qPrintable(f_.journal()));
    f_.data.writeFirstRunValues();
    f_.addAccount({{val::logid, u"boss"_s}, {val::rights, u"1"_s}, {val::Real_name, u"Boss"_s}});
    f_.addAccount({{val::logid, u"ann"_s}, {val::Real_name, u"Ann Other"_s}});
    // The helper runs as another user, from a copy that user can read.
    helper_ = f_.nobody().copy(QCoreApplication::applicationDirPath() + u"/admin_client_helper"_s);
    QVERIFY(!helper_.isEmpty());
    // A desktop user's session with nobody logged on.
    f_.addSession(u"n1"_s, OtherUser::kUid, u"nobody"_s);
}

void tst_administration_failures::
    a_caller_who_is_not_an_administrator_gets_only_the_logon_ids_data() {
    QTest::addColumn<QStringList>("call");
    QTest::addColumn<QString>("answer");
    const QString refused = u"failed only root or an administrator logged on in this session may "
                            u"do that"_s;
    QTest::newRow("the count") << QStringList{u"count"_s} << u"ok 2"_s;
    QTest::newRow("the logon ids") << QStringList{u"logonIds"_s} << u"ok boss,ann"_s;
    QTest::newRow("an account") << QStringList{u"account"_s, u"2"_s} << refused;
    QTest::newRow("the list") << QStringList{u"accounts"_s, u"logid"_s} << refused;
    QTest::newRow("the global settings") << QStringList{u"settings"_s} << refused;
    QTest::newRow("a password check: refused, never a wrong password")
        << QStringList{u"verify"_s, u"2"_s, u"secret"_s} << refused;
    QTest::newRow("a new administrator") << QStringList{u"add"_s, u"evil"_s, u"pw"_s} << refused;
    QTest::newRow("a save") << QStringList{u"save"_s, u"2"_s} << refused;
    QTest::newRow("a deletion") << QStringList{u"remove"_s, u"2"_s} << refused;
    QTest::newRow("more time") << QStringList{u"resetTime"_s, u"2"_s, u"0"_s} << refused;
    QTest::newRow("a new password") << QStringList{u"setPassword"_s, u"2"_s, u"x"_s} << refused;
    QTest::newRow("the settings' Apply") << QStringList{u"apply"_s, u"muser"_s, u"x"_s} << refused;
}

void tst_administration_failures::a_caller_who_is_not_an_administrator_gets_only_the_logon_ids() {
    QFETCH(QStringList, call);
    QFETCH(QString, answer);
    QStringList before;
    for (int n = 1; n <= 3; ++n)
        for (const QString& name : user_values())
            before << f_.value(n, name);
    for (const NamedText& v : first_run_values())
        before << f_.data.global(v.name);
    auto p = f_.spawnAsNobody(helper_, call, u"n1"_s);
    QVERIFY(p->waitForFinished(60000));
    const QString said = QString::fromUtf8(p->readAllStandardOutput()).trimmed();
    QCOMPARE(said, answer);
    QStringList after;
    for (int n = 1; n <= 3; ++n)
        for (const QString& name : user_values())
            after << f_.value(n, name);
    for (const NamedText& v : first_run_values())
        after << f_.data.global(v.name);
    QCOMPARE(after, before);
}

void tst_administration_failures::a_client_from_before_the_update_is_told_to_restart() {
    // Its reads of the store's values, as that client made them: refused
    // with the reason, which it shows while the seat stays at its logon
    // screen.
    const QDBusMessage read = f_.call(u"org.zorbel.Control1.Store"_s, u"ReadBelow"_s,
                                      {u"HKEY_LOCAL_MACHINE\\Software\\Zorbel Inc\\Zorbel "
                                       u"Control"_s,
                                       QStringList{val::logid}});
    QCOMPARE(read.type(), QDBusMessage::ErrorMessage);
    QCOMPARE(read.errorName(), u"org.freedesktop.DBus.Error.UnknownInterface"_s);
    QVERIFY2(read.errorMessage().contains(u"Restart Zorbel Control"_s),
             qPrintable(read.errorMessage()));
    QVERIFY(!read.errorMessage().contains(u"ann"_s));
}

void tst_administration_failures::the_password_change_with_the_service_stopped_says_so() {
    FakeApp client;
    const auto calls = make_bus_calls(QDBusConnection::systemBus());
    RemoteAdministration remote(*calls);
    client.app.services.admin = &remote;
    const QString record = f_.value(2, val::password);
    f_.stopService();
    {
        frm_setpassword dialog(client.app, 2);
        dialog.show();
        dialog.findChild<QLineEdit*>(u"txt_password"_s)->setText(u"secret"_s);
        dialog.findChild<QLineEdit*>(u"txt_new"_s)->setText(u"apple"_s);
        dialog.findChild<QLineEdit*>(u"txt_Renew"_s)->setText(u"apple"_s);
        dialog.cmd_set_Click();
        QCOMPARE(client.messages.shown.size(), 1);
        QVERIFY2(client.messages.shown[0].text.startsWith(kNoAnswer),
                 qPrintable(client.messages.shown[0].text));
        QVERIFY(!texts(client.messages).contains(u"WRONG PASSWORD"_s));
        QVERIFY(dialog.isVisible());
    }
    QVERIFY2(f_.startService(), qPrintable(f_.journal()));
    QCOMPARE(f_.value(2, val::password), record);
}

void tst_administration_failures::a_held_reply_tells_what_became_of_the_change_data() {
    QTest::addColumn<bool>("settings"); // else an account's save in the editor
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<bool>("stored");
    QTest::addColumn<QString>("says"); // empty: nothing said, as for a change that went through

    for (const bool settings : {true, false}) {
        const char* what = settings ? "the settings' Apply" : "an account's save";
        QTest::addRow("%s, stored", what) << settings << u"continue"_s << true << QString();
        QTest::addRow("%s, stored, the service restarted before the question", what)
            << settings << u"continue and restart"_s << true << QString();
        QTest::addRow("%s, the held call lost with the service, which started again", what)
            << settings << u"kill and start"_s << false
            << (settings ? u"The settings could not be saved. The change was not stored"_s
                         : u"The change was not stored"_s);
        QTest::addRow("%s, the question unanswered too", what)
            << settings << u"nothing"_s << false << kNotKnown;
    }
    QTest::newRow("an account's save refused meanwhile: not stored")
        << false << u"delete the account, continue"_s << false << u"The change was not stored"_s;
}

void tst_administration_failures::a_held_reply_tells_what_became_of_the_change() {
    QFETCH(bool, settings);
    QFETCH(QString, meanwhile);
    QFETCH(bool, stored);
    QFETCH(QString, says);
    f_.data.setGlobal(val::Number, u"2"_s);
    f_.data.setGlobal(val::muser, u"before"_s);
    f_.data.store().put(key::user(2), val::Real_name, u"Ann Other"_s);

    FakeApp client;
    HeldCalls calls(make_bus_calls(QDBusConnection::systemBus()));
    // The answer waits a moment; the question after it long enough for a
    // restart, unless it is to go unanswered too.
    RemoteAdministration remote(calls, {400, meanwhile == u"nothing" ? 400 : 20000});
    client.app.services.admin = &remote;
    client.app.selected_user = 2;
    client.app.editor_mode = 2;
    QPushButton apply;
    QAction create;
    SettingsPages pages(client.app, apply, create);
    // The tabs belong to the window that shows them.
    QWidget host;
    for (QWidget* w : {pages.general(), pages.timeOuts(), pages.logging()})
        w->setParent(&host);
    std::unique_ptr<frmadduser> editor;
    if (settings) {
        QVERIFY(pages.get_settings());
        pages.timeOuts()->findChild<QCheckBox*>(u"chk_message"_s)->setChecked(true);
        pages.timeOuts()->findChild<QPlainTextEdit*>(u"txt_message"_s)->setPlainText(u"after"_s);
    } else {
        editor = std::make_unique<frmadduser>(client.app);
        editor->txt_realname->setText(u"Ann Changed"_s);
    }
    client.messages.shown.clear();
    // The journal's line of the change stored, as often as it stands there now:
    // with what the service wrote for the rows before taken in first, or
    // their line would be taken for this change's.
    const QString line = settings ? u"global settings applied"_s : u"account 2 (ann) saved"_s;
    QCoreApplication::processEvents();
    const qsizetype lines = f_.journal().count(line);

    calls.beforeAsking = [&] {
        if (meanwhile == u"continue") {
            continue_service();
        } else if (meanwhile == u"continue and restart") {
            continue_service();
            QTRY_VERIFY(f_.journal().count(line) > lines);
            f_.stopService();
            QVERIFY2(f_.startService(), qPrintable(f_.journal()));
        } else if (meanwhile == u"kill and start") {
            f_.killService();
            QVERIFY2(f_.startService(), qPrintable(f_.journal()));
        } else if (meanwhile == u"delete the account, continue") {
            f_.data.setGlobal(val::Number, u"1"_s);
            continue_service();
        }
    };
    stop_service();
    const bool done = settings ? pages.cmd_apply_Click() : editor->do_all_checks();
    continue_service();
    QVERIFY(calls.asked);

    const QStringList shown = texts(client.messages);
    QVERIFY2(done == stored, qPrintable(u"reported %1, shown: %2"_s.arg(
                                 done ? u"stored"_s : u"not stored"_s, shown.join(u'\n'))));
    if (says.isEmpty()) {
        QCOMPARE(shown, QStringList());
    } else {
        QVERIFY2(!shown.isEmpty() && shown.first().startsWith(says), qPrintable(shown.join(u'\n')));
        // What the service did not do is said as such.
        if (says != kNotKnown)
            QVERIFY2(shown.first().contains(u"did not answer in time"_s),
                     qPrintable(shown.first()));
        // Said only when it is known.
        if (says == kNotKnown)
            for (const QString& text : shown)
                QVERIFY2(!text.contains(u"Nothing was changed"_s), qPrintable(text));
    }
    // The store holds the change exactly when it was reported stored (a
    // change of unknown fate is left to the service).
    QTRY_VERIFY(f_.servicePid() != 0);
    if (says != kNotKnown) {
        if (settings)
            QCOMPARE(f_.data.global(val::muser), stored ? u"after"_s : u"before"_s);
        else
            QCOMPARE(f_.value(2, val::Real_name), stored ? u"Ann Changed"_s : u"Ann Other"_s);
    }
    // Whatever happened, the service answers again.
    const auto fresh = make_bus_calls(QDBusConnection::systemBus());
    QTRY_VERIFY(RemoteAdministration(*fresh).count());
}

QTEST_MAIN(tst_administration_failures)
#include "tst_administration_failures.moc"
