#include "admin/frmadduser.h"
#include "admin/limited_text_edit.h"
#include "admin_fixture.h"
#include "support/service_log.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using namespace zc;
using namespace zc::test;

namespace {

// A new account with every box filled and every switch on, in the order an
// administrator would fill them in.
const Values kFilled{
    {u"txt_realname"_s, u"Kim Lee"_s},
    {u"txt_Logonid"_s, u"kim"_s},
    {u"txt_timelimit"_s, u"2"_s},
    {u"txt_password"_s, u"pw"_s},
    {u"txt_repassword"_s, u"pw"_s},
    {u"chk_loguser"_s, u"1"_s},
    {u"txt_Logfile"_s, u"/logs/kim.log"_s},
    {u"chk_message"_s, u"1"_s},
    {u"txt_message"_s, u"Hi Kim"_s},
    {u"chk_wavfle"_s, u"1"_s},
    {u"txt_wavfilename"_s, u"/s/kim.wav"_s},
};

// Sets the editor's controls: text boxes get the text, check boxes and
// options "1" or "0", the period list an index.
void set_controls(frmadduser& editor, const Values& values) {
    for (const auto& [name, text] : values) {
        QObject* control = editor.findChild<QObject*>(name);
        QVERIFY2(control, qPrintable(name));
        if (auto* line = qobject_cast<QLineEdit*>(control))
            line->setText(text);
        else if (auto* box = qobject_cast<QPlainTextEdit*>(control))
            box->setPlainText(text);
        else if (auto* combo = qobject_cast<QComboBox*>(control))
            combo->setCurrentIndex(text.toInt());
        else if (auto* button = qobject_cast<QAbstractButton*>(control))
            button->setChecked(text == u"1"_s);
    }
}

// kFilled without the boxes named in `omit`, and with `changes` applied.
Values filled_but(const QStringList& omit, const Values& changes = {}) {
    Values values;
    for (const auto& entry : kFilled)
        if (!omit.contains(entry.first))
            values << entry;
    for (const auto& change : changes) {
        bool found = false;
        for (auto& entry : values)
            if (entry.first == change.first) {
                entry.second = change.second;
                found = true;
            }
        if (!found)
            values << change;
    }
    return values;
}

std::unique_ptr<frmadduser> open_editor(FakeApp& fx, int mode, int account = 0) {
    fx.app.editor_mode = mode;
    fx.app.selected_user = account;
    return std::make_unique<frmadduser>(fx.app);
}

// Every stored value of the count and of accounts 1 to 3, with whether each
// account's key exists.
QStringList snapshot(FakeApp& fx) {
    QStringList out{fx.global(val::Number)};
    for (int n = 1; n <= 3; ++n) {
        out << (fx.temp.backend->keyExists(u"HKEY_LOCAL_MACHINE\\"_s + key::user(n)) ? u"key"_s
                                                                                     : u"none"_s);
        for (const QString& name : user_values())
            out << fx.value(n, name);
    }
    return out;
}

const QString kCaption = u"Zorbel Control"_s;
const QString kNotANumber = u"The Hours and Minutes boxes of Time Limit and Time Left may hold "
                            u"whole numbers only. Please correct them on the Time tab."_s;
const QString kControlInLogonId = u"The Logon ID may not hold line breaks, tabs or other control "
                                  u"characters. Please remove them."_s;
const QString kNotSaved = u"The account could not be saved: the settings store did not take the "
                          u"changes, so it still holds what it held before. Please try again."_s;

} // namespace

class TestAccountSave : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void a_refused_save_writes_nothing_data();
    void a_refused_save_writes_nothing();
    void a_new_account_stores_its_fields_data();
    void a_new_account_stores_its_fields();
    void passwords_typed_in_different_case_are_equal();
    void a_new_account_takes_the_next_number();
    void apply_twice_in_add_mode_makes_one_account();
    void modify_mode_keeps_the_count_the_last_reset_and_the_held_record();
    void modify_mode_without_a_stored_password_saves_at_once();
    void a_used_up_time_left_is_saved_again_as_minus_one();
    void times_too_long_for_their_boxes_are_shown_and_saved_whole_data();
    void times_too_long_for_their_boxes_are_shown_and_saved_whole();
    void a_failed_write_leaves_the_store_as_it_was_data();
    void a_failed_write_leaves_the_store_as_it_was();
    void the_log_file_lies_in_the_services_folder_data();
    void the_log_file_lies_in_the_services_folder();
};

