#include "settings_pages.h"

#include "account_commands.h"
#include "activity/activity_log.h"
#include "activity/stamp.h"
#include "admin/limited_text_edit.h"
#include "forms/form_helpers.h"
#include "platform/autostart.h"
#include "platform/clock.h"
#include "platform/messages.h"
#include "rules/number.h"
#include "state/app_state.h"
#include "store/settings_store.h"
#include "store/store_values.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace zc {

namespace {

// Limit in characters for both message boxes, on typed text and on text loaded from the store
// alike.
constexpr int kMessageLength = 100;

// Returns the pointer with its own type, so a widget can be created, named and assigned in one
// expression. The widgets passed in mostly have no parent yet; adding them to an installed layout
// gives them one, and with it an owner.
template <typename T> T* named(T* widget, const QString& name) {
    widget->setObjectName(name);
    return widget;
}

QCheckBox* checkBox(const QString& name, const QString& caption) {
    return named(new QCheckBox(caption), name);
}

QPushButton* button(const QString& name, const QString& caption) {
    return named(new QPushButton(caption), name);
}

QGroupBox* frame(const QString& name, const QString& caption) {
    return named(new QGroupBox(caption), name);
}

// The limit keeps working behind the plain QPlainTextEdit pointer, because LimitedTextEdit
// connects its own textChanged signal in its constructor. If 130 characters are loaded, the cursor
// stands at the start, so the first 100 stay and the last 30 go.
QPlainTextEdit* messageBox(const QString& name) {
    auto* box = named(new LimitedTextEdit(kMessageLength), name);
    // Tab moves on to the next control instead of putting a tab character into the message.
    box->setTabChangesFocus(true);
    box->setMaximumHeight(80);
    return box;
}

// The stored form of a check box, which loadBox() reads back: "1" for checked, "0" for unchecked.
QString boxValue(const QCheckBox* box) {
    return box->isChecked() ? u"1"_s : u"0"_s;
}

// Only the number 1 checks the box. The toggled signal fires only if the state really changes, so
// dependent controls must already match the box's state before the load.
void loadBox(QCheckBox* box, const QString& stored) {
    box->setChecked(read_number(stored) == 1);
}

// Position i belongs to stored choice i + 1, so reordering these would change the meaning of saved
// settings. The month is written with a small m, which Qt's own date formats read as minutes; the
// patterns therefore have to go through stamp_text().
const QString kDatePatterns[] = {u"d mmmm"_s, u"d-m-yy"_s, u"m-d-yy"_s, u"dddd, mmmm d yyyy"_s};

} // namespace

// Apply and the menu action are used by reference and belong to the caller, so both must outlive
// this object. No stored value is read here.
SettingsPages::SettingsPages(AppState& app, QPushButton& cmd_apply, QAction& mnu_mcreate,
                             QObject* parent)
    : QObject(parent)
    , app_(app)
    , cmd_apply_(cmd_apply)
    , mnu_mcreate_(mnu_mcreate) {
    buildGeneral();
    buildTimeOuts();
    buildLogging();
}

void SettingsPages::buildGeneral() {
    general_ = named(new QWidget, u"General"_s);
    auto* layout = new QVBoxLayout(general_);

    auto* frame0 = frame(u"frame1(0)"_s, u"General Settings"_s);
    chk_autorun_ = checkBox(u"chk_autorun"_s, u"Auto-Run on startup"_s);
    (new QVBoxLayout(frame0))->addWidget(chk_autorun_);
    layout->addWidget(frame0);

    auto* frame4 = frame(u"frame1(4)"_s, QString());
    auto* inner = new QVBoxLayout(frame4);
    chk_running_ = checkBox(u"chk_running"_s, u"Tell use they are  running out of time?"_s);
    inner->addWidget(chk_running_);
    auto* line = new QHBoxLayout;
    txt_ttimeout_ = named(new QLineEdit(u"5"_s), u"txt_ttimeout"_s);
    txt_ttimeout_->setMaxLength(2);
    txt_ttimeout_->setFixedWidth(40);
    allow_digits_only(*txt_ttimeout_);
    auto* minutesLabel = new QLabel(u"Minutes Before time out "_s);
    minutesLabel->setBuddy(txt_ttimeout_);
    line->addWidget(new QLabel(u"Display message "_s));
    line->addWidget(txt_ttimeout_);
    line->addWidget(minutesLabel);
    line->addStretch();
    inner->addLayout(line);
    txt_Runningout_ = messageBox(u"txt_Runningout"_s);
    txt_Runningout_->setAccessibleName(u"Running out of time message"_s);
    inner->addWidget(txt_Runningout_);
    layout->addWidget(frame4);
    layout->addStretch();

    txt_ttimeout_->setEnabled(false);
    txt_Runningout_->setEnabled(false);

    connect(chk_autorun_, &QCheckBox::toggled, this, &SettingsPages::enableApply);
    connect(chk_running_, &QCheckBox::toggled, this, &SettingsPages::chk_running_Changed);
    connect(txt_Runningout_, &QPlainTextEdit::textChanged, this, &SettingsPages::enableApply);
    connect(txt_ttimeout_, &QLineEdit::textChanged, this, &SettingsPages::txt_ttimeout_Change);
}

