#include "admin/settings_pages.h"
#include "support/service_log.h"
#include "support/test_store.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QWidget>

#include <memory>

using namespace Qt::StringLiterals;
using namespace zc;
using test::kServiceLogs;
using test::ServiceLogStandIn;

namespace {

// The three settings tabs with the Apply button and tray item they drive.
struct Pages {
    // Declared first and so destroyed last, because the pages work on its app for as long as they
    // exist.
    test::FakeApp fake;
    QPushButton apply;
    QAction mcreate;
    // Keeps references to the button and the action, so it must stay below both of them: members
    // are destroyed in reverse order.
    std::unique_ptr<SettingsPages> pages;
    // Becomes the parent of the three page widgets and deletes them. As the last member it goes
    // first, before the SettingsPages object that supplied them.
    QWidget host;

    // Putting the three pages under one parent lets find() search them all in one call. The menu
    // action is hidden at the end because a new QAction is visible, and a test could not otherwise
    // tell that start-up had shown it.
    Pages() {
        pages = std::make_unique<SettingsPages>(fake.app, apply, mcreate);
        for (QWidget* w : {pages->general(), pages->timeOuts(), pages->logging()})
            w->setParent(&host);
        mcreate.setVisible(false);
    }
    // As the window's start-up does: option 4, load, captions, Apply off.
    void startUp() {
        pages->select_date_option(4);
        pages->get_settings();
        pages->set_dates();
        // A new QPushButton is enabled, and filling the controls may count as editing. Switching
        // it off last gives a known state, so an enabled Apply later on means that something was
        // changed after start-up.
        apply.setEnabled(false);
    }
    // A missing name or a wrong type ends the whole run through qFatal, which is why callers use
    // the result without a null check. Asking for QWidget, as widget() does, accepts a control of
    // any type.
    template <typename T> T* find(const QString& name) {
        T* w = host.findChild<T*>(name);
        if (!w)
            qFatal("no control %s", qPrintable(name));
        return w;
    }
    QWidget* widget(const QString& name) { return find<QWidget>(name); }
    QString global(const QString& name) { return fake.global(name); }
};

// The controls that are usable only while their switch is on: two belong to chk_running, one to
// chk_message, three to chk_wavfle and five to chk_glog, eleven in all. A new dependent control
// belongs here and in the matching row of the switches test.
const QStringList kDependents{u"txt_ttimeout"_s,    u"txt_Runningout"_s, u"txt_message"_s,
                              u"txt_wavfilename"_s, u"cmd_wavbrows"_s,   u"cmd_playwav"_s,
                              u"txt_Logfile"_s,     u"cmd_lbrowse"_s,    u"cmd_viewlog"_s,
                              u"chk_lio"_s,         u"chk_Timeouts"_s};

} // namespace

class TestSettingsPages : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void first_run_writes_defaults_and_shows_them();
    void first_apply_keeps_the_first_run_values();
    void a_read_that_fails_is_no_first_run();
    void stored_values_load_and_apply_writes_them_back();
    void a_warning_time_too_long_for_its_box_is_shown_and_written_whole();
    void create_account_item_follows_the_rights();
    void switches_enable_their_controls_data();
    void switches_enable_their_controls();
    void edits_enable_apply_data();
    void edits_enable_apply();
    void minutes_box_rules_data();
    void minutes_box_rules();
    void browse_buttons_data();
    void browse_buttons();
    void view_log_creates_a_missing_file_and_opens_it();
    void view_log_says_when_no_program_takes_the_file();
    void play_wav_file_plays_the_named_file();
    void apply_writes_the_autostart_entry();
    void apply_that_cannot_write_changes_nothing();
    void apply_says_when_the_autostart_entry_cannot_be_written();
    void messages_are_cut_to_their_field();
    void the_global_log_lies_in_the_services_folder_data();
    void the_global_log_lies_in_the_services_folder();
    void the_logging_tab_shows_the_log_files_that_lost_lines_data();
    void the_logging_tab_shows_the_log_files_that_lost_lines();
};