void TestAccountSave::a_refused_save_writes_nothing_data() {
    QTest::addColumn<Values>("controls");
    QTest::addColumn<QString>("message");

    const QString logon = u"You MUST supply a logon ID for the new user"_s;
    QTest::newRow("every box empty: only the logon id is asked for") << Values{} << logon;
    QTest::newRow("no logon id") << filled_but({u"txt_Logonid"_s}) << logon;
    QTest::newRow("no time limit")
        << filled_but({u"txt_timelimit"_s}) << u"You MUST supply a time limit for this user"_s;
    QTest::newRow("a logon id of spaces is not empty")
        << filled_but({u"txt_timelimit"_s}, {{u"txt_Logonid"_s, u"  "_s}})
        << u"You MUST supply a time limit for this user"_s;
    QTest::newRow("a logon id with a line break pasted into it")
        << filled_but({u"txt_timelimit"_s}, {{u"txt_Logonid"_s, u"kim\nroot"_s}})
        << kControlInLogonId;
    QTest::newRow("a logon id with a tab")
        << filled_but({}, {{u"txt_Logonid"_s, u"kim\t"_s}}) << kControlInLogonId;
    QTest::newRow("a logon id with a Unicode line separator")
        << filled_but({}, {{u"txt_Logonid"_s, u"kim\u2028root"_s}}) << kControlInLogonId;
    QTest::newRow("no password") << filled_but({u"txt_password"_s})
                                 << u"You MUST supply a default password for the user"_s;
    QTest::newRow("passwords that differ") << filled_but({}, {{u"txt_repassword"_s, u"px"_s}})
                                           << u"The Passwords Don't match. please fix  this"_s;
    QTest::newRow("a log file switched on without a name")
        << filled_but({u"txt_Logfile"_s})
        << u"You MUST enter a log filename, since you have that option checked"_s;
    QTest::newRow("the log file is asked for first when message and sound lack theirs too")
        << filled_but({u"txt_Logfile"_s, u"txt_message"_s, u"txt_wavfilename"_s})
        << u"You MUST enter a log filename, since you have that option checked"_s;
    QTest::newRow("a message switched on without a text")
        << filled_but({u"txt_message"_s})
        << u"You MUST enter a message to be displayed, since you have that option checked"_s;
    QTest::newRow("a sound switched on without a file")
        << filled_but({u"txt_wavfilename"_s})
        << u"You MUST enter a wav file to be played, since you have that option checked"_s;
    QTest::newRow("text pasted into a minutes box")
        << filled_but({}, {{u"txt_minutes"_s, u"1a"_s}}) << kNotANumber;
    QTest::newRow("text pasted into the time-left hours box")
        << filled_but({}, {{u"txt_timeleft"_s, u"x"_s}}) << kNotANumber;
}

void TestAccountSave::a_refused_save_writes_nothing() {
    QFETCH(Values, controls);
    QFETCH(QString, message);
    FakeApp fx;
    fx.setGlobal(val::Number, u"0"_s);
    fx.app.users_count = u"0"_s;
    auto editor = open_editor(fx, 1);
    set_controls(*editor, controls);
    const QStringList before = snapshot(fx);
    const bool unsaved = editor->cmd_apply->isEnabled();

    editor->cmd_apply_Click(); // an untouched editor's button is disabled
    QCOMPARE(fx.messages.texts(), QStringList{message});
    QCOMPARE(fx.messages.shown[0].flags, 16);
    QCOMPARE(fx.messages.shown[0].caption, kCaption);
    QCOMPARE(snapshot(fx), before);
    QCOMPARE(editor->cmd_apply->isEnabled(), unsaved);
    QVERIFY(!editor->cmd_resetd->isEnabled());
}