void SettingsPages::buildTimeOuts() {
    timeOuts_ = named(new QWidget, u"Time Outs"_s);
    auto* layout = new QVBoxLayout(timeOuts_);

    layout->addWidget(new QLabel(u"What to do on Time outs "_s));
    auto* line = new QHBoxLayout;
    auto* actionLabel = new QLabel(u"On Time Out Do"_s);
    line->addWidget(actionLabel);
    cmd_Timeout_ = named(new QComboBox, u"cmd_Timeout"_s);
    actionLabel->setBuddy(cmd_Timeout_);
    cmd_Timeout_->addItems({u"Reboot Machine"_s, u"Shutdown Machine"_s, u"Log user off"_s,
                            u"Display Zorbel Control Logon"_s});
    cmd_Timeout_->setCurrentIndex(-1);
    line->addWidget(cmd_Timeout_, 1);
    layout->addLayout(line);

    auto* frame3 = frame(u"frame1(3)"_s, QString());
    auto* f3 = new QVBoxLayout(frame3);
    chk_message_ = checkBox(u"chk_message"_s, u"Display Message to User"_s);
    txt_message_ = messageBox(u"txt_message"_s);
    txt_message_->setAccessibleName(u"Message to User"_s);
    f3->addWidget(chk_message_);
    f3->addWidget(txt_message_);
    layout->addWidget(frame3);

    auto* frame2 = frame(u"frame1(2)"_s, QString());
    auto* f2 = new QGridLayout(frame2);
    chk_wavfle_ = checkBox(u"chk_wavfle"_s, u"Play Wav file to user"_s);
    txt_wavfilename_ = named(new QLineEdit, u"txt_wavfilename"_s);
    cmd_wavbrows_ = button(u"cmd_wavbrows"_s, u"Browse"_s);
    cmd_playwav_ = button(u"cmd_playwav"_s, u"Play Wav File"_s);
    f2->addWidget(chk_wavfle_, 0, 0, 1, 3);
    auto* wavLabel = new QLabel(u"Wav File"_s);
    wavLabel->setBuddy(txt_wavfilename_);
    f2->addWidget(wavLabel, 1, 0);
    f2->addWidget(txt_wavfilename_, 1, 1, 1, 2);
    f2->addWidget(cmd_wavbrows_, 2, 1);
    f2->addWidget(cmd_playwav_, 2, 2);
    layout->addWidget(frame2);
    layout->addStretch();

    txt_message_->setEnabled(false);
    txt_wavfilename_->setEnabled(false);
    cmd_wavbrows_->setEnabled(false);
    cmd_playwav_->setEnabled(false);

    connect(cmd_Timeout_, &QComboBox::currentIndexChanged, this, &SettingsPages::enableApply);
    connect(chk_message_, &QCheckBox::toggled, this, &SettingsPages::chk_message_Changed);
    connect(txt_message_, &QPlainTextEdit::textChanged, this, &SettingsPages::enableApply);
    connect(chk_wavfle_, &QCheckBox::toggled, this, &SettingsPages::chk_wavfle_Changed);
    connect(txt_wavfilename_, &QLineEdit::textChanged, this, &SettingsPages::enableApply);
    connect(cmd_wavbrows_, &QPushButton::clicked, this, &SettingsPages::cmd_wavbrows_Click);
    connect(cmd_playwav_, &QPushButton::clicked, this, &SettingsPages::cmd_playwav_Click);
}

