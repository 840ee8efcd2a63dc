#include "admin/frmadduser.h"
#include "admin/limited_text_edit.h"
#include "admin_fixture.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using namespace zc;
using namespace zc::test;

namespace {

// The constructor takes only the app, so mode and account have to be in the app state before it
// runs. Tests read the loaded fields straight after this call, without show(), so loading has to
// be finished by then. The app must outlive the returned dialog; the tests declare fx first, so it
// is destroyed last.
std::unique_ptr<frmadduser> open_editor(FakeApp& fx, int mode, int account = 0) {
    fx.app.editor_mode = mode;
    fx.app.selected_user = account;
    return std::make_unique<frmadduser>(fx.app);
}

// Whether the control is shown when the window is.
bool shown(const QWidget* w) {
    // isVisible() would be false for every child until the window is on screen, and the tests
    // using this helper never call show(). isHidden() reports the control's own state instead.
    return !w->isHidden();
}

} // namespace

// QTest runs the private slots in order of declaration. A slot ending in _data is not a test of
// its own: it fills the rows for the slot of the same name without the suffix, whose body then
// runs once per row. QFETCH looks columns up by name and type, so a pair has to be changed
// together.
class TestUserEditor : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void a_new_account_opens_empty();
    void stored_minutes_load_as_hours_and_minutes_data();
    void stored_minutes_load_as_hours_and_minutes();
    void an_account_loads_into_its_fields();
    void the_status_tells_whether_the_account_can_log_on_data();
    void the_status_tells_whether_the_account_can_log_on();
    void time_boxes_filter_keys_and_fix_their_text_data();
    void time_boxes_filter_keys_and_fix_their_text();
    void the_administrator_box_removes_the_limit_both_ways_data();
    void the_administrator_box_removes_the_limit_both_ways();
    void an_administrator_loads_with_never();
    void the_log_box_enables_its_controls_and_keeps_the_choices();
    void the_message_and_sound_boxes_enable_their_controls();
    void every_edit_enables_apply_data();
    void every_edit_enables_apply();
    void ok_asks_before_closing_with_unsaved_changes_data();
    void ok_asks_before_closing_with_unsaved_changes();
    void cancel_closes_without_saving();
    void browse_puts_the_chosen_file_into_its_box_data();
    void browse_puts_the_chosen_file_into_its_box();
    void view_log_and_play_wav_use_their_boxes();
    void the_password_is_read_again_after_its_dialog_data();
    void the_password_is_read_again_after_its_dialog();
    void a_date_reset_updates_the_status();
    void a_time_reset_hands_over_the_shown_allowance_and_fills_the_time_left();
    void resets_of_a_new_account_wait_for_its_save();
    void option_choices_start_at_zero_each_opening();
    void the_logging_options_show_the_choice_a_save_stores_data();
    void the_logging_options_show_the_choice_a_save_stores();
    void the_notes_hold_at_most_100_characters();
};

void TestUserEditor::a_new_account_opens_empty() {
    FakeApp fx;
    // The stored account has logging on and the second option chosen, and it is the selected one.
    // Opening in mode 1 must still ignore it, which the checks on the boxes and options below
    // prove.
    add_account(fx, {{val::lonoff, u"1"_s}, {val::apps, u"1"_s}});
    auto editor = open_editor(fx, 1, 1);

    QCOMPARE(editor->windowTitle(), u"Zorbel Control - [Add User]"_s);
    QVERIFY(shown(editor->txt_password));
    QVERIFY(shown(editor->txt_repassword));
    // These labels are reached by object name, index in brackets included, so the strings must
    // match the names set in the form.
    QVERIFY(shown(editor->findChild<QLabel*>(u"Label1(6)"_s)));
    QVERIFY(shown(editor->findChild<QLabel*>(u"Label1(8)"_s)));
    QVERIFY(!shown(editor->cmd_change));
    QVERIFY(!shown(editor->Frame3));
    QVERIFY(!editor->cmd_apply->isEnabled());
    QCOMPARE(editor->SSTab1->currentIndex(), 0);
    QCOMPARE(editor->SSTab1->count(), 6);
    // The search covers all nested children, so a line edit added to any tab later must also open
    // empty.
    for (QLineEdit* box : editor->findChildren<QLineEdit*>())
        QVERIFY2(box->text().isEmpty(), qPrintable(box->objectName()));
    QVERIFY(editor->txt_usernotes->toPlainText().isEmpty());
    // An index of -1 means nothing is selected. That differs from a loaded account without a
    // period, which shows the first entry, Daily.
    QCOMPARE(editor->cbo_used->currentIndex(), -1);
    for (QCheckBox* box : editor->findChildren<QCheckBox*>())
        QVERIFY2(!box->isChecked(), qPrintable(box->objectName()));
    // The first option of each group is chosen: the choice a save stores.
    for (QRadioButton* option : editor->findChildren<QRadioButton*>()) {
        QCOMPARE(option->isChecked(), option->objectName().endsWith(u"(0)"_s));
        // The log box is clear, so the options are disabled even though one in each group is
        // checked.
        QVERIFY2(!option->isEnabled(), qPrintable(option->objectName()));
    }
    QVERIFY(!editor->txt_Logfile->isEnabled());
    QVERIFY(!editor->txt_message->isEnabled());
    QVERIFY(!editor->txt_wavfilename->isEnabled());
    QCOMPARE(editor->apps_choice(), 0);
    QCOMPARE(editor->inout_choice(), 0);
}