void TestAccountSave::a_new_account_stores_its_fields_data() {
    QTest::addColumn<Values>("controls");
    QTest::addColumn<Values>("stored");
    QTest::addColumn<Values>("shown"); // boxes the save filled in

    QTest::newRow("2 hours with untouched boxes: 120 minutes twice")
        << filled_but({}) << Values{{val::timelimit, u"120"_s}, {val::timeleft, u"120"_s}}
        << Values{{u"txt_minutes"_s, u"0"_s}, {u"txt_timeleft"_s, u"2"_s}, {u"txt_lmin"_s, u"0"_s}};
    QTest::newRow("0 hours 0 minutes: unlimited")
        << filled_but({}, {{u"txt_timelimit"_s, u"0"_s}, {u"txt_minutes"_s, u"0"_s}})
        << Values{{val::timelimit, u"0"_s}, {val::timeleft, u"0"_s}}
        << Values{{u"txt_timeleft"_s, u"0"_s}, {u"txt_lmin"_s, u"0"_s}};
    QTest::newRow("3 hours with 1:15 left")
        << filled_but({}, {{u"txt_timelimit"_s, u"3"_s},
                           {u"txt_timeleft"_s, u"1"_s},
                           {u"txt_lmin"_s, u"15"_s}})
        << Values{{val::timelimit, u"180"_s}, {val::timeleft, u"75"_s}}
        << Values{{u"txt_minutes"_s, u"0"_s}};
    QTest::newRow("an empty real name takes the logon id")
        << filled_but({u"txt_realname"_s}) << Values{{val::Real_name, u"kim"_s}}
        << Values{{u"txt_realname"_s, u"kim"_s}};
    QTest::newRow("a logon id of one space is accepted")
        << filled_but({}, {{u"txt_Logonid"_s, u" "_s}})
        << Values{{val::logid, u" "_s}, {val::Real_name, u"Kim Lee"_s}} << Values{};
    QTest::newRow("a period never chosen stores -1")
        << filled_but({}) << Values{{val::used, u"-1"_s}} << Values{};
    QTest::newRow("a chosen period stores its index")
        << filled_but({}, {{u"cbo_used"_s, u"2"_s}}) << Values{{val::used, u"2"_s}} << Values{};
    QTest::newRow("every switch and text is stored")
        << filled_but({}, {{u"txt_Windowsid"_s, u"klee"_s},
                           {u"txt_usernotes"_s, u"Tuesdays only"_s},
                           {u"opt_Apps(1)"_s, u"1"_s},
                           {u"opt_inout(2)"_s, u"1"_s}})
        << Values{{val::Real_name, u"Kim Lee"_s},
                  {val::logid, u"kim"_s},
                  {val::winid, u"klee"_s},
                  {val::rights, u"0"_s},
                  {val::Notes, u"Tuesdays only"_s},
                  {val::lonoff, u"1"_s},
                  {val::lname, u"/logs/kim.log"_s},
                  {val::apps, u"1"_s},
                  {val::clogs, u"2"_s},
                  {val::ckmessage, u"1"_s},
                  {val::dmessage, u"Hi Kim"_s},
                  {val::wavof, u"1"_s},
                  {val::wavfilename, u"/s/kim.wav"_s}}
        << Values{};
    QTest::newRow("choices are stored though the log box was cleared after")
        << filled_but({u"txt_Logfile"_s}, {{u"opt_Apps(1)"_s, u"1"_s},
                                           {u"opt_inout(3)"_s, u"1"_s},
                                           {u"chk_loguser"_s, u"0"_s}})
        << Values{{val::lonoff, u"0"_s}, {val::apps, u"1"_s}, {val::clogs, u"3"_s}} << Values{};
    QTest::newRow("an administrator has no limit and never resets")
        << filled_but({}, {{u"chk_admin"_s, u"1"_s}})
        << Values{{val::rights, u"1"_s}, {val::timelimit, u"0"_s}, {val::used, u"3"_s}} << Values{};
}

void TestAccountSave::a_new_account_stores_its_fields() {
    QFETCH(Values, controls);
    QFETCH(Values, stored);
    QFETCH(Values, shown);
    FakeApp fx;
    fx.setGlobal(val::Number, u"0"_s);
    fx.app.users_count = u"0"_s;
    auto editor = open_editor(fx, 1);
    set_controls(*editor, controls);

    editor->cmd_apply->click();
    QCOMPARE(fx.messages.texts(), QStringList());
    QVERIFY(!editor->cmd_apply->isEnabled());
    QCOMPARE(fx.global(val::Number), u"1"_s);
    QCOMPARE(fx.value(1, val::lastres), date_text(fx.clock.today()));
    for (const auto& [name, text] : stored)
        QCOMPARE(fx.value(1, name), text);
    for (const auto& [box, text] : shown)
        QCOMPARE(editor->findChild<QLineEdit*>(box)->text(), text);
    // Every value of the record exists.
    for (const QString& name : user_values())
        QVERIFY2(!is_missing(fx.value(1, name)), qPrintable(name));
    QVERIFY(verify_password(u"pw"_s, fx.value(1, val::password)));
}