// No global values are put in beforehand, so start-up itself must write the defaults. They are
// checked twice, in the store and in the controls, since writing them does not prove that they
// were also shown.
void TestSettingsPages::first_run_writes_defaults_and_shows_them() {
    Pages p;
    p.fake.app.session.rights = u"1"_s; // no accounts: the person here is the administrator
    p.startUp();
    for (const NamedText& v : first_run_values())
        QCOMPARE(p.global(v.name), v.value);
    for (const QString& box : {u"chk_autorun"_s, u"chk_running"_s, u"chk_message"_s,
                               u"chk_wavfle"_s, u"chk_glog"_s, u"chk_lio"_s, u"chk_Timeouts"_s})
        QVERIFY2(!p.find<QCheckBox>(box)->isChecked(), qPrintable(box));
    QCOMPARE(p.find<QLineEdit>(u"txt_ttimeout"_s)->text(), u"5"_s);
    QCOMPARE(p.find<QComboBox>(u"cmd_Timeout"_s)->currentIndex(), 3);
    QVERIFY(p.find<QRadioButton>(u"opt_date1(1)"_s)->isChecked());
    // The default log file name is a single apostrophe, not an empty text, and the box shows it
    // unchanged.
    QCOMPARE(p.find<QLineEdit>(u"txt_Logfile"_s)->text(), u"'"_s);
    QVERIFY(p.mcreate.isVisible());
    QVERIFY(!p.apply.isEnabled());
    for (const QString& name : kDependents)
        QVERIFY2(!p.widget(name)->isEnabled(), qPrintable(name));
}

// Applying straight after loading must be a round trip without loss. A control that altered its
// default, such as the apostrophe in the log file box, would be written back differently and fail
// here.
void TestSettingsPages::first_apply_keeps_the_first_run_values() {
    Pages p;
    p.startUp();
    QVERIFY(p.pages->cmd_apply_Click());
    for (const NamedText& v : first_run_values())
        QCOMPARE(p.global(v.name), v.value);
    QVERIFY(!p.apply.isEnabled());
}

void TestSettingsPages::a_read_that_fails_is_no_first_run() {
    Pages p;
    p.fake.app.session.rights = u"1"_s;
    // A store that does not answer, as a server away or stalled: its empty
    // answers are no settings never written.
    FaultyStoreBackend faulty(*p.fake.temp.backend);
    faulty.failReads = true;
    SettingsStore store(faulty);
    p.fake.app.services.store = &store;
    QVERIFY(!p.pages->get_settings());
    QCOMPARE(p.fake.messages.shown.size(), 1);
    QVERIFY2(p.fake.messages.shown[0].text.startsWith(u"The settings cannot be read: "_s),
             qPrintable(p.fake.messages.shown[0].text));
    // Nor does the first-run write take a read that fails inside it for one.
    const Reply<bool> written = p.fake.admin.writeFirstRunSettings(new_change_id());
    QVERIFY(!written);
    for (const NamedText& v : first_run_values())
        QVERIFY2(is_missing(p.global(v.name)), qPrintable(v.name));
}

void TestSettingsPages::stored_values_load_and_apply_writes_them_back() {
    Pages p;
    p.fake.writeFirstRunValues();
    // These must be set before startUp(), which is when the pages read them. The four switches
    // that govern other controls are all "1", so every name in kDependents must come out enabled.
    const QList<QPair<QString, QString>> stored{
        {val::autorun, u"1"_s},
        {val::ltmessage, u"1"_s},
        {val::lttmessage, u"Two more minutes\nthen save your work"_s},
        {val::ttout, u"10"_s},
        {val::Timeout, u"2"_s},
        {val::pwwav, u"1"_s},
        {val::pwwavfile, u"/usr/share/sounds/bye.wav"_s},
        {val::cmuser, u"1"_s},
        {val::muser, u"Time is up"_s},
        {val::llog, u"1"_s},
        {val::lfile, u"/var/log/zorbel.log"_s},
        {val::lio, u"1"_s},
        {val::ctimeout, u"1"_s},
        {val::item, u"2"_s},
    };
    for (const auto& [name, text] : stored)
        p.fake.setGlobal(name, text);
    p.startUp();
    QCOMPARE(p.find<QLineEdit>(u"txt_ttimeout"_s)->text(), u"10"_s);
    QCOMPARE(p.find<QComboBox>(u"cmd_Timeout"_s)->currentIndex(), 2);
    QVERIFY(p.find<QRadioButton>(u"opt_date1(2)"_s)->isChecked());
    // startUp() selects option 4 before loading, so a 2 here shows that the stored item replaced
    // that first choice.
    QCOMPARE(p.pages->remembered_date_option(), 2);
    QCOMPARE(p.find<QPlainTextEdit>(u"txt_Runningout"_s)->toPlainText(),
             u"Two more minutes\nthen save your work"_s);
    for (const QString& name : kDependents)
        QVERIFY2(p.widget(name)->isEnabled(), qPrintable(name));
    QVERIFY(!p.apply.isEnabled());

    // Apply writes every value, changed or not.
    for (const auto& [name, text] : stored)
        p.fake.store().put(key::ProductKey, name, u"x"_s);
    // The loop above has overwritten every stored value with "x" without telling the pages. The
    // right texts can therefore come back only from what the controls hold: "10" becomes "x" in
    // the store and must be "10" again after Apply.
    QVERIFY(p.pages->cmd_apply_Click());
    for (const auto& [name, text] : stored)
        QCOMPARE(p.global(name), text);
}