void TestUserEditor::stored_minutes_load_as_hours_and_minutes_data() {
    QTest::addColumn<QString>("timelimit");
    QTest::addColumn<QString>("timeleft");
    QTest::addColumn<QStringList>("boxes"); // hours, minutes; hours, minutes
    QTest::newRow("150 and 59 minutes")
        << u"150"_s << u"59"_s << QStringList{u"2"_s, u"30"_s, u"0"_s, u"59"_s};
    QTest::newRow("60 and 0 minutes")
        << u"60"_s << u"0"_s << QStringList{u"1"_s, u"0"_s, u"0"_s, u"0"_s};
    // The time left of -1 keeps its sign in the minutes box: as in C++ integer arithmetic, -1 / 60
    // is 0 and -1 % 60 is -1. Compare 150, which gives 2 and 30.
    QTest::newRow("no limit, and time used up")
        << u"0"_s << u"-1"_s << QStringList{u"0"_s, u"0"_s, u"0"_s, u"-1"_s};
}

void TestUserEditor::stored_minutes_load_as_hours_and_minutes() {
    QFETCH(QString, timelimit);
    QFETCH(QString, timeleft);
    QFETCH(QStringList, boxes);
    FakeApp fx;
    add_account(fx, {{val::timelimit, timelimit}, {val::timeleft, timeleft}});
    auto editor = open_editor(fx, 2, 1);
    // The outer parentheses are needed because braces do not shield commas from the preprocessor,
    // which would split the list into extra macro arguments.
    QCOMPARE((QStringList{editor->txt_timelimit->text(), editor->txt_minutes->text(),
                          editor->txt_timeleft->text(), editor->txt_lmin->text()}),
             boxes);
    // Filling the boxes on load must not count as an edit, although a later change to the same
    // boxes enables Apply.
    QVERIFY(!editor->cmd_apply->isEnabled());
}

void TestUserEditor::an_account_loads_into_its_fields() {
    FakeApp fx;
    add_account(fx);
    const int n = add_account(fx, {{val::Real_name, u"Ann Smith"_s},
                                   {val::logid, u"ann"_s},
                                   {val::winid, u"asmith"_s},
                                   {val::Notes, u"Line one\nline two"_s},
                                   {val::lonoff, u"1"_s},
                                   {val::lname, u"/logs/ann.log"_s},
                                   {val::apps, u"1"_s},
                                   {val::clogs, u"2"_s},
                                   {val::ckmessage, u"1"_s},
                                   {val::dmessage, u"Hello Ann"_s},
                                   {val::wavof, u"1"_s},
                                   {val::wavfilename, u"/sounds/ann.wav"_s},
                                   {val::used, u"2"_s},
                                   {val::lastres, u"2026-03-01"_s}});
    auto editor = open_editor(fx, 2, n);

    QCOMPARE(editor->windowTitle(), u"Zorbel Control - Modify [Ann Smith]"_s);
    QCOMPARE(editor->txt_realname->text(), u"Ann Smith"_s);
    QCOMPARE(editor->txt_Logonid->text(), u"ann"_s);
    QCOMPARE(editor->txt_Windowsid->text(), u"asmith"_s);
    QVERIFY(!editor->chk_admin->isChecked());
    QCOMPARE(editor->txt_usernotes->toPlainText(), u"Line one\nline two"_s);
    QVERIFY(editor->chk_loguser->isChecked());
    QCOMPARE(editor->txt_Logfile->text(), u"/logs/ann.log"_s);
    QVERIFY(editor->txt_Logfile->isEnabled());
    QVERIFY(editor->opt_Apps[1]->isChecked());
    QVERIFY(editor->opt_inout[2]->isChecked());
    QCOMPARE(editor->apps_choice(), 1);
    QCOMPARE(editor->inout_choice(), 2);
    QVERIFY(editor->chk_message->isChecked());
    QCOMPARE(editor->txt_message->toPlainText(), u"Hello Ann"_s);
    QVERIFY(editor->txt_message->isEnabled());
    QVERIFY(editor->chk_wavfle->isChecked());
    QCOMPARE(editor->txt_wavfilename->text(), u"/sounds/ann.wav"_s);
    QVERIFY(editor->cmd_playwav->isEnabled());
    QCOMPARE(editor->cbo_used->currentText(), u"Monthly"_s);

    // The record itself stays where it is stored.
    QCOMPARE(editor->held_password(), frmadduser::kHeldPassword);
    QCOMPARE(editor->txt_password->text(), frmadduser::kHeldPassword);
    QCOMPARE(editor->txt_repassword->text(), frmadduser::kHeldPassword);
    QVERIFY(!shown(editor->txt_password));
    QVERIFY(!shown(editor->txt_repassword));
    QVERIFY(shown(editor->cmd_change));
    QVERIFY(shown(editor->Frame3));
    QVERIFY(shown(editor->lbl_resetc));
    QCOMPARE(editor->lbl_reset->text(), u"2026-03-01"_s);
    QCOMPARE(fx.app.session.used, u"2"_s);
    QCOMPARE(fx.app.session.lastres, u"2026-03-01"_s);
    QVERIFY(!editor->cmd_apply->isEnabled());
}