void TestAccountSave::passwords_typed_in_different_case_are_equal() {
    FakeApp fx;
    fx.app.users_count = u"0"_s;
    auto editor = open_editor(fx, 1);
    set_controls(*editor, filled_but({}, {{u"txt_password"_s, u"Secret"_s},
                                          {u"txt_repassword"_s, u"sECRET"_s}}));
    editor->cmd_apply->click();
    QCOMPARE(fx.messages.texts(), QStringList());
    const QString record = fx.value(1, val::password);
    QVERIFY(record != u"Secret"_s);
    QVERIFY(verify_password(u"secret"_s, record));
    QVERIFY(verify_password(u"SECRET"_s, record));
}

void TestAccountSave::a_new_account_takes_the_next_number() {
    FakeApp fx;
    add_account(fx, {{val::Real_name, u"One"_s}});
    add_account(fx, {{val::Real_name, u"Two"_s}});
    fx.app.users_count = u"2"_s;
    fx.app.selected_user = 1;
    auto editor = open_editor(fx, 1, 1);
    set_controls(*editor, kFilled);
    editor->cmd_apply->click();
    QCOMPARE(fx.global(val::Number), u"3"_s);
    QCOMPARE(fx.value(3, val::Real_name), u"Kim Lee"_s);
    QCOMPARE(fx.value(1, val::Real_name), u"One"_s);
    QCOMPARE(fx.value(2, val::Real_name), u"Two"_s);
}

void TestAccountSave::apply_twice_in_add_mode_makes_one_account() {
    FakeApp fx;
    fx.app.users_count = u"0"_s;
    auto editor = open_editor(fx, 1);
    set_controls(*editor, kFilled);
    editor->cmd_apply->click();
    fx.clock.setDate(fx.clock.today().addDays(1));
    editor->txt_realname->setText(u"Kim Lee-Park"_s);
    editor->cmd_apply->click();

    QCOMPARE(fx.messages.texts(), QStringList());
    QCOMPARE(fx.global(val::Number), u"1"_s);
    QVERIFY(!fx.temp.backend->keyExists(u"HKEY_LOCAL_MACHINE\\"_s + key::user(2)));
    QCOMPARE(fx.value(1, val::Real_name), u"Kim Lee-Park"_s);
    QCOMPARE(fx.value(1, val::lastres), date_text(fx.clock.today()));
    QVERIFY(editor->adding());
}

void TestAccountSave::modify_mode_keeps_the_count_the_last_reset_and_the_held_record() {
    FakeApp fx;
    add_account(fx);
    const int n = add_account(fx, {{val::Real_name, u"Ann"_s}, {val::lastres, u"2025-12-24"_s}});
    fx.setGlobal(val::Number, u"2"_s);
    const QString record = fx.value(n, val::password);
    fx.app.users_count = u"7"_s; // whatever it says, modify mode ignores it
    auto editor = open_editor(fx, 2, n);
    editor->txt_realname->setText(u"Ann Marie"_s);
    editor->txt_timelimit->setText(u"3"_s);

    editor->cmd_apply->click();
    QCOMPARE(fx.messages.texts(), QStringList());
    QVERIFY(!editor->cmd_apply->isEnabled());
    QCOMPARE(fx.global(val::Number), u"2"_s);
    QCOMPARE(fx.value(n, val::lastres), u"2025-12-24"_s);
    QCOMPARE(fx.value(n, val::password), record);
    QCOMPARE(fx.value(n, val::Real_name), u"Ann Marie"_s);
    QCOMPARE(fx.value(n, val::timelimit), u"210"_s); // 3 hours and the stored 30 minutes
    QCOMPARE(fx.value(1, val::Real_name), u"Fred Bloggs"_s);
}