// Typing into this box stops at two digits, yet a stored "100" must neither be shown as "10" nor
// be written back that way. The limit applies to what is typed, not to what is loaded.
void TestSettingsPages::a_warning_time_too_long_for_its_box_is_shown_and_written_whole() {
    Pages p;
    p.fake.writeFirstRunValues();
    p.fake.setGlobal(val::ttout, u"100"_s);
    p.startUp();
    QCOMPARE(p.find<QLineEdit>(u"txt_ttimeout"_s)->text(), u"100"_s);
    QVERIFY(p.pages->cmd_apply_Click());
    QCOMPARE(p.global(val::ttout), u"100"_s);
}

void TestSettingsPages::create_account_item_follows_the_rights() {
    // Each round needs fresh Pages, because the action starts hidden and would stay visible after
    // the round with "1".
    for (const QString& rights : {u"1"_s, u"0"_s}) {
        Pages p;
        p.fake.writeFirstRunValues();
        p.fake.app.session.rights = rights;
        p.startUp();
        QCOMPARE(p.mcreate.isVisible(), rights == u"1");
    }
}

void TestSettingsPages::switches_enable_their_controls_data() {
    QTest::addColumn<QString>("box");
    QTest::addColumn<QStringList>("enabled");
    QTest::newRow("warning before time out")
        << u"chk_running"_s << QStringList{u"txt_Runningout"_s, u"txt_ttimeout"_s};
    QTest::newRow("message at time out") << u"chk_message"_s << QStringList{u"txt_message"_s};
    QTest::newRow("sound at the end of a session")
        << u"chk_wavfle"_s
        << QStringList{u"txt_wavfilename"_s, u"cmd_wavbrows"_s, u"cmd_playwav"_s};
    QTest::newRow("log everything")
        << u"chk_glog"_s
        << QStringList{u"txt_Logfile"_s, u"cmd_lbrowse"_s, u"cmd_viewlog"_s, u"chk_lio"_s,
                       u"chk_Timeouts"_s};
    QTest::newRow("auto-run changes nothing else") << u"chk_autorun"_s << QStringList{};
}

// Start-up with first-run values leaves every switch off, so checking one box is a real change.
// Comparing isEnabled() with the row's list works both ways: listed controls must be on and the
// rest of kDependents must stay off.
void TestSettingsPages::switches_enable_their_controls() {
    QFETCH(QString, box);
    QFETCH(QStringList, enabled);
    Pages p;
    p.startUp();
    auto* check = p.find<QCheckBox>(box);
    check->setChecked(true);
    QVERIFY(p.apply.isEnabled());
    for (const QString& name : kDependents)
        QVERIFY2(p.widget(name)->isEnabled() == enabled.contains(name), qPrintable(name));
    // Clearing the box disables them again; their values stay.
    p.find<QLineEdit>(u"txt_Logfile"_s)->setText(u"/tmp/kept.log"_s);
    check->setChecked(false);
    for (const QString& name : kDependents)
        QVERIFY2(!p.widget(name)->isEnabled(), qPrintable(name));
    QCOMPARE(p.find<QLineEdit>(u"txt_Logfile"_s)->text(), u"/tmp/kept.log"_s);
}