// Two independent conditions lock an account: its period has run out, or its time left is below
// zero. The rows try each alone, both together and neither, along with the limits of the period
// check.
void TestUserEditor::the_status_tells_whether_the_account_can_log_on_data() {
    QTest::addColumn<QString>("used");
    QTest::addColumn<int>("daysSinceReset");
    QTest::addColumn<QString>("timeleft");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("reason"); // empty: no reason shown
    QTest::addColumn<int>("period");     // the list box's choice

    QTest::newRow("within its period with time left: active")
        << u"0"_s << 0 << u"30"_s << u"Active"_s << QString() << 0;
    // One day since the reset is already enough to end a daily period, so the period covers only
    // the day of the reset itself.
    QTest::newRow("a daily period reset yesterday has run out")
        << u"0"_s << 1 << u"30"_s << u"Locked"_s << u"Account Expired need to be reset"_s << 0;
    QTest::newRow("a weekly period six days on still runs")
        << u"1"_s << 6 << u"30"_s << u"Active"_s << QString() << 1;
    // The reset is today, so the period cannot be the cause and only the time left locks the
    // account.
    QTest::newRow("time used up within the period")
        << u"1"_s << 0 << u"-1"_s << u"Locked"_s << u"All time is used up"_s << 1;
    // Guards against a check for exactly -1: every negative count has to lock.
    QTest::newRow("any count below zero is used up")
        << u"1"_s << 0 << u"-2"_s << u"Locked"_s << u"All time is used up"_s << 1;
    // With both causes present the reason is a text of its own, not one of the two single reasons.
    QTest::newRow("time used up and the period run out")
        << u"0"_s << 3 << u"-1"_s << u"Locked"_s << u"All time is used up & account has expired"_s
        << 0;
    // Both this row and the next show index 0, just as a stored "0" does, yet 400 days do not lock
    // the account. The expiry check therefore cannot be based on the list box's choice; it has to
    // tell a missing or empty period from "0".
    QTest::newRow("a period never written shows Daily yet never runs out")
        << kNeverWritten << 400 << u"30"_s << u"Active"_s << QString() << 0;
    QTest::newRow("an empty period shows Daily yet never runs out")
        << QString() << 400 << u"30"_s << u"Active"_s << QString() << 0;
    QTest::newRow("Never never runs out")
        << u"3"_s << 4000 << u"30"_s << u"Active"_s << QString() << 3;
}

void TestUserEditor::the_status_tells_whether_the_account_can_log_on() {
    QFETCH(QString, used);
    QFETCH(int, daysSinceReset);
    QFETCH(QString, timeleft);
    QFETCH(QString, state);
    QFETCH(QString, reason);
    QFETCH(int, period);
    FakeApp fx;
    // The reset date is counted back from the fixture's clock, so the outcome does not depend on
    // the day the test runs. With daysSinceReset at 6 the stored date is six days before that
    // clock's today.
    add_account(fx, {{val::used, used},
                     {val::timelimit, u"60"_s},
                     {val::timeleft, timeleft},
                     {val::lastres, date_text(fx.clock.today().addDays(-daysSinceReset))}});
    auto editor = open_editor(fx, 2, 1);
    QCOMPARE(editor->lbllocked->text(), state);
    QCOMPARE(shown(editor->lbl_resion), !reason.isEmpty());
    // The text matters only while the label is shown; when it is hidden, what it holds is left
    // open.
    if (!reason.isEmpty())
        QCOMPARE(editor->lbl_resion->text(), reason);
    // The two pictures must be opposites: exactly one is shown for either state.
    QCOMPARE(shown(editor->img_locked), state == u"Locked"_s);
    QCOMPARE(shown(editor->img_unlock), state == u"Active"_s);
    QCOMPARE(editor->cbo_used->currentIndex(), period);
}