void SettingsPages::buildLogging() {
    logging_ = named(new QWidget, u"Logging"_s);
    auto* layout = new QVBoxLayout(logging_);
    auto* frame2 = frame(u"Frame2"_s, u"Frame2"_s);
    auto* grid = new QGridLayout(frame2);
    chk_glog_ = checkBox(u"chk_glog"_s, u"Log Everything"_s);
    txt_Logfile_ = named(new QLineEdit, u"txt_Logfile"_s);
    cmd_lbrowse_ = button(u"cmd_lbrowse"_s, u"Browse"_s);
    cmd_viewlog_ = button(u"cmd_viewlog"_s, u"View Log"_s);
    chk_lio_ = checkBox(u"chk_lio"_s, u"Log Logins/Logouts"_s);
    chk_Timeouts_ = checkBox(u"chk_Timeouts"_s, u"Log User Timeouts"_s);
    grid->addWidget(chk_glog_, 0, 0, 1, 3);
    auto* logLabel = new QLabel(u"Log File"_s);
    logLabel->setBuddy(txt_Logfile_);
    grid->addWidget(logLabel, 1, 0);
    grid->addWidget(txt_Logfile_, 1, 1, 1, 2);
    grid->addWidget(cmd_lbrowse_, 2, 1);
    grid->addWidget(cmd_viewlog_, 2, 2);
    grid->addWidget(chk_lio_, 3, 0, 1, 3);
    grid->addWidget(chk_Timeouts_, 4, 0, 1, 3);

    auto* dates = frame(u"frame_dates"_s, u"Log with date-time"_s);
    auto* datesLayout = new QVBoxLayout(dates);
    for (int i = 0; i < 4; ++i) {
        opt_date1_[i] = named(new QRadioButton, u"opt_date1(%1)"_s.arg(i + 1));
        datesLayout->addWidget(opt_date1_[i]);
        connect(opt_date1_[i], &QRadioButton::toggled, this, [this, i](bool on) {
            if (!on)
                return;
            dateOption_ = i + 1;
            enableApply();
        });
    }
    grid->addWidget(dates, 5, 0, 1, 3);
    layout->addWidget(frame2);
    lbl_logfailures_ = named(new QLabel, u"lbl_logfailures"_s);
    lbl_logfailures_->setWordWrap(true);
    lbl_logfailures_->setVisible(false);
    layout->addWidget(lbl_logfailures_);
    layout->addStretch();

    for (QWidget* w : std::initializer_list<QWidget*>{txt_Logfile_, cmd_lbrowse_, cmd_viewlog_,
                                                      chk_lio_, chk_Timeouts_})
        w->setEnabled(false);

    connect(chk_glog_, &QCheckBox::toggled, this, &SettingsPages::chk_glog_Changed);
    connect(txt_Logfile_, &QLineEdit::textChanged, this, &SettingsPages::enableApply);
    connect(chk_lio_, &QCheckBox::toggled, this, &SettingsPages::enableApply);
    connect(chk_Timeouts_, &QCheckBox::toggled, this, &SettingsPages::enableApply);
    connect(cmd_lbrowse_, &QPushButton::clicked, this, &SettingsPages::cmd_lbrowse_Click);
    connect(cmd_viewlog_, &QPushButton::clicked, this, &SettingsPages::cmd_viewlog_Click);
}

void SettingsPages::enableApply() {
    cmd_apply_.setEnabled(true);
}

void SettingsPages::chk_running_Changed() {
    enableApply();
    const bool on = chk_running_->isChecked();
    txt_Runningout_->setEnabled(on);
    txt_ttimeout_->setEnabled(on);
}

// Keeps the minutes from being empty or zero, also while loading: an empty stored value shows as
// 1. Setting the text calls this handler again, but "1" passes the test, so it stops there.
// Clearing the box and then typing 5 after the inserted 1 gives 15.
void SettingsPages::txt_ttimeout_Change() {
    enableApply();
    const QString text = txt_ttimeout_->text();
    if (text.isEmpty() || text == u"0" || text == u"00")
        txt_ttimeout_->setText(u"1"_s);
}