void TestSettingsPages::edits_enable_apply_data() {
    QTest::addColumn<QString>("control");
    // The control's name serves both as the row's title and as its data, so a failing row names
    // its control.
    for (const char* name :
         {"chk_autorun", "chk_running", "txt_Runningout", "txt_ttimeout", "cmd_Timeout",
          "chk_message", "txt_message", "chk_wavfle", "txt_wavfilename", "chk_glog", "txt_Logfile",
          "chk_lio", "chk_Timeouts", "opt_date1(2)"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestSettingsPages::edits_enable_apply() {
    QFETCH(QString, control);
    Pages p;
    p.startUp();
    // Each branch sets something that differs from the first-run state, for instance "7" where the
    // minutes box holds "5", or index 1 where the list stands at 3. Setting the value already
    // present would emit no change signal, and Apply would rightly stay off.
    QWidget* w = p.widget(control);
    if (auto* box = qobject_cast<QCheckBox*>(w))
        box->setChecked(true);
    else if (auto* option = qobject_cast<QRadioButton*>(w))
        option->setChecked(true);
    else if (auto* line = qobject_cast<QLineEdit*>(w))
        line->setText(u"7"_s);
    else if (auto* text = qobject_cast<QPlainTextEdit*>(w))
        text->setPlainText(u"hello"_s);
    else if (auto* list = qobject_cast<QComboBox*>(w))
        list->setCurrentIndex(1);
    QVERIFY(p.apply.isEnabled());
}

void TestSettingsPages::minutes_box_rules_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::newRow("a zero first becomes one") << u"0"_s << u"1"_s;
    // The letters are dropped one by one as they arrive, so "a1b2" leaves "1" and then "12".
    // Nothing typed after a letter is lost.
    QTest::newRow("letters are discarded") << u"a1b2"_s << u"12"_s;
    QTest::newRow("two digits at most") << u"123"_s << u"12"_s;
    QTest::newRow("a zero after a digit stays") << u"10"_s << u"10"_s;
}

void TestSettingsPages::minutes_box_rules() {
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    Pages p;
    p.startUp();
    // The minutes box is disabled until this switch is on, and a disabled widget does not take key
    // presses.
    p.find<QCheckBox>(u"chk_running"_s)->setChecked(true);
    auto* box = p.find<QLineEdit>(u"txt_ttimeout"_s);
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Backspace);
    QCOMPARE(box->text(), u"1"_s); // emptied: becomes 1 at once
    // The box holds "1" at this point. Selecting it lets the typed text replace it; otherwise "10"
    // would be added to that digit and the two-digit limit would leave "11".
    box->selectAll();
    QTest::keyClicks(box, typed);
    QCOMPARE(box->text(), shown);
    // The rule also covers text set by code, not only key presses: "00" has no usable digit and
    // ends as "1".
    box->setText(u"00"_s);
    QCOMPARE(box->text(), u"1"_s);
}

void TestSettingsPages::browse_buttons_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("enabler");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("title");
    QTest::newRow("log file") << u"cmd_lbrowse"_s << u"txt_Logfile"_s << u"chk_glog"_s << 2
                              << u"All Files (*.*) | *.*"_s << u"Select log file to Save"_s;
    QTest::newRow("wave file") << u"cmd_wavbrows"_s << u"txt_wavfilename"_s << u"chk_wavfle"_s << 1
                               << u"Wav Files (*.wav) | *.wav"_s << u"Please Select a Wav file"_s;
}