// Two mechanisms are tested together: a key filter that lets through digits and Backspace, and a
// correction of the text after it changes. Minutes are capped at 59, hours are not.
void TestUserEditor::time_boxes_filter_keys_and_fix_their_text_data() {
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("start");
    QTest::addColumn<bool>("selectAll");
    QTest::addColumn<QString>("typed"); // "\b" is Backspace, "\x16" Ctrl+V
    QTest::addColumn<QString>("text");

    QTest::newRow("a letter in the hours box changes nothing")
        << u"txt_timelimit"_s << QString() << false << u"a"_s << QString();
    // The x, the space and the full stop are dropped one by one, leaving 1 and 2 in their order.
    QTest::newRow("letters between digits are dropped")
        << u"txt_timeleft"_s << QString() << false << u"1x2 ."_s << u"12"_s;
    QTest::newRow("a minus sign is not a digit")
        << u"txt_lmin"_s << QString() << false << u"-5"_s << u"5"_s;
    // The first 0 stands on its own. Only the second key makes the text "00", which is then
    // replaced by 1.
    QTest::newRow("a second 0 after a 0 in the minutes box leaves 1")
        << u"txt_minutes"_s << QString() << false << u"00"_s << u"1"_s;
    QTest::newRow("a second 0 in the time-left minutes leaves 1")
        << u"txt_lmin"_s << QString() << false << u"00"_s << u"1"_s;
    QTest::newRow("00 in the hours box leaves 1")
        << u"txt_timelimit"_s << QString() << false << u"00"_s << u"1"_s;
    // The 7 is accepted, then the 5 makes 75, which is above 59 and is cut to 59.
    QTest::newRow("75 minutes leave 59")
        << u"txt_minutes"_s << QString() << false << u"75"_s << u"59"_s;
    QTest::newRow("59 minutes stay") << u"txt_lmin"_s << QString() << false << u"59"_s << u"59"_s;
    QTest::newRow("hours above 59 stay")
        << u"txt_timelimit"_s << QString() << false << u"120"_s << u"120"_s;
    // The fourth key, 4, is refused; the first three digits stay.
    QTest::newRow("the hours box holds three digits")
        << u"txt_timeleft"_s << QString() << false << u"1234"_s << u"123"_s;
    // Emptying a filled box puts 1 into it. A box that was empty from the start stays empty, as
    // the first row shows, because no change of text takes place.
    QTest::newRow("clearing the allowance hours leaves 1")
        << u"txt_timelimit"_s << u"5"_s << true << u"\b"_s << u"1"_s;
    QTest::newRow("clearing the time-left hours leaves 1")
        << u"txt_timeleft"_s << u"25"_s << true << u"\b"_s << u"1"_s;
    QTest::newRow("clearing a minutes box leaves 1")
        << u"txt_minutes"_s << u"30"_s << true << u"\b"_s << u"1"_s;
    QTest::newRow("the paste key is discarded")
        << u"txt_minutes"_s << QString() << false << u"\x16"_s << QString();
    // Backspace carries no digit, so a filter that is too strict would block it. The 1 here is
    // what remains of 12, not the value put in for an empty box.
    QTest::newRow("Backspace gets through")
        << u"txt_timelimit"_s << u"12"_s << false << u"\b"_s << u"1"_s;
}

void TestUserEditor::time_boxes_filter_keys_and_fix_their_text() {
    QFETCH(QString, box);
    QFETCH(QString, start);
    QFETCH(bool, selectAll);
    QFETCH(QString, typed);
    QFETCH(QString, text);
    FakeApp fx;
    auto editor = open_editor(fx, 1);
    auto* edit = editor->findChild<QLineEdit*>(box);
    QVERIFY(edit);
    // An empty start leaves the box exactly as the dialog opened it.
    if (!start.isEmpty())
        edit->setText(start);
    edit->setCursorPosition(int(edit->text().size()));
    if (selectAll)
        edit->selectAll();
    // The clipboard holds a valid number of minutes, so neither the digit filter nor the cap of 59
    // would stop it. The box stays empty only if the paste key itself is discarded.
    QGuiApplication::clipboard()->setText(u"45"_s);
    // Keys are sent one at a time, so the correction runs between them just as in real typing. The
    // two control characters in a row stand for key presses that have no printable text and need
    // their own calls.
    for (QChar c : typed) {
        if (c == u'\x16')
            QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        else if (c == u'\b')
            QTest::keyClick(edit, Qt::Key_Backspace);
        else
            QTest::keyClicks(edit, QString(c));
    }
    QCOMPARE(edit->text(), text);
}

void TestUserEditor::the_administrator_box_removes_the_limit_both_ways_data() {
    QTest::addColumn<bool>("tick");
    QTest::newRow("ticking") << true;
    QTest::newRow("unticking") << false;
}

void TestUserEditor::the_administrator_box_removes_the_limit_both_ways() {
    QFETCH(bool, tick);
    FakeApp fx;
    auto editor = open_editor(fx, 1);
    // Starts from the opposite state, so the click below ends at the state named by the row. It
    // comes before the boxes are filled, so whatever this change does to the times is overwritten.
    editor->chk_admin->setChecked(!tick);
    editor->txt_timelimit->setText(u"5"_s);
    editor->txt_minutes->setText(u"20"_s);
    editor->txt_timeleft->setText(u"4"_s);
    editor->txt_lmin->setText(u"10"_s);
    editor->cbo_used->setCurrentIndex(1);
    // The edits above enable Apply. It is switched off here so that the last check proves the
    // click alone turns it on.
    editor->cmd_apply->setEnabled(false);

    editor->chk_admin->click();
    QCOMPARE(editor->chk_admin->isChecked(), tick);
    // Only the hours go to 0; the minutes keep 20 and 10. Ticking and unticking have the same
    // effect, so unticking does not bring the old limit back.
    QCOMPARE(editor->txt_timelimit->text(), u"0"_s);
    QCOMPARE(editor->txt_timeleft->text(), u"0"_s);
    QCOMPARE(editor->txt_minutes->text(), u"20"_s);
    QCOMPARE(editor->txt_lmin->text(), u"10"_s);
    QCOMPARE(editor->cbo_used->currentText(), u"Never"_s);
    QVERIFY(editor->cmd_apply->isEnabled());
}