void SettingsPages::chk_message_Changed() {
    enableApply();
    txt_message_->setEnabled(chk_message_->isChecked());
}

// Only enables or disables the file controls; the path stays in the box and is still saved while
// the option is off.
void SettingsPages::chk_wavfle_Changed() {
    enableApply();
    const bool on = chk_wavfle_->isChecked();
    txt_wavfilename_->setEnabled(on);
    cmd_wavbrows_->setEnabled(on);
    cmd_playwav_->setEnabled(on);
}

void SettingsPages::chk_glog_Changed() {
    enableApply();
    const bool on = chk_glog_->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{txt_Logfile_, cmd_lbrowse_, cmd_viewlog_,
                                                      chk_lio_, chk_Timeouts_})
        w->setEnabled(on);
}

void SettingsPages::cmd_lbrowse_Click() {
    const QString path = pick_file(*app_.services.files, kLogFileFilter, kSaveFile, kLogFileTitle);
    // An empty path means no file was chosen, and the box keeps its text.
    if (!path.isEmpty()) {
        txt_Logfile_->setText(path);
        // Picking the path already in the box emits no textChanged, so Apply is enabled explicitly
        // here.
        enableApply();
    }
}

void SettingsPages::cmd_wavbrows_Click() {
    const QString path = pick_file(*app_.services.files, kWavFileFilter, kOpenFile, kWavFileTitle);
    if (!path.isEmpty()) {
        txt_wavfilename_->setText(path);
        enableApply();
    }
}

// Works on the path now in the box, so a newly chosen log can be viewed before it is applied.
void SettingsPages::cmd_viewlog_Click() {
    view_log(txt_Logfile_->text(), *app_.services.editor, *app_.services.clock,
             *app_.services.messages);
}

// Plays the path now in the box, whether or not it has been saved.
void SettingsPages::cmd_playwav_Click() {
    play_wave(txt_wavfilename_->text(), *app_.services.sound);
}

// Takes the stored number, 1 to 4; anything else, such as the 0 passed for an invalid value,
// leaves the current choice alone. Checking a button updates dateOption_ through its toggled
// handler.
void SettingsPages::select_date_option(int index) {
    if (index >= 1 && index <= 4)
        opt_date1_[index - 1]->setChecked(true);
}

void SettingsPages::show_log_failures() {
    const QStringList failures = app_.services.log->failures();
    lbl_logfailures_->setText(failures.isEmpty() ? QString()
                                                 : u"Lines could not be written to these log "
                                                   u"files:\n"_s +
                                                       failures.join(u'\n'));
    lbl_logfailures_->setVisible(!failures.isEmpty());
}

bool SettingsPages::get_settings() {
    show_log_failures();
    Administration& admin = *app_.services.admin;
    // A second round only when another administrator wrote the first-run
    // values between this window's read and its write.
    for (int round = 0; round < 2; ++round) {
        const Reply<StoredValues> stored = admin.settings();
        // Only a read that succeeded can find the settings never written.
        if (!stored) {
            tell_failure(*app_.services.messages,
                         u"The settings cannot be read: %1"_s.arg(stored.error), 0, false);
            return false;
        }
        const QString autorun = cleaned(*stored, val::autorun);
        if (!is_missing(autorun) && !autorun.isEmpty()) {
            loadControls([&stored](const QString& name) { return cleaned(*stored, name); });
            return true;
        }
        // Never written: store the first-run values, then show them, so that
        // the first Apply keeps them.
        const Reply<bool> written = admin.writeFirstRunSettings(new_change_id());
        if (written && !*written && round == 0)
            continue;
        if (!written) {
            if (written.unknown)
                tell_failure(*app_.services.messages, written);
            else
                app_.services.messages->show(
                    u"The settings could not be written to the store %1."_s.arg(admin.location()),
                    mb::IconStop, u"Zorbel Control"_s);
        }
        break;
    }
    loadControls([](const QString& name) {
        for (const NamedText& v : first_run_values())
            if (v.name == name)
                return v.value;
        return QString();
    });
    return true;
}