// The box gets a known text and Apply is switched off before the click, so both later changes can
// come only from the chosen file.
void TestSettingsPages::browse_buttons() {
    QFETCH(QString, button);
    QFETCH(QString, box);
    QFETCH(QString, enabler);
    QFETCH(int, kind);
    QFETCH(QString, filter);
    QFETCH(QString, title);
    Pages p;
    p.startUp();
    p.find<QCheckBox>(enabler)->setChecked(true);
    p.find<QLineEdit>(box)->setText(u"/before"_s);
    p.apply.setEnabled(false);

    // The answers are used up in order, one for each dialog: the first click gets a path and the
    // second gets the cancelled result.
    p.fake.files.answers = {u"/chosen/file"_s, QString()};
    p.find<QPushButton>(button)->click();
    QCOMPARE(p.find<QLineEdit>(box)->text(), u"/chosen/file"_s);
    QVERIFY(p.apply.isEnabled());
    QCOMPARE(p.fake.files.calls.last().kind, kind);
    QCOMPARE(p.fake.files.calls.last().filter, filter);
    QCOMPARE(p.fake.files.calls.last().title, title);

    // A cancelled dialog changes nothing.
    p.apply.setEnabled(false);
    p.find<QPushButton>(button)->click();
    QCOMPARE(p.find<QLineEdit>(box)->text(), u"/chosen/file"_s);
    QVERIFY(!p.apply.isEnabled());
}

void TestSettingsPages::view_log_creates_a_missing_file_and_opens_it() {
    Pages p;
    p.startUp();
    p.find<QCheckBox>(u"chk_glog"_s)->setChecked(true);
    const QString path = p.fake.temp.dir.filePath(u"global.log"_s);
    p.find<QLineEdit>(u"txt_Logfile"_s)->setText(path);
    p.find<QPushButton>(u"cmd_viewlog"_s)->click();
    // The second click finds the file already there. It must open it again without adding another
    // header, which the line count below would reveal.
    p.find<QPushButton>(u"cmd_viewlog"_s)->click();
    QCOMPARE(p.fake.editor.opened, (QStringList{path, path}));
    QFile file(path);
    // Opened without the Text flag so that line endings arrive as written. The carriage return
    // checked below would be removed by text mode.
    QVERIFY(file.open(QIODevice::ReadOnly));
    // A file holding one header that ends in "\r\n" splits into two parts: the header with its
    // "\r" still attached, and an empty rest. A second header would give three.
    const QList<QByteArray> lines = file.readAll().split('\n');
    QCOMPARE(lines.size(), 2); // one header line and the empty rest
    QVERIFY(lines[0].startsWith("New Log Created on 2026-03-04 "));
    QVERIFY(lines[0].endsWith('\r'));
}

void TestSettingsPages::view_log_says_when_no_program_takes_the_file() {
    Pages p;
    p.startUp();
    p.find<QCheckBox>(u"chk_glog"_s)->setChecked(true);
    const QString path = p.fake.temp.dir.filePath(u"global.log"_s);
    p.find<QLineEdit>(u"txt_Logfile"_s)->setText(path);
    p.fake.editor.refusal = u"no program for this kind of file is installed"_s;
    p.find<QPushButton>(u"cmd_viewlog"_s)->click();
    QCOMPARE(p.fake.messages.shown.size(), 1);
    const auto& shown = p.fake.messages.shown[0];
    // The message must give both the file and the editor's own reason, so that the user knows what
    // could not be opened and why.
    QVERIFY2(shown.text.contains(path), qPrintable(shown.text));
    QVERIFY2(shown.text.contains(p.fake.editor.refusal), qPrintable(shown.text));
    QCOMPARE(shown.caption, u"Zorbel Control"_s);
}

void TestSettingsPages::play_wav_file_plays_the_named_file() {
    Pages p;
    p.startUp();
    p.find<QCheckBox>(u"chk_wavfle"_s)->setChecked(true);
    p.find<QLineEdit>(u"txt_wavfilename"_s)->setText(u"/sounds/bell.wav"_s);
    p.find<QPushButton>(u"cmd_playwav"_s)->click();
    QCOMPARE(p.fake.sound.played, QStringList{u"/sounds/bell.wav"_s});
}