void TestUserEditor::an_administrator_loads_with_never() {
    FakeApp fx;
    add_account(fx, {{val::rights, u"1"_s},
                     {val::used, u"0"_s},
                     {val::timelimit, u"90"_s},
                     {val::timeleft, u"75"_s}});
    auto editor = open_editor(fx, 2, 1);
    QVERIFY(editor->chk_admin->isChecked());
    // The stored period is 0, which would be Daily, but an administrator is shown as Never.
    QCOMPARE(editor->cbo_used->currentText(), u"Never"_s);
    // The stored times load after the box, so they are still shown.
    QCOMPARE(editor->txt_timelimit->text(), u"1"_s);
    // The stored 90 minutes show as 1 and 30, and the 75 minutes left as 1 and 15. A click on the
    // box would have set both hours to 0.
    QCOMPARE(editor->txt_minutes->text(), u"30"_s);
    QCOMPARE(editor->txt_timeleft->text(), u"1"_s);
    QCOMPARE(editor->txt_lmin->text(), u"15"_s);
    QVERIFY(!editor->cmd_apply->isEnabled());
}

void TestUserEditor::the_log_box_enables_its_controls_and_keeps_the_choices() {
    FakeApp fx;
    add_account(fx, {{val::lonoff, u"1"_s}, {val::apps, u"1"_s}, {val::clogs, u"3"_s}});
    auto editor = open_editor(fx, 2, 1);
    // Everything that depends on the log box: the file name, its two buttons and both option
    // groups.
    const QList<QWidget*> controls{
        editor->txt_Logfile,  editor->cmd_lbrowse,  editor->cmd_viewlog,
        editor->opt_Apps[0],  editor->opt_Apps[1],  editor->opt_inout[0],
        editor->opt_inout[1], editor->opt_inout[2], editor->opt_inout[3]};
    for (QWidget* w : controls)
        QVERIFY2(w->isEnabled(), qPrintable(w->objectName()));

    editor->chk_loguser->click();
    for (QWidget* w : controls)
        QVERIFY2(!w->isEnabled(), qPrintable(w->objectName()));
    // Switching logging off only disables the options. The choices 1 and 3 stay checked and are
    // still reported, so ticking the box again brings them back.
    QVERIFY(editor->opt_Apps[1]->isChecked());
    QVERIFY(editor->opt_inout[3]->isChecked());
    QCOMPARE(editor->apps_choice(), 1);
    QCOMPARE(editor->inout_choice(), 3);
    QVERIFY(editor->cmd_apply->isEnabled());

    editor->chk_loguser->click();
    for (QWidget* w : controls)
        QVERIFY2(w->isEnabled(), qPrintable(w->objectName()));
}

void TestUserEditor::the_message_and_sound_boxes_enable_their_controls() {
    FakeApp fx;
    auto editor = open_editor(fx, 1);
    editor->chk_message->click();
    QVERIFY(editor->txt_message->isEnabled());
    // Each box governs its own controls only: ticking the message box leaves the sound controls
    // disabled.
    QVERIFY(!editor->txt_wavfilename->isEnabled());
    editor->chk_wavfle->click();
    QVERIFY(editor->txt_wavfilename->isEnabled());
    QVERIFY(editor->cmd_wavbrows->isEnabled());
    QVERIFY(editor->cmd_playwav->isEnabled());
    editor->chk_message->click();
    editor->chk_wavfle->click();
    QVERIFY(!editor->txt_message->isEnabled());
    QVERIFY(!editor->txt_wavfilename->isEnabled());
    QVERIFY(!editor->cmd_wavbrows->isEnabled());
    QVERIFY(!editor->cmd_playwav->isEnabled());
}

void TestUserEditor::every_edit_enables_apply_data() {
    QTest::addColumn<QString>("control");
    // The names are object names, looked up in the test body. For the option groups an entry other
    // than the first is listed, because the first can already be checked and clicking a checked
    // radio button changes nothing.
    for (const QString& box :
         {u"txt_realname"_s,   u"txt_Logonid"_s,  u"txt_Windowsid"_s,   u"txt_password"_s,
          u"txt_repassword"_s, u"txt_Logfile"_s,  u"txt_wavfilename"_s, u"txt_timelimit"_s,
          u"txt_minutes"_s,    u"txt_timeleft"_s, u"txt_lmin"_s,        u"txt_usernotes"_s,
          u"txt_message"_s,    u"cbo_used"_s,     u"chk_admin"_s,       u"chk_loguser"_s,
          u"chk_message"_s,    u"chk_wavfle"_s,   u"opt_Apps(1)"_s,     u"opt_inout(2)"_s})
        QTest::addRow("an edit of %s", qPrintable(box)) << box;
}

void TestUserEditor::every_edit_enables_apply() {
    QFETCH(QString, control);
    FakeApp fx;
    // Logging must be on, otherwise the log controls are disabled, and click() on a disabled
    // button does nothing.
    add_account(fx, {{val::lonoff, u"1"_s}});
    auto editor = open_editor(fx, 2, 1);
    QVERIFY(!editor->cmd_apply->isEnabled());
    QObject* target = editor->findChild<QObject*>(control);
    QVERIFY(target);
    // The kind of widget decides how it is edited; check boxes and radio buttons share the last
    // branch. setText() emits textChanged but not textEdited, so Apply has to react to changes
    // made by code as well as to typing.
    if (auto* line = qobject_cast<QLineEdit*>(target))
        line->setText(u"7"_s);
    else if (auto* text = qobject_cast<QPlainTextEdit*>(target))
        text->setPlainText(u"note"_s);
    else if (auto* combo = qobject_cast<QComboBox*>(target))
        combo->setCurrentIndex(2);
    else if (auto* button = qobject_cast<QAbstractButton*>(target))
        button->click();
    QVERIFY(editor->cmd_apply->isEnabled());
}