void TestAccountSave::modify_mode_without_a_stored_password_saves_at_once() {
    FakeApp fx;
    add_account(fx, {{val::password, QString()}, {val::lonoff, u"1"_s}, {val::lname, QString()}});
    auto editor = open_editor(fx, 2, 1);
    editor->txt_usernotes->setPlainText(u"no password yet"_s);
    editor->cmd_apply->click();
    QCOMPARE(fx.messages.texts(), QStringList());
    QCOMPARE(fx.value(1, val::Notes), u"no password yet"_s);
    QCOMPARE(fx.value(1, val::password), QString());
}

void TestAccountSave::a_used_up_time_left_is_saved_again_as_minus_one() {
    FakeApp fx;
    add_account(fx, {{val::timelimit, u"45"_s}, {val::timeleft, u"-1"_s}});
    auto editor = open_editor(fx, 2, 1);
    editor->txt_Windowsid->setText(u"fred2"_s);
    editor->cmd_apply->click();
    QCOMPARE(fx.value(1, val::timeleft), u"-1"_s);
    QCOMPARE(fx.value(1, val::timelimit), u"45"_s);
}

void TestAccountSave::times_too_long_for_their_boxes_are_shown_and_saved_whole_data() {
    QTest::addColumn<QString>("timelimit");
    QTest::addColumn<QString>("timeleft");
    QTest::addColumn<bool>("resetTime");
    QTest::addColumn<QStringList>("boxes"); // hours, minutes; hours, minutes
    QTest::addColumn<QString>("savedLeft");
    QTest::newRow("1000 hours, one digit more than the hours boxes take")
        << u"60000"_s << u"60000"_s << false << QStringList{u"1000"_s, u"0"_s, u"1000"_s, u"0"_s}
        << u"60000"_s;
    QTest::newRow("a longer allowance with a shorter time left")
        << u"99999"_s << u"6000"_s << false << QStringList{u"1666"_s, u"39"_s, u"100"_s, u"0"_s}
        << u"6000"_s;
    QTest::newRow("Reset Time copies the whole allowance into the time left")
        << u"60030"_s << u"5"_s << true << QStringList{u"1000"_s, u"30"_s, u"1000"_s, u"30"_s}
        << u"60030"_s;
}

void TestAccountSave::times_too_long_for_their_boxes_are_shown_and_saved_whole() {
    QFETCH(QString, timelimit);
    QFETCH(QString, timeleft);
    QFETCH(bool, resetTime);
    QFETCH(QStringList, boxes);
    QFETCH(QString, savedLeft);
    FakeApp fx;
    add_account(fx, {{val::timelimit, timelimit}, {val::timeleft, timeleft}});
    auto editor = open_editor(fx, 2, 1);
    // As the reset writes it.
    editor->hooks.reset_time = [&](int account, qint64, qint64 hours, qint64 minutes) {
        fx.store().put(key::user(account), val::timeleft, join_minutes(hours, minutes));
        return EditorReset{true};
    };
    if (resetTime)
        editor->cmd_restime->click();
    QCOMPARE((QStringList{editor->txt_timelimit->text(), editor->txt_minutes->text(),
                          editor->txt_timeleft->text(), editor->txt_lmin->text()}),
             boxes);
    editor->txt_Windowsid->setText(u"fred2"_s);
    editor->cmd_apply->click();
    QCOMPARE(fx.messages.texts(), QStringList());
    QCOMPARE(fx.value(1, val::timelimit), timelimit);
    QCOMPARE(fx.value(1, val::timeleft), savedLeft);
}

void TestAccountSave::a_failed_write_leaves_the_store_as_it_was_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("failFromWrite");
    QTest::addColumn<bool>("failCommit");
    // Adding writes "Number", 17 values and "lastres"; modifying 16 values
    // (the time left only when it was changed).
    QTest::newRow("adding: the count cannot be written") << 1 << 1 << false;
    QTest::newRow("adding: a write half way fails") << 1 << 9 << false;
    QTest::newRow("adding: the last-reset date cannot be written") << 1 << 19 << false;
    QTest::newRow("adding: the commit fails") << 1 << 0 << true;
    QTest::newRow("modifying: the first value cannot be written") << 2 << 1 << false;
    QTest::newRow("modifying: a write half way fails") << 2 << 9 << false;
    QTest::newRow("modifying: the last value cannot be written") << 2 << 16 << false;
    QTest::newRow("modifying: the commit fails") << 2 << 0 << true;
}