void TestSettingsPages::apply_writes_the_autostart_entry() {
    Pages p;
    p.startUp();
    QVERIFY(p.pages->cmd_apply_Click());
    // Apply writes the autostart entry even while auto-run is off, with enabled false; it does not
    // skip the call. Only the end of the program path is compared, because the directory depends
    // on where the program runs.
    QCOMPARE(p.fake.autostart.writes, 1);
    QVERIFY(!p.fake.autostart.enabled);
    QVERIFY(p.fake.autostart.program.endsWith(u"/tarnvex"_s));
    p.find<QCheckBox>(u"chk_autorun"_s)->setChecked(true);
    QVERIFY(p.pages->cmd_apply_Click());
    QVERIFY(p.fake.autostart.enabled);
    QCOMPARE(p.global(val::autorun), u"1"_s);
}

void TestSettingsPages::apply_that_cannot_write_changes_nothing() {
    Pages p;
    p.startUp();
    // The failing store replaces the working one only after startUp(), which has to write the
    // first-run values successfully. Those values are the state that the failed Apply must leave
    // in place.
    FaultyStoreBackend faulty(*p.fake.temp.backend);
    SettingsStore failing(faulty);
    p.fake.app.services.store = &failing;
    // The failure begins at the fifth write rather than the first, so earlier writes of the same
    // Apply have already gone through. Finding every first-run value unchanged afterwards shows
    // that Apply takes effect as a whole or not at all.
    faulty.failFromWrite = 5;
    p.find<QCheckBox>(u"chk_autorun"_s)->setChecked(true);
    p.find<QCheckBox>(u"chk_glog"_s)->setChecked(true);
    QVERIFY(!p.pages->cmd_apply_Click());
    QVERIFY(p.apply.isEnabled());
    QCOMPARE(p.fake.messages.shown.size(), 1);
    QCOMPARE(p.fake.messages.shown[0].caption, u"Zorbel Control"_s);
    // The autostart entry lies outside the store and can't be undone with it, so it must not be
    // touched until the store has accepted the values.
    QCOMPARE(p.fake.autostart.writes, 0);
    for (const NamedText& v : first_run_values())
        QCOMPARE(p.global(v.name), v.value);
}

// The values are stored whatever becomes of the start-up entry: one that
// cannot be written is said, and Apply stays enabled to write it again.
void TestSettingsPages::apply_says_when_the_autostart_entry_cannot_be_written() {
    Pages p;
    p.startUp();
    p.fake.autostart.fails =
        u"cannot write the autostart entry /etc/xdg/autostart/zorbel-control.desktop: "
        u"Permission denied"_s;
    p.find<QCheckBox>(u"chk_autorun"_s)->setChecked(true);
    QVERIFY(p.pages->cmd_apply_Click());
    QCOMPARE(p.global(val::autorun), u"1"_s);
    QCOMPARE(p.fake.messages.shown.size(), 1);
    const auto& shown = p.fake.messages.shown[0];
    QVERIFY2(shown.text.startsWith(u"The settings have been saved, but "_s),
             qPrintable(shown.text));
    QVERIFY2(shown.text.contains(p.fake.autostart.fails), qPrintable(shown.text));
    QCOMPARE(shown.caption, u"Zorbel Control"_s);
    QVERIFY(!p.fake.autostart.enabled);
    QVERIFY(p.apply.isEnabled());
    p.fake.autostart.fails.clear();
    QVERIFY(p.pages->cmd_apply_Click());
    QVERIFY(p.fake.autostart.enabled);
    QVERIFY(!p.apply.isEnabled());
    QCOMPARE(p.fake.messages.shown.size(), 1);
}

void TestSettingsPages::messages_are_cut_to_their_field() {
    Pages p;
    p.startUp();
    p.find<QCheckBox>(u"chk_message"_s)->setChecked(true);
    auto* box = p.find<QPlainTextEdit>(u"txt_message"_s);
    // QPlainTextEdit has no maximum length of its own, so the pages must do the cutting: 150
    // characters go in and 100 stay. Here the text is set by code, so the limit can't depend on
    // key presses.
    box->setPlainText(QString(150, u'x'));
    QCOMPARE(box->toPlainText().size(), 100);
}