// A logon of "\b" is a marker for emptying the box, since an empty string already means no edit.
// The stored column is the logon id found in the store after closing.
void TestUserEditor::ok_asks_before_closing_with_unsaved_changes_data() {
    QTest::addColumn<QString>("logon"); // typed into the logon id box; empty: no edit
    QTest::addColumn<int>("answer");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QString>("stored");

    const QString warning = u"WARNING: You have not saved changes. Do you wish to save changes"_s;
    QTest::newRow("nothing unsaved: closes without asking")
        << QString() << answer::Yes << QStringList() << u"fred"_s;
    QTest::newRow("No closes without saving")
        << u"frederick"_s << answer::No << QStringList{warning} << u"fred"_s;
    QTest::newRow("Yes saves, then closes")
        << u"frederick"_s << answer::Yes << QStringList{warning} << u"frederick"_s;
    // The save is refused because the logon id is empty, so a second message follows the warning.
    // The dialog closes all the same, and the store keeps "fred".
    QTest::newRow("Yes with a refused save shows why, then closes")
        << u"\b"_s << answer::Yes
        << QStringList{warning, u"You MUST supply a logon ID for the new user"_s} << u"fred"_s;
}

void TestUserEditor::ok_asks_before_closing_with_unsaved_changes() {
    QFETCH(QString, logon);
    QFETCH(int, answer);
    QFETCH(QStringList, messages);
    QFETCH(QString, stored);
    FakeApp fx;
    add_account(fx);
    auto editor = open_editor(fx, 2, 1);
    // The window has to be shown first, or the isVisible() check at the end would pass even if
    // nothing had closed it.
    editor->show();
    if (logon == u"\b"_s)
        editor->txt_Logonid->clear();
    else if (!logon.isEmpty())
        editor->txt_Logonid->setText(logon);
    // Queues the reply for the warning. In the row with nothing unsaved no message appears, so the
    // reply is not used.
    fx.messages.answers = {answer};

    editor->cmd_ok->click();
    QCOMPARE(fx.messages.texts(), messages);
    if (!messages.isEmpty())
        QCOMPARE(fx.messages.shown[0].flags, 20);
    QCOMPARE(fx.value(1, val::logid), stored);
    QVERIFY(!editor->isVisible());
    // The result is Accepted in every row, even after No or a refused save, so a caller cannot
    // tell from it whether anything was stored.
    QCOMPARE(editor->result(), int(QDialog::Accepted));
}

void TestUserEditor::cancel_closes_without_saving() {
    FakeApp fx;
    add_account(fx);
    auto editor = open_editor(fx, 2, 1);
    editor->show();
    // The edit would make OK ask about unsaved changes; Cancel drops it without a message.
    editor->txt_Logonid->setText(u"changed"_s);
    editor->cmd_cancel->click();
    QVERIFY(!editor->isVisible());
    QVERIFY(fx.messages.shown.isEmpty());
    QCOMPARE(fx.value(1, val::logid), u"fred"_s);
}

// In these rows kind 2 goes with choosing a file to save and kind 1 with choosing one to open. An
// empty chosen path stands for a cancelled dialog.
void TestUserEditor::browse_puts_the_chosen_file_into_its_box_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("text");

    QTest::newRow("a log file chosen to save")
        << u"cmd_lbrowse"_s << u"txt_Logfile"_s << 2 << u"All Files (*.*) | *.*"_s
        << u"Select log file to Save"_s << u"/logs/new.log"_s << u"/logs/new.log"_s;
    QTest::newRow("the log file dialog cancelled keeps the box")
        << u"cmd_lbrowse"_s << u"txt_Logfile"_s << 2 << u"All Files (*.*) | *.*"_s
        << u"Select log file to Save"_s << QString() << u"/logs/old.log"_s;
    QTest::newRow("a wave file chosen to open")
        << u"cmd_wavbrows"_s << u"txt_wavfilename"_s << 1 << u"Wav Files (*.wav) | *.wav"_s
        << u"Please Select a Wav file"_s << u"/s/new.wav"_s << u"/s/new.wav"_s;
    QTest::newRow("the wave file dialog cancelled keeps the box")
        << u"cmd_wavbrows"_s << u"txt_wavfilename"_s << 1 << u"Wav Files (*.wav) | *.wav"_s
        << u"Please Select a Wav file"_s << QString() << u"/s/old.wav"_s;
}