// The reader function lets stored and first-run values take the same path into the controls.
void SettingsPages::loadControls(const std::function<QString(const QString&)>& read) {
    loadBox(chk_autorun_, read(val::autorun));
    loadBox(chk_running_, read(val::ltmessage));
    txt_Runningout_->setPlainText(read(val::lttmessage));
    // The box normally takes two characters. A stored "120" raises its limit to three instead of
    // showing as "12".
    set_whole_text(*txt_ttimeout_, read(val::ttout));
    const qint64 action = read_number(read(val::Timeout));
    // The range is tested on the 64-bit number before narrowing to int, so a huge value can't wrap
    // round to a valid position. Anything outside 0 to 3 clears the selection.
    cmd_Timeout_->setCurrentIndex(action >= 0 && action <= 3 ? int(action) : -1);
    loadBox(chk_wavfle_, read(val::pwwav));
    txt_wavfilename_->setText(read(val::pwwavfile));
    loadBox(chk_message_, read(val::cmuser));
    txt_message_->setPlainText(read(val::muser));
    loadBox(chk_glog_, read(val::llog));
    txt_Logfile_->setText(read(val::lfile));
    loadBox(chk_lio_, read(val::lio));
    loadBox(chk_Timeouts_, read(val::ctimeout));
    const qint64 item = read_number(read(val::item));
    select_date_option(item >= 1 && item <= 4 ? int(item) : 0);
    // Visibility is decided again on each load, by whether the current user is an administrator.
    mnu_mcreate_.setVisible(app_.isAdministrator());
    // The loading above has fired the change rules, which enable Apply; the
    // caller disables it once everything is loaded.
}

void SettingsPages::set_dates() {
    // One reading of the clock serves all four captions, so they can't show different days around
    // midnight. Changing a caption doesn't toggle the button, so Apply stays as it is.
    const QDateTime now = app_.services.clock->now();
    for (int i = 0; i < 4; ++i)
        opt_date1_[i]->setText(stamp_text(kDatePatterns[i], now));
}

bool SettingsPages::cmd_apply_Click() {
    Administration& admin = *app_.services.admin;
    show_log_failures();
    // Where the service writes the logs, the global log file must lie in its
    // folder; nothing is written until it does.
    if (chk_glog_->isChecked()) {
        if (const QString why = app_.services.log->refusal(txt_Logfile_->text()); !why.isEmpty()) {
            app_.services.messages->show(why, mb::IconStop, u"Zorbel Control"_s);
            return false;
        }
    }
    const QList<NamedText> values{
        {val::autorun, boxValue(chk_autorun_)},
        {val::ltmessage, boxValue(chk_running_)},
        {val::lttmessage, txt_Runningout_->toPlainText()},
        {val::Timeout, QString::number(cmd_Timeout_->currentIndex())},
        {val::pwwav, boxValue(chk_wavfle_)},
        {val::pwwavfile, txt_wavfilename_->text()},
        {val::cmuser, boxValue(chk_message_)},
        {val::muser, txt_message_->toPlainText()},
        {val::llog, boxValue(chk_glog_)},
        {val::lfile, txt_Logfile_->text()},
        {val::lio, boxValue(chk_lio_)},
        {val::ctimeout, boxValue(chk_Timeouts_)},
        {val::item, QString::number(dateOption_)},
        {val::ttout, txt_ttimeout_->text()},
    };
    const Reply<bool> applied = admin.applySettings(new_change_id(), values);
    if (!applied) {
        if (applied.unknown) {
            // What the store holds is shown, not taken for either.
            tell_failure(*app_.services.messages, applied, u"The settings have been read again."_s);
            if (get_settings())
                cmd_apply_.setEnabled(false);
        } else {
            app_.services.messages->show(
                u"The settings could not be saved. %1 Nothing was changed."_s.arg(
                    as_sentence(applied.error)),
                mb::IconStop, u"Zorbel Control"_s);
        }
        return false;
    }
    // The values are stored: a start-up entry that cannot be written is said,
    // and Apply stays enabled to write it again.
    if (const Reply<bool> entry = app_.services.autostart->write(
            chk_autorun_->isChecked(), QCoreApplication::applicationDirPath() + u"/tarnvex"_s);
        !entry) {
        app_.services.messages->show(
            u"The settings have been saved, but the start of Zorbel Control with the desktop "
            u"session could not be changed: %1."_s.arg(entry.error),
            mb::IconExclamation, u"Zorbel Control"_s);
        return true;
    }
    cmd_apply_.setEnabled(false);
    return true;
}

} // namespace zc