void TestSettingsPages::the_global_log_lies_in_the_services_folder_data() {
    QTest::addColumn<bool>("service");
    QTest::addColumn<bool>("logging"); // "Log Everything"
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("message"); // empty: applied
    const QString elsewhere = u"/home/shared/global.log"_s;
    const QString refused = u"The log file \"%1\" cannot be used: the Zorbel Control service "
                            u"writes log files only in the folder /var/log/zorbel-control. Choose "
                            u"a file in that folder."_s;
    QTest::newRow("one process: any path") << false << true << elsewhere << QString();
    QTest::newRow("one process: no path") << false << true << QString() << QString();
    QTest::newRow("the service: a file in its folder")
        << true << true << kServiceLogs + u"/global.log"_s << QString();
    QTest::newRow("the service: a file elsewhere")
        << true << true << elsewhere << refused.arg(elsewhere);
    QTest::newRow("the service: the first run's apostrophe")
        << true << true << u"'"_s << refused.arg(u"'"_s);
    QTest::newRow("the service: out of its folder with ..")
        << true << true << kServiceLogs + u"/../secret"_s
        << refused.arg(kServiceLogs + u"/../secret"_s);
    QTest::newRow("the service: no path")
        << true << true << QString()
        << u"Enter a log file in the folder /var/log/zorbel-control: the Zorbel Control service "
           u"writes log files only there."_s;
    QTest::newRow("the service: a path elsewhere with global logging off")
        << true << false << elsewhere << QString();
}

void TestSettingsPages::the_global_log_lies_in_the_services_folder() {
    QFETCH(bool, service);
    QFETCH(bool, logging);
    QFETCH(QString, path);
    QFETCH(QString, message);
    Pages p;
    ServiceLogStandIn serviceLog;
    if (service)
        p.fake.app.services.log = &serviceLog;
    p.startUp();
    p.find<QCheckBox>(u"chk_glog"_s)->setChecked(logging);
    p.find<QLineEdit>(u"txt_Logfile"_s)->setText(path);
    p.find<QCheckBox>(u"chk_autorun"_s)->setChecked(true);
    const bool applied = p.pages->cmd_apply_Click();
    QCOMPARE(applied, message.isEmpty());
    if (applied) {
        QVERIFY(p.fake.messages.shown.isEmpty());
        QCOMPARE(p.global(val::lfile), path);
        QCOMPARE(p.global(val::llog), logging ? u"1"_s : u"0"_s);
        return;
    }
    QCOMPARE(p.fake.messages.texts(), QStringList{message});
    QCOMPARE(p.fake.messages.shown[0].caption, u"Zorbel Control"_s);
    // Nothing is written, and the edits wait in the window.
    for (const NamedText& v : first_run_values())
        QCOMPARE(p.global(v.name), v.value);
    QCOMPARE(p.fake.autostart.writes, 0);
    QVERIFY(p.apply.isEnabled());
}

void TestSettingsPages::the_logging_tab_shows_the_log_files_that_lost_lines_data() {
    QTest::addColumn<QStringList>("failed");
    QTest::newRow("none: nothing shown") << QStringList();
    QTest::newRow("two files") << QStringList{
        u"\"/var/log/zorbel-control/a.log\": 1 line(s) lost"_s,
        u"\"/etc/passwd\": 3 line(s) lost"_s};
}

void TestSettingsPages::the_logging_tab_shows_the_log_files_that_lost_lines() {
    QFETCH(QStringList, failed);
    Pages p;
    ServiceLogStandIn serviceLog;
    p.fake.app.services.log = &serviceLog;
    auto* label = p.find<QLabel>(u"lbl_logfailures"_s);
    p.host.show();
    serviceLog.failed = failed;
    p.startUp();
    QCOMPARE(label->isVisible(), !failed.isEmpty());
    for (const QString& f : failed)
        QVERIFY2(label->text().contains(f), qPrintable(label->text()));
    // Apply asks again: what was lost since shows, what was mended goes.
    serviceLog.failed = QStringList{u"\"/var/log/zorbel-control/b.log\": 2 line(s) lost"_s};
    p.pages->cmd_apply_Click();
    QVERIFY(label->isVisible());
    QCOMPARE(label->text(),
             u"Lines could not be written to these log files:\n"_s + serviceLog.failed.first());
    serviceLog.failed.clear();
    p.pages->cmd_apply_Click();
    QVERIFY(!label->isVisible());
}

QTEST_MAIN(TestSettingsPages)
#include "tst_settings_pages.moc"