void TestUserEditor::browse_puts_the_chosen_file_into_its_box() {
    QFETCH(QString, button);
    QFETCH(QString, box);
    QFETCH(int, kind);
    QFETCH(QString, filter);
    QFETCH(QString, title);
    QFETCH(QString, chosen);
    QFETCH(QString, text);
    FakeApp fx;
    // Both boxes are ticked so that the browse buttons are enabled and react to a click. The old
    // paths show whether a cancelled dialog leaves the text alone.
    add_account(fx, {{val::lonoff, u"1"_s},
                     {val::lname, u"/logs/old.log"_s},
                     {val::wavof, u"1"_s},
                     {val::wavfilename, u"/s/old.wav"_s}});
    auto editor = open_editor(fx, 2, 1);
    fx.files.answers = {chosen};
    editor->findChild<QPushButton*>(button)->click();
    QCOMPARE(fx.files.calls.size(), 1);
    QCOMPARE(fx.files.calls[0].kind, kind);
    QCOMPARE(fx.files.calls[0].filter, filter);
    QCOMPARE(fx.files.calls[0].title, title);
    QCOMPARE(editor->findChild<QLineEdit*>(box)->text(), text);
    // A cancelled dialog is not an edit, so Apply stays disabled.
    QCOMPARE(editor->cmd_apply->isEnabled(), !chosen.isEmpty());
}

void TestUserEditor::view_log_and_play_wav_use_their_boxes() {
    FakeApp fx;
    const QString log = fx.temp.dir.filePath(u"ann.log"_s);
    // No file names are stored, and the ones set below are never saved. Both buttons must
    // therefore take their path from the boxes, not from the store.
    add_account(fx, {{val::lonoff, u"1"_s}, {val::wavof, u"1"_s}});
    auto editor = open_editor(fx, 2, 1);
    editor->txt_Logfile->setText(log);
    editor->txt_wavfilename->setText(u"/s/typed.wav"_s);
    editor->cmd_viewlog->click();
    editor->cmd_playwav->click();
    QCOMPARE(fx.editor.opened, QStringList{log});
    // Nothing in this test body creates the file, so it has to come from the click on the view
    // button.
    QVERIFY(QFile::exists(log));
    QCOMPARE(fx.sound.played, QStringList{u"/s/typed.wav"_s});
}

void TestUserEditor::the_password_is_read_again_after_its_dialog_data() {
    QTest::addColumn<bool>("hooked");
    QTest::addColumn<bool>("changed");
    QTest::newRow("a password given in the dialog is held afterwards") << true << true;
    QTest::newRow("a cancelled dialog keeps what was held") << true << false;
    QTest::newRow("without a dialog nothing happens") << false << false;
}

void TestUserEditor::the_password_is_read_again_after_its_dialog() {
    QFETCH(bool, hooked);
    QFETCH(bool, changed);
    FakeApp fx;
    add_account(fx);
    // An account without a password record, which the dialog gives one.
    const int n = add_account(fx, {{val::Real_name, u"Ann"_s}, {val::password, QString()}});
    auto editor = open_editor(fx, 2, n);
    QCOMPARE(editor->held_password(), QString());
    QList<int> handed;
    if (hooked)
        editor->hooks.change_password = [&](int account) {
            handed << account;
            if (changed)
                fx.store().put(key::user(account), val::password,
                               hash_password(u"new one"_s, 1000));
        };

    editor->cmd_change->click();
    QCOMPARE(handed, hooked ? QList<int>{n} : QList<int>());
    const QString held = changed ? frmadduser::kHeldPassword : QString();
    QCOMPARE(editor->held_password(), held);
    QCOMPARE(editor->txt_password->text(), held);
    QCOMPARE(editor->txt_repassword->text(), held);
    QCOMPARE(editor->cmd_apply->isEnabled(), changed);
}

void TestUserEditor::a_date_reset_updates_the_status() {
    FakeApp fx;
    add_account(fx, {{val::used, u"1"_s},
                     {val::lastres, date_text(fx.clock.today().addDays(-9))},
                     {val::timeleft, u"20"_s}});
    auto editor = open_editor(fx, 2, 1);
    QCOMPARE(editor->lbllocked->text(), u"Locked"_s);

    bool answer = false;
    editor->hooks.reset_date = [&](int account, qint64) {
        if (answer)
            fx.store().put(key::user(account), val::lastres, date_text(fx.clock.today()));
        return EditorReset{answer};
    };
    editor->cmd_resetd->click();
    QCOMPARE(editor->lbllocked->text(), u"Locked"_s);

    answer = true;
    editor->cmd_resetd->click();
    QCOMPARE(editor->lbllocked->text(), u"Active"_s);
    QVERIFY(!shown(editor->lbl_resion));
    QVERIFY(shown(editor->lbl_reset));
    QCOMPARE(editor->lbl_reset->text(), date_text(fx.clock.today()));
    QCOMPARE(fx.app.session.lastres, date_text(fx.clock.today()));
}

void TestUserEditor::a_time_reset_hands_over_the_shown_allowance_and_fills_the_time_left() {
    FakeApp fx;
    add_account(fx, {{val::timelimit, u"90"_s}, {val::timeleft, u"-1"_s}});
    auto editor = open_editor(fx, 2, 1);
    QCOMPARE(editor->lbl_resion->text(), u"All time is used up"_s);
    editor->txt_timelimit->setText(u"2"_s); // edited, not saved
    editor->cmd_apply->setEnabled(false);

    QList<QList<qint64>> handed;
    editor->hooks.reset_time = [&](int account, qint64, qint64 hours, qint64 minutes) {
        handed << QList<qint64>{account, hours, minutes};
        return EditorReset{true};
    };
    editor->cmd_restime->click();
    QCOMPARE(handed, (QList<QList<qint64>>{{1, 2, 30}}));
    QCOMPARE(editor->txt_timeleft->text(), u"2"_s);
    QCOMPARE(editor->txt_lmin->text(), u"30"_s);
    QCOMPARE(editor->lbllocked->text(), u"Active"_s);
    QVERIFY(!shown(editor->lbl_resion));
    QVERIFY(editor->cmd_apply->isEnabled());
}