void TestAccountSave::a_failed_write_leaves_the_store_as_it_was() {
    QFETCH(int, mode);
    QFETCH(int, failFromWrite);
    QFETCH(bool, failCommit);
    FakeApp fx;
    add_account(fx, {{val::Real_name, u"Ann"_s}});
    fx.app.users_count = u"1"_s;
    FaultyStoreBackend faulty(*fx.temp.backend);
    SettingsStore store(faulty);
    fx.app.services.store = &store;
    auto editor = open_editor(fx, mode, 1);
    set_controls(*editor, mode == 1 ? kFilled
                                    : Values{{u"txt_realname"_s, u"Ann Marie"_s},
                                             {u"txt_timelimit"_s, u"4"_s}});
    const QStringList before = snapshot(fx);
    faulty.failFromWrite = failFromWrite;
    faulty.failCommit = failCommit;

    editor->cmd_apply->click();
    QCOMPARE(fx.messages.texts(), QStringList{kNotSaved});
    QCOMPARE(fx.messages.shown[0].caption, kCaption);
    QCOMPARE(fx.messages.shown[0].flags, 16);
    QVERIFY(faulty.writes >= qMax(failFromWrite, 1));
    QCOMPARE(snapshot(fx), before);
    QVERIFY(editor->cmd_apply->isEnabled());

    // Once the store takes writes again, the same Apply saves.
    faulty.failFromWrite = 0;
    faulty.failCommit = false;
    fx.messages.shown.clear();
    editor->cmd_apply->click();
    QCOMPARE(fx.messages.texts(), QStringList());
    QCOMPARE(fx.global(val::Number), mode == 1 ? u"2"_s : u"1"_s);
    QCOMPARE(fx.value(mode == 1 ? 2 : 1, val::Real_name),
             mode == 1 ? u"Kim Lee"_s : u"Ann Marie"_s);
}

void TestAccountSave::the_log_file_lies_in_the_services_folder_data() {
    QTest::addColumn<bool>("service");
    QTest::addColumn<QString>("own"); // chk_loguser
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("saved");
    const QString elsewhere = u"/home/kim/kim.log"_s;
    QTest::newRow("one process: any path") << false << u"1"_s << elsewhere << true;
    QTest::newRow("one process: a relative one") << false << u"1"_s << u"kim.log"_s << true;
    QTest::newRow("the service: a file in its folder")
        << true << u"1"_s << kServiceLogs + u"/kim.log"_s << true;
    QTest::newRow("the service: a file elsewhere") << true << u"1"_s << elsewhere << false;
    QTest::newRow("the service: out of its folder with ..")
        << true << u"1"_s << kServiceLogs + u"/../kim.log"_s << false;
    QTest::newRow("the service: a relative path") << true << u"1"_s << u"kim.log"_s << false;
    QTest::newRow("the service: a path elsewhere, the account's log off")
        << true << u"0"_s << elsewhere << true;
}

void TestAccountSave::the_log_file_lies_in_the_services_folder() {
    QFETCH(bool, service);
    QFETCH(QString, own);
    QFETCH(QString, path);
    QFETCH(bool, saved);
    FakeApp fx;
    ServiceLogStandIn serviceLog;
    if (service)
        fx.app.services.log = &serviceLog;
    fx.setGlobal(val::Number, u"0"_s);
    fx.app.users_count = u"0"_s;
    auto editor = open_editor(fx, 1);
    set_controls(*editor, filled_but({}, {{u"chk_loguser"_s, own}, {u"txt_Logfile"_s, path}}));
    const QStringList before = snapshot(fx);
    editor->cmd_apply_Click();
    if (saved) {
        QVERIFY2(fx.messages.shown.isEmpty(), qPrintable(fx.messages.texts().join(u'\n')));
        QCOMPARE(fx.value(1, val::lname), path);
        return;
    }
    QCOMPARE(fx.messages.texts(),
             QStringList{u"The log file \"%1\" cannot be used: the Zorbel Control service writes "
                         u"log files only in the folder /var/log/zorbel-control. Choose a file in "
                         u"that folder."_s.arg(path)});
    QCOMPARE(fx.messages.shown[0].caption, kCaption);
    QCOMPARE(snapshot(fx), before);
    QVERIFY(editor->cmd_apply->isEnabled());
}

QTEST_MAIN(TestAccountSave)
#include "tst_account_save.moc"