void TestUserEditor::resets_of_a_new_account_wait_for_its_save() {
    FakeApp fx;
    add_account(fx);
    fx.app.users_count = u"1"_s;
    auto editor = open_editor(fx, 1, 1);
    QList<int> handed;
    editor->hooks.reset_date = [&](int account, qint64) {
        handed << account;
        return EditorReset{};
    };
    editor->hooks.reset_time = [&](int account, qint64, qint64, qint64) {
        handed << account;
        return EditorReset{};
    };
    QVERIFY(!editor->cmd_resetd->isEnabled());
    QVERIFY(!editor->cmd_restime->isEnabled());

    editor->txt_Logonid->setText(u"kim"_s);
    editor->txt_timelimit->setText(u"1"_s);
    editor->txt_password->setText(u"pw"_s);
    editor->txt_repassword->setText(u"pw"_s);
    editor->cmd_apply->click();
    QVERIFY(fx.messages.shown.isEmpty());
    QVERIFY(editor->cmd_resetd->isEnabled());
    QVERIFY(editor->cmd_restime->isEnabled());
    editor->cmd_resetd->click();
    editor->cmd_restime->click();
    QCOMPARE(handed, (QList<int>{2, 2}));
}

void TestUserEditor::option_choices_start_at_zero_each_opening() {
    FakeApp fx;
    add_account(fx, {{val::lonoff, u"1"_s}, {val::apps, u"1"_s}, {val::clogs, u"3"_s}});
    {
        // The inner scope destroys the first editor before the second one opens on the same app.
        auto editor = open_editor(fx, 2, 1);
        QCOMPARE(editor->apps_choice(), 1);
        QCOMPARE(editor->inout_choice(), 3);
    }
    // Account 1 is still selected and has 1 and 3 stored, but neither those values nor the
    // previous editor's choices may reach a new account.
    auto editor = open_editor(fx, 1, 1);
    QCOMPARE(editor->apps_choice(), 0);
    QCOMPARE(editor->inout_choice(), 0);
}

void TestUserEditor::the_logging_options_show_the_choice_a_save_stores_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<Values>("values");
    QTest::addColumn<int>("apps");
    QTest::addColumn<int>("inout");
    QTest::newRow("a new account") << 1 << Values{} << 0 << 0;
    QTest::newRow("stored choices")
        << 2 << Values{{val::apps, u"1"_s}, {val::clogs, u"2"_s}} << 1 << 2;
    // The first group runs from 0 to 1 and the second from 0 to 3, so 5 is too high and -1 too
    // low. Both fall back to 0 instead of leaving a group with nothing checked.
    QTest::newRow("stored choices beyond the options")
        << 2 << Values{{val::apps, u"5"_s}, {val::clogs, u"-1"_s}} << 0 << 0;
    QTest::newRow("choices never written")
        << 2 << Values{{val::apps, kNeverWritten}, {val::clogs, kNeverWritten}} << 0 << 0;
}

void TestUserEditor::the_logging_options_show_the_choice_a_save_stores() {
    QFETCH(int, mode);
    QFETCH(Values, values);
    QFETCH(int, apps);
    QFETCH(int, inout);
    FakeApp fx;
    add_account(fx, values);
    auto editor = open_editor(fx, mode, 1);
    QCOMPARE(editor->apps_choice(), apps);
    QCOMPARE(editor->inout_choice(), inout);
    // Every button is compared, so exactly one per group is checked and it agrees with the number
    // the editor reports.
    for (int i = 0; i < int(editor->opt_Apps.size()); ++i)
        QCOMPARE(editor->opt_Apps[i]->isChecked(), i == apps);
    for (int i = 0; i < int(editor->opt_inout.size()); ++i)
        QCOMPARE(editor->opt_inout[i]->isChecked(), i == inout);
    QVERIFY(!editor->cmd_apply->isEnabled());
}

void TestUserEditor::the_notes_hold_at_most_100_characters() {
    FakeApp fx;
    auto editor = open_editor(fx, 1);
    editor->txt_usernotes->setPlainText(QString(98, u'n'));
    // setPlainText() leaves the cursor at the start; without this move the typed letters would go
    // in front of the text.
    editor->txt_usernotes->moveCursor(QTextCursor::End);
    // With 98 characters present there is room for two more: a and b go in, c and d are refused.
    QTest::keyClicks(editor->txt_usernotes, u"abcd"_s);
    QCOMPARE(editor->txt_usernotes->toPlainText(), QString(98, u'n') + u"ab"_s);
    // The limit also holds for text set by code: 120 characters are cut to 100, not rejected as a
    // whole.
    editor->txt_message->setPlainText(QString(120, u'm'));
    QCOMPARE(editor->txt_message->toPlainText(), QString(100, u'm'));
}

// Supplies main() with the application object that widgets need. The .moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file; without it the class's
// meta-object code would be missing at link time.
QTEST_MAIN(TestUserEditor)
#include "tst_user_editor.moc"
