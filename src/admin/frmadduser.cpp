#include "frmadduser.h"

#include "account_commands.h"
#include "activity/activity_log.h"
#include "admin_images.h"
#include "forms/form_helpers.h"
#include "limited_text_edit.h"
#include "platform/clock.h"
#include "platform/messages.h"
#include "rules/number.h"
#include "rules/periods.h"
#include "state/app_state.h"
#include "store/settings_store.h"
#include "store/store_values.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace zc {

namespace {

const QString kCaption = u"Zorbel Control"_s;

template <typename W, typename... Args>
W* make(QWidget* parent, const QString& name, Args&&... args) {
    auto* w = new W(std::forward<Args>(args)..., parent);
    w->setObjectName(name);
    return w;
}

QLabel* label(QWidget* parent, const QString& text, const QString& name = QString()) {
    auto* l = new QLabel(text, parent);
    if (!name.isEmpty())
        l->setObjectName(name);
    return l;
}

// A label beside a control, in the control's parent, that names it.
QLabel* label_for(QWidget* buddy, const QString& text) {
    auto* l = new QLabel(text, buddy->parentWidget());
    l->setBuddy(buddy);
    return l;
}

QString flag(const QCheckBox* box) {
    return box->isChecked() ? u"1"_s : u"0"_s;
}

bool stored_flag(const QString& text) {
    return read_number(text) == 1;
}

} // namespace

frmadduser::frmadduser(AppState& app, QWidget* parent)
    : QDialog(parent)
    , app_(app)
    , adding_(app.editor_mode == 1) {
    setObjectName(u"frmadduser"_s);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    build();
    connect_rules();

    // The window is 4740 × 5895 twips, larger only where its contents need it.
    setFixedSize(QSize(316, 393).expandedTo(minimumSizeHint()));
    center_form(*this);
    if (adding_) {
        setWindowTitle(u"Zorbel Control - [Add User]"_s);
        for (QWidget* w :
             {static_cast<QWidget*>(txt_password), static_cast<QWidget*>(txt_repassword),
              static_cast<QWidget*>(Label1_6), static_cast<QWidget*>(Label1_8)})
            w->setVisible(true);
        cmd_change->setVisible(false);
        Frame3->setVisible(false);
        // A new account has no stored record to reset until it is saved.
        cmd_resetd->setEnabled(false);
        cmd_restime->setEnabled(false);
    } else {
        for (QWidget* w :
             {static_cast<QWidget*>(txt_password), static_cast<QWidget*>(txt_repassword),
              static_cast<QWidget*>(Label1_6), static_cast<QWidget*>(Label1_8)})
            w->setVisible(false);
        cmd_change->setVisible(true);
        Frame3->setVisible(true);
        get_user_info();
    }
    cmd_apply->setEnabled(false);
}

frmadduser::~frmadduser() = default;

void frmadduser::build() {
    auto* outer = new QVBoxLayout(this);
    SSTab1 = make<QTabWidget>(this, u"SSTab1"_s);
    // Every tab in sight: the window grows to the width of its six tabs
    // rather than hiding two of them behind scroll arrows.
    SSTab1->setUsesScrollButtons(false);
    outer->addWidget(SSTab1);

    // "Add"
    auto* addTab = new QWidget;
    auto* addLayout = new QVBoxLayout(addTab);
    auto* addFrame = make<QGroupBox>(addTab, u"frame1(0)"_s, u"Add New User"_s);
    auto* addGrid = new QGridLayout(addFrame);
    txt_realname = make<QLineEdit>(addFrame, u"txt_realname"_s);
    txt_Logonid = make<QLineEdit>(addFrame, u"txt_Logonid"_s);
    txt_Windowsid = make<QLineEdit>(addFrame, u"txt_Windowsid"_s);
    chk_admin = make<QCheckBox>(addFrame, u"chk_admin"_s);
    Label1_6 = label(addFrame, u"Default Password"_s, u"Label1(6)"_s);
    Label1_8 = label(addFrame, u"Re-Type Password"_s, u"Label1(8)"_s);
    txt_password = make<QLineEdit>(addFrame, u"txt_password"_s);
    txt_repassword = make<QLineEdit>(addFrame, u"txt_repassword"_s);
    for (QLineEdit* box : {txt_password, txt_repassword}) {
        box->setEchoMode(QLineEdit::Password);
        box->setStyleSheet(u"lineedit-password-character: 42"_s); // one "*" a character
    }
    cmd_change = make<QPushButton>(addFrame, u"cmd_change"_s, u"Change Password"_s);
    cmd_change->setVisible(false);
    Label1_6->setBuddy(txt_password);
    Label1_8->setBuddy(txt_repassword);
    addGrid->addWidget(label_for(txt_realname, u"Real Name"_s), 0, 0);
    addGrid->addWidget(txt_realname, 0, 1);
    addGrid->addWidget(label_for(txt_Logonid, u"Logon ID"_s), 1, 0);
    addGrid->addWidget(txt_Logonid, 1, 1);
    addGrid->addWidget(label_for(txt_Windowsid, u"Windows Logon ID"_s), 2, 0);
    addGrid->addWidget(txt_Windowsid, 2, 1);
    addGrid->addWidget(label_for(chk_admin, u"Administrator"_s), 3, 0);
    addGrid->addWidget(chk_admin, 3, 1);
    addGrid->addWidget(Label1_6, 4, 0);
    addGrid->addWidget(txt_password, 4, 1);
    addGrid->addWidget(cmd_change, 4, 1); // over the password box
    addGrid->addWidget(Label1_8, 5, 0);
    addGrid->addWidget(txt_repassword, 5, 1);

    Frame3 = make<QGroupBox>(addTab, u"Frame3"_s, u"Account"_s);
    auto* statusGrid = new QGridLayout(Frame3);
    lbllocked = label(Frame3, QString(), u"lbllocked"_s);
    lbl_resion = label(Frame3, QString(), u"lbl_resion"_s);
    lbl_resion->setWordWrap(true);
    lbl_resetc = label(Frame3, u"Account Last Reset"_s, u"lbl_resetc"_s);
    lbl_reset = label(Frame3, QString(), u"lbl_reset"_s);
    img_locked = label(Frame3, QString(), u"img_locked"_s);
    img_unlock = label(Frame3, QString(), u"img_unlock"_s);
    img_locked->setPixmap(padlock_image().pixmap(32, 32));
    img_unlock->setPixmap(person_image().pixmap(32, 32));
    for (QWidget* w : {static_cast<QWidget*>(lbl_resetc), static_cast<QWidget*>(lbl_reset),
                       static_cast<QWidget*>(img_locked), static_cast<QWidget*>(img_unlock)})
        w->setVisible(false);
    statusGrid->addWidget(label(Frame3, u"Account is Currently"_s), 0, 0);
    statusGrid->addWidget(lbllocked, 0, 1);
    statusGrid->addWidget(img_locked, 0, 2, 2, 1);
    statusGrid->addWidget(img_unlock, 0, 2, 2, 1); // the same place
    statusGrid->addWidget(lbl_resion, 1, 0, 1, 2);
    statusGrid->addWidget(lbl_resetc, 2, 0);
    statusGrid->addWidget(lbl_reset, 2, 1);
    addLayout->addWidget(addFrame);
    addLayout->addWidget(Frame3);
    addLayout->addStretch();
    SSTab1->addTab(addTab, u"Add"_s);

    // "Time"
    auto* timeTab = new QWidget;
    auto* timeLayout = new QVBoxLayout(timeTab);
    auto* timeFrame = make<QGroupBox>(timeTab, u"Frame2"_s, u"Time Restriction"_s);
    auto* timeGrid = new QGridLayout(timeFrame);
    cbo_used = make<QComboBox>(timeFrame, u"cbo_used"_s);
    cbo_used->addItems({u"Daily"_s, u"Weekly"_s, u"Monthly"_s, u"Never"_s});
    cbo_used->setCurrentIndex(-1);
    txt_timelimit = make<QLineEdit>(timeFrame, u"txt_timelimit"_s);
    txt_minutes = make<QLineEdit>(timeFrame, u"txt_minutes"_s);
    txt_timeleft = make<QLineEdit>(timeFrame, u"txt_timeleft"_s);
    txt_lmin = make<QLineEdit>(timeFrame, u"txt_lmin"_s);
    txt_timelimit->setMaxLength(3);
    txt_minutes->setMaxLength(2);
    txt_timeleft->setMaxLength(3);
    txt_lmin->setMaxLength(2);
    // Two pairs of boxes under the same "Hours" and "Minutes": each is named
    // with the line it belongs to.
    txt_timelimit->setAccessibleName(u"Time Limit Hours"_s);
    txt_minutes->setAccessibleName(u"Time Limit Minutes"_s);
    txt_timeleft->setAccessibleName(u"Time Left Hours"_s);
    txt_lmin->setAccessibleName(u"Time Left Minutes"_s);
    timeGrid->addWidget(label_for(cbo_used, u"Time Used by"_s), 0, 0);
    timeGrid->addWidget(cbo_used, 0, 1, 1, 2);
    timeGrid->addWidget(label(timeFrame, u"Time Limit"_s), 1, 0, 1, 3);
    timeGrid->addWidget(label(timeFrame, u"Hours"_s), 2, 0);
    timeGrid->addWidget(txt_timelimit, 2, 1);
    timeGrid->addWidget(label(timeFrame, u"0 for unlimited"_s), 2, 2);
    timeGrid->addWidget(label(timeFrame, u"Minutes"_s), 3, 0);
    timeGrid->addWidget(txt_minutes, 3, 1);
    timeGrid->addWidget(label(timeFrame, u"0 for unlimited"_s), 3, 2);
    timeGrid->addWidget(label(timeFrame, u"Time Left"_s), 4, 0, 1, 3);
    timeGrid->addWidget(label(timeFrame, u"Hours"_s), 5, 0);
    timeGrid->addWidget(txt_timeleft, 5, 1);
    timeGrid->addWidget(label(timeFrame, u"Minutes"_s), 6, 0);
    timeGrid->addWidget(txt_lmin, 6, 1);
    timeLayout->addWidget(timeFrame);
    timeLayout->addStretch();
    SSTab1->addTab(timeTab, u"Time"_s);

    // "General"
    auto* generalTab = new QWidget;
    auto* generalLayout = new QVBoxLayout(generalTab);
    auto* generalFrame = make<QGroupBox>(generalTab, u"frame1(3)"_s, u"General Options"_s);
    auto* generalBox = new QVBoxLayout(generalFrame);
    txt_usernotes = make<LimitedTextEdit>(generalFrame, u"txt_usernotes"_s, 100);
    // Tab moves on to the next control, as in every other box of the window.
    txt_usernotes->setTabChangesFocus(true);
    generalBox->addWidget(label_for(txt_usernotes, u"Notes:"_s));
    generalBox->addWidget(txt_usernotes);
    generalLayout->addWidget(generalFrame);
    SSTab1->addTab(generalTab, u"General"_s);

    // "Logging"
    auto* logTab = new QWidget;
    auto* logLayout = new QVBoxLayout(logTab);
    auto* logFrame = make<QGroupBox>(logTab, u"frame1(4)"_s, QString());
    auto* logGrid = new QGridLayout(logFrame);
    chk_loguser =
        make<QCheckBox>(logFrame, u"chk_loguser"_s, u"Log New user to file there own file"_s);
    txt_Logfile = make<QLineEdit>(logFrame, u"txt_Logfile"_s);
    cmd_lbrowse = make<QPushButton>(logFrame, u"cmd_lbrowse"_s, u"Browse"_s);
    cmd_viewlog = make<QPushButton>(logFrame, u"cmd_viewlog"_s, u"View Log"_s);
    logGrid->addWidget(chk_loguser, 0, 0, 1, 3);
    logGrid->addWidget(label_for(txt_Logfile, u"Log File"_s), 1, 0);
    logGrid->addWidget(txt_Logfile, 1, 1, 1, 2);
    logGrid->addWidget(cmd_lbrowse, 2, 1);
    logGrid->addWidget(cmd_viewlog, 2, 2);
    apps_group_ = new QButtonGroup(this);
    inout_group_ = new QButtonGroup(this);
    const QString appsCaptions[] = {u"Log Application Titles"_s, u"Disabled"_s};
    const QString inoutCaptions[] = {u"Log Logon's"_s, u"Log Logoff's"_s, u"Logon's/Logoff's"_s,
                                     u"Disabled"_s};
    auto* appsBox = new QWidget(logFrame);
    auto* appsLayout = new QVBoxLayout(appsBox);
    for (int i = 0; i < 2; ++i) {
        opt_Apps[i] = make<QRadioButton>(appsBox, u"opt_Apps(%1)"_s.arg(i), appsCaptions[i]);
        apps_group_->addButton(opt_Apps[i], i);
        appsLayout->addWidget(opt_Apps[i]);
    }
    auto* inoutBox = new QWidget(logFrame);
    auto* inoutLayout = new QVBoxLayout(inoutBox);
    for (int i = 0; i < 4; ++i) {
        opt_inout[i] = make<QRadioButton>(inoutBox, u"opt_inout(%1)"_s.arg(i), inoutCaptions[i]);
        inout_group_->addButton(opt_inout[i], i);
        inoutLayout->addWidget(opt_inout[i]);
    }
    // The options show the choices a save stores, which start at 0.
    opt_Apps[0]->setChecked(true);
    opt_inout[0]->setChecked(true);
    logGrid->addWidget(appsBox, 3, 0, 1, 3);
    logGrid->addWidget(inoutBox, 4, 0, 1, 3);
    for (QWidget* w : {static_cast<QWidget*>(txt_Logfile), static_cast<QWidget*>(cmd_lbrowse),
                       static_cast<QWidget*>(cmd_viewlog)})
        w->setEnabled(false);
    for (QRadioButton* o : opt_Apps)
        o->setEnabled(false);
    for (QRadioButton* o : opt_inout)
        o->setEnabled(false);
    logLayout->addWidget(logFrame);
    logLayout->addStretch();
    SSTab1->addTab(logTab, u"Logging"_s);

    // "Messages"
    auto* messageTab = new QWidget;
    auto* messageLayout = new QVBoxLayout(messageTab);
    auto* messageFrame = make<QGroupBox>(messageTab, u"frame1(2)"_s, u"Messages"_s);
    auto* messageGrid = new QGridLayout(messageFrame);
    chk_message = make<QCheckBox>(messageFrame, u"chk_message"_s, u"Display Message to User"_s);
    txt_message = make<LimitedTextEdit>(messageFrame, u"txt_message"_s, 100);
    txt_message->setAccessibleName(u"Message to User"_s);
    txt_message->setTabChangesFocus(true);
    chk_wavfle = make<QCheckBox>(messageFrame, u"chk_wavfle"_s, u"Play Wav file to user"_s);
    txt_wavfilename = make<QLineEdit>(messageFrame, u"txt_wavfilename"_s);
    cmd_wavbrows = make<QPushButton>(messageFrame, u"cmd_wavbrows"_s, u"Browse"_s);
    cmd_playwav = make<QPushButton>(messageFrame, u"cmd_playwav"_s, u"Play Wav File"_s);
    messageGrid->addWidget(chk_message, 0, 0, 1, 3);
    messageGrid->addWidget(txt_message, 1, 0, 1, 3);
    messageGrid->addWidget(chk_wavfle, 2, 0, 1, 3);
    messageGrid->addWidget(label_for(txt_wavfilename, u"Wav File"_s), 3, 0);
    messageGrid->addWidget(txt_wavfilename, 3, 1, 1, 2);
    messageGrid->addWidget(cmd_wavbrows, 4, 1);
    messageGrid->addWidget(cmd_playwav, 4, 2);
    for (QWidget* w : {static_cast<QWidget*>(txt_message), static_cast<QWidget*>(txt_wavfilename),
                       static_cast<QWidget*>(cmd_wavbrows), static_cast<QWidget*>(cmd_playwav)})
        w->setEnabled(false);
    messageLayout->addWidget(messageFrame);
    SSTab1->addTab(messageTab, u"Messages"_s);

    // "Reset"
    auto* resetTab = new QWidget;
    auto* resetLayout = new QVBoxLayout(resetTab);
    auto* resetFrame = make<QGroupBox>(resetTab, u"frame1(1)"_s, u"Reset Account"_s);
    auto* resetGrid = new QGridLayout(resetFrame);
    cmd_resetd = make<QPushButton>(resetFrame, u"cmd_resetd"_s, u"Reset Date"_s);
    cmd_restime = make<QPushButton>(resetFrame, u"cmd_restime"_s, u"Reset Time"_s);
    auto* dateNote = label(resetFrame, u"This will Reset the account expiry date. the last time "
                                       u"this user was reset:"_s);
    auto* timeNote = label(resetFrame, u"This will Reset the users timeleft back up to full."_s);
    dateNote->setWordWrap(true);
    timeNote->setWordWrap(true);
    resetGrid->addWidget(cmd_resetd, 0, 0, Qt::AlignTop);
    resetGrid->addWidget(dateNote, 0, 1);
    resetGrid->addWidget(cmd_restime, 1, 0, Qt::AlignTop);
    resetGrid->addWidget(timeNote, 1, 1);
    resetLayout->addWidget(resetFrame);
    resetLayout->addStretch();
    SSTab1->addTab(resetTab, u"Reset"_s);

    auto* buttons = new QHBoxLayout;
    cmd_ok = make<QPushButton>(this, u"cmd_ok"_s, u"OK"_s);
    cmd_cancel = make<QPushButton>(this, u"cmd_cancel"_s, u"Cancel"_s);
    cmd_apply = make<QPushButton>(this, u"cmd_apply"_s, u"&Apply"_s);
    buttons->addStretch();
    buttons->addWidget(cmd_ok);
    buttons->addWidget(cmd_cancel);
    buttons->addWidget(cmd_apply);
    outer->addLayout(buttons);

    // Enter in a box is not a click on any button.
    for (QPushButton* b : findChildren<QPushButton*>()) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    SSTab1->setCurrentIndex(0);
}

void frmadduser::connect_rules() {
    for (QLineEdit* box : {txt_realname, txt_Logonid, txt_Windowsid, txt_password, txt_repassword,
                           txt_Logfile, txt_wavfilename})
        connect(box, &QLineEdit::textChanged, this, &frmadduser::enable_apply);
    connect(txt_usernotes, &QPlainTextEdit::textChanged, this, &frmadduser::enable_apply);
    connect(txt_message, &QPlainTextEdit::textChanged, this, &frmadduser::enable_apply);
    connect(cbo_used, &QComboBox::currentIndexChanged, this, &frmadduser::enable_apply);

    for (QLineEdit* box : {txt_timelimit, txt_timeleft}) {
        allow_digits_only(*box);
        connect(box, &QLineEdit::textChanged, this, [this, box] { hours_box_Change(box); });
    }
    for (QLineEdit* box : {txt_minutes, txt_lmin}) {
        allow_digits_only(*box);
        connect(box, &QLineEdit::textChanged, this, [this, box] { minutes_box_Change(box); });
    }

    connect(chk_admin, &QCheckBox::toggled, this, &frmadduser::chk_admin_Click);
    connect(chk_loguser, &QCheckBox::toggled, this, &frmadduser::chk_loguser_Click);
    connect(chk_message, &QCheckBox::toggled, this, &frmadduser::chk_message_Click);
    connect(chk_wavfle, &QCheckBox::toggled, this, &frmadduser::chk_wavfle_Click);
    connect(apps_group_, &QButtonGroup::idToggled, this, [this](int id, bool on) {
        if (on)
            opt_Apps_Click(id);
    });
    connect(inout_group_, &QButtonGroup::idToggled, this, [this](int id, bool on) {
        if (on)
            opt_inout_Click(id);
    });

    connect(cmd_ok, &QPushButton::clicked, this, &frmadduser::cmd_ok_Click);
    connect(cmd_cancel, &QPushButton::clicked, this, &frmadduser::cmd_cancel_Click);
    connect(cmd_apply, &QPushButton::clicked, this, &frmadduser::cmd_apply_Click);
    connect(cmd_change, &QPushButton::clicked, this, &frmadduser::cmd_change_Click);
    connect(cmd_resetd, &QPushButton::clicked, this, &frmadduser::cmd_resetd_Click);
    connect(cmd_restime, &QPushButton::clicked, this, &frmadduser::cmd_restime_Click);
    connect(cmd_lbrowse, &QPushButton::clicked, this, &frmadduser::cmd_lbrowse_Click);
    connect(cmd_wavbrows, &QPushButton::clicked, this, &frmadduser::cmd_wavbrows_Click);
    connect(cmd_viewlog, &QPushButton::clicked, this, &frmadduser::cmd_viewlog_Click);
    connect(cmd_playwav, &QPushButton::clicked, this, &frmadduser::cmd_playwav_Click);
}

void frmadduser::enable_apply() {
    cmd_apply->setEnabled(true);
}

int frmadduser::account() const {
    return adding_ ? saved_account_ : app_.selected_user;
}

void frmadduser::get_user_info() {
    const Reply<AccountValues> account = app_.services.admin->account(app_.selected_user);
    readable_ = bool(account);
    if (!account) {
        tell_failure(*app_.services.messages,
                     u"The account cannot be read: %1"_s.arg(account.error), 0, false);
        return;
    }
    version_ = account->version;
    auto read = [&](const QString& name) { return cleaned(account->values, name); };
    const QString logid = read(val::logid);
    const QString rights = read(val::rights);
    const QString timelimit = read(val::timelimit);
    const QString timeleft = read(val::timeleft);
    const QString realName = read(val::Real_name);
    const QString notes = read(val::Notes);
    const QString lonoff = read(val::lonoff);
    const QString lname = read(val::lname);
    const QString apps = read(val::apps);
    const QString clogs = read(val::clogs);
    const QString ckmessage = read(val::ckmessage);
    const QString dmessage = read(val::dmessage);
    const QString wavof = read(val::wavof);
    const QString wavfilename = read(val::wavfilename);
    const QString winid = read(val::winid);
    const QString used = read(val::used);
    const QString lastres = read(val::lastres);
    // The status display works from the session's two period fields.
    app_.session.lastres = lastres;
    app_.session.used = used;

    held_password_ = account->password ? kHeldPassword : QString();
    lbl_resetc->setVisible(true);
    lbl_reset->setVisible(true);
    lbl_reset->setText(lastres);
    const QString period = used.isEmpty() || is_missing(used) ? u"0"_s : used;
    txt_password->setText(held_password_);
    txt_repassword->setText(held_password_);
    // A code beyond the list selects nothing, however large it is.
    const qint64 code = read_number(period);
    cbo_used->setCurrentIndex(code >= 0 && code < cbo_used->count() ? int(code) : -1);
    setWindowTitle(u"Zorbel Control - Modify ["_s + realName + u']');
    txt_realname->setText(realName);
    txt_Logonid->setText(logid);
    txt_Windowsid->setText(winid);
    chk_admin->setChecked(stored_flag(rights));
    gettime(timelimit, timeleft);
    read_timeleft_ = shown_timeleft();
    txt_usernotes->setPlainText(notes);
    chk_loguser->setChecked(stored_flag(lonoff));
    txt_Logfile->setText(lname);
    const qint64 appsIndex = read_number(apps);
    if (appsIndex >= 0 && appsIndex < qint64(opt_Apps.size()))
        opt_Apps[appsIndex]->setChecked(true);
    const qint64 inoutIndex = read_number(clogs);
    if (inoutIndex >= 0 && inoutIndex < qint64(opt_inout.size()))
        opt_inout[inoutIndex]->setChecked(true);
    chk_message->setChecked(stored_flag(ckmessage));
    txt_message->setPlainText(dmessage);
    chk_wavfle->setChecked(stored_flag(wavof));
    txt_wavfilename->setText(wavfilename);
    check_exp();
}

void frmadduser::gettime(const QString& limit, const QString& left) {
    const HoursMinutes allowance = split_minutes(read_number(limit));
    const HoursMinutes remaining = split_minutes(read_number(left));
    set_whole_text(*txt_timelimit, QString::number(allowance.hours));
    set_whole_text(*txt_minutes, QString::number(allowance.minutes));
    set_whole_text(*txt_timeleft, QString::number(remaining.hours));
    set_whole_text(*txt_lmin, QString::number(remaining.minutes));
}

void frmadduser::check_exp() {
    const bool running =
        check_period(app_.session.used, app_.session.lastres, app_.services.clock->today());
    img_locked->setVisible(!running);
    img_unlock->setVisible(running);
    lbllocked->setText(running ? u"Active"_s : u"Locked"_s);
    lbl_resion->setVisible(!running);
    if (!running)
        lbl_resion->setText(u"Account Expired need to be reset"_s);
    if (time_used_up(txt_lmin->text())) {
        if (!img_locked->isHidden()) {
            lbl_resion->setText(u"All time is used up & account has expired"_s);
        } else {
            img_locked->setVisible(true);
            img_unlock->setVisible(false);
            lbllocked->setText(u"Locked"_s);
            lbl_resion->setVisible(true);
            lbl_resion->setText(u"All time is used up"_s);
        }
    }
}

QString frmadduser::shown_timeleft() const {
    return join_minutes(read_number(txt_timeleft->text()), read_number(txt_lmin->text()));
}

bool frmadduser::time_boxes_hold_numbers() {
    static const QRegularExpression number(u"^-?[0-9]+$"_s);
    for (const QLineEdit* box : {txt_timelimit, txt_minutes, txt_timeleft, txt_lmin})
        if (!box->text().isEmpty() && !number.match(box->text()).hasMatch())
            return false;
    return true;
}

bool frmadduser::do_all_checks() {
    MessageService& messages = *app_.services.messages;
    auto refuse = [&](const QString& text) {
        messages.show(text, mb::IconStop, kCaption);
        return false;
    };
    if (txt_Logonid->text().isEmpty())
        return refuse(u"You MUST supply a logon ID for the new user"_s);
    // The logon id heads every log line of the account: nothing in it may
    // end that line.
    if (std::ranges::any_of(txt_Logonid->text(), breaks_log_line))
        return refuse(u"The Logon ID may not hold line breaks, tabs or other control characters. "
                      u"Please remove them."_s);
    if (txt_timelimit->text().isEmpty())
        return refuse(u"You MUST supply a time limit for this user"_s);
    if (txt_password->text().isEmpty()) {
        // An existing account without a password is saved as it stands.
        if (adding_)
            return refuse(u"You MUST supply a default password for the user"_s);
    } else {
        if (txt_repassword->text().toUpper() != txt_password->text().toUpper())
            return refuse(u"The Passwords Don't match. please fix  this"_s);
        if (chk_loguser->isChecked() && txt_Logfile->text().isEmpty())
            return refuse(u"You MUST enter a log filename, since you have that option checked"_s);
        if (chk_message->isChecked() && txt_message->toPlainText().isEmpty())
            return refuse(
                u"You MUST enter a message to be displayed, since you have that option checked"_s);
        if (chk_wavfle->isChecked() && txt_wavfilename->text().isEmpty())
            return refuse(
                u"You MUST enter a wav file to be played, since you have that option checked"_s);
    }
    // Where the service writes the logs, the account's log file must lie in
    // its folder.
    if (chk_loguser->isChecked()) {
        if (const QString why = app_.services.log->refusal(txt_Logfile->text()); !why.isEmpty())
            return refuse(why);
    }
    if (!time_boxes_hold_numbers())
        return refuse(u"The Hours and Minutes boxes of Time Limit and Time Left may hold whole "
                      u"numbers only. Please correct them on the Time tab."_s);
    if (!adding_ && !readable_)
        return refuse(u"The account cannot be saved: it could not be read when the editor was "
                      u"opened. Close the editor and open the account again."_s);
    if (save_settings())
        return true;
    if (save_stale_) {
        // Another administrator's change stands; the editor shows it.
        messages.show(read_again_text(save_error_), mb::IconExclamation, kCaption);
        if (adding_) {
            saved_account_ = 0;
        } else {
            get_user_info();
            cmd_apply->setEnabled(false);
        }
        return false;
    }
    if (save_unknown_) {
        // What the store holds now is shown, rather than taken for either.
        if (adding_) {
            tell_failure(messages, save_error_, 0, true,
                         u"Close the editor: the list then shows what the store holds."_s);
        } else {
            tell_failure(messages, save_error_, 0, true, u"The account has been read again."_s);
            get_user_info();
            // Nothing shown is unsaved now.
            cmd_apply->setEnabled(false);
        }
        return false;
    }
    if (save_number_ == 0)
        return refuse(save_error_);
    return refuse(u"The account could not be saved: the settings store did not take the "
                  u"changes, so it still holds what it held before. Please try again."_s);
}

bool frmadduser::save_settings() {
    // Boxes left empty are filled in, visibly, before anything is written.
    if (txt_realname->text().isEmpty())
        txt_realname->setText(txt_Logonid->text());
    if (txt_minutes->text().isEmpty())
        txt_minutes->setText(u"0"_s);
    if (txt_timeleft->text().isEmpty())
        txt_timeleft->setText(txt_timelimit->text());
    if (txt_lmin->text().isEmpty())
        txt_lmin->setText(txt_minutes->text());

    AccountRecord record;
    record.real_name = txt_realname->text();
    record.logid = txt_Logonid->text();
    record.winid = txt_Windowsid->text();
    record.rights = flag(chk_admin);
    record.timelimit =
        join_minutes(read_number(txt_timelimit->text()), read_number(txt_minutes->text()));
    // An existing account's time left as read is not written back: the
    // seat that counts it may have counted minutes since.
    const QString timeleft = shown_timeleft();
    if (adding_ || timeleft != read_timeleft_)
        record.timeleft = timeleft;
    record.notes = txt_usernotes->toPlainText();
    record.lonoff = flag(chk_loguser);
    record.lname = txt_Logfile->text();
    record.apps = QString::number(apps_choice_);
    record.clogs = QString::number(inout_choice_);
    record.ckmessage = flag(chk_message);
    record.dmessage = txt_message->toPlainText();
    record.wavof = flag(chk_wavfle);
    record.wavfilename = txt_wavfilename->text();
    record.used = QString::number(cbo_used->currentIndex());

    Administration& admin = *app_.services.admin;
    const ChangeId id = new_change_id();
    auto failed = [this](const auto& reply) {
        save_error_ = reply.error;
        save_number_ = reply.number;
        save_unknown_ = reply.unknown;
        save_stale_ = reply.stale;
        return false;
    };
    if (!adding_) {
        const Reply<qint64> saved = admin.save(id, app_.selected_user, version_, record);
        if (!saved)
            return failed(saved);
        version_ = *saved;
        read_timeleft_ = timeleft;
        return true;
    }
    // The new account's number is taken where it is written; a second
    // Apply writes the same account again.
    const Reply<Added> added =
        admin.add(id, record, txt_password->text(), {saved_account_, version_});
    if (!added)
        return failed(added);
    saved_account_ = int(added->number);
    version_ = added->version;
    read_timeleft_ = timeleft;
    cmd_resetd->setEnabled(true);
    cmd_restime->setEnabled(true);
    return true;
}

void frmadduser::cmd_apply_Click() {
    if (do_all_checks())
        cmd_apply->setEnabled(false);
}

void frmadduser::cmd_ok_Click() {
    if (cmd_apply->isEnabled() &&
        app_.services.messages->show(
            u"WARNING: You have not saved changes. Do you wish to save changes"_s,
            mb::YesNo | mb::IconStop, kCaption) == answer::Yes)
        cmd_apply_Click();
    accept();
}

void frmadduser::cmd_cancel_Click() {
    reject();
}

void frmadduser::cmd_change_Click() {
    if (!hooks.change_password)
        return;
    hooks.change_password(account()); // hand-over: the password dialog
    read_password_state();
}

void frmadduser::read_password_state() {
    const Reply<AccountValues> read = app_.services.admin->account(account());
    if (!read) {
        tell_failure(*app_.services.messages, read);
        return;
    }
    held_password_ = read->password ? kHeldPassword : QString();
    txt_password->setText(held_password_);
    txt_repassword->setText(held_password_);
}

void frmadduser::cmd_resetd_Click() {
    if (!hooks.reset_date)
        return;
    const EditorReset reset = hooks.reset_date(account(), version_); // hand-over: the date reset
    if (reset.stale && !adding_) {
        get_user_info();
        cmd_apply->setEnabled(false);
    }
    if (!reset.written)
        return;
    version_ = reset.version;
    const Reply<AccountValues> read = app_.services.admin->account(account());
    if (!read) {
        tell_failure(*app_.services.messages, read);
        return;
    }
    app_.session.lastres = cleaned(read->values, val::lastres);
    check_exp();
    lbl_resetc->setVisible(true);
    lbl_reset->setVisible(true);
    lbl_reset->setText(app_.session.lastres);
}

void frmadduser::cmd_restime_Click() {
    if (!hooks.reset_time)
        return;
    // hand-over: the time reset, with the allowance as shown
    const EditorReset reset = hooks.reset_time(
        account(), version_, read_number(txt_timelimit->text()), read_number(txt_minutes->text()));
    if (reset.stale && !adding_) {
        get_user_info();
        cmd_apply->setEnabled(false);
    }
    if (!reset.written)
        return;
    version_ = reset.version;
    set_whole_text(*txt_timeleft, txt_timelimit->text());
    set_whole_text(*txt_lmin, txt_minutes->text());
    read_timeleft_ = shown_timeleft();
    check_exp();
}

void frmadduser::browse_into(QLineEdit* box, const QString& filter, int kind,
                             const QString& title) {
    const QString path = pick_file(*app_.services.files, filter, kind, title);
    if (path.isEmpty())
        return;
    box->setText(path);
    enable_apply();
}

void frmadduser::cmd_lbrowse_Click() {
    browse_into(txt_Logfile, kLogFileFilter, kSaveFile, kLogFileTitle);
}

void frmadduser::cmd_wavbrows_Click() {
    browse_into(txt_wavfilename, kWavFileFilter, kOpenFile, kWavFileTitle);
}

void frmadduser::cmd_viewlog_Click() {
    view_log(txt_Logfile->text(), *app_.services.editor, *app_.services.clock,
             *app_.services.messages);
}

void frmadduser::cmd_playwav_Click() {
    play_wave(txt_wavfilename->text(), *app_.services.sound);
}

void frmadduser::chk_admin_Click() {
    enable_apply();
    txt_timelimit->setText(u"0"_s);
    txt_timeleft->setText(u"0"_s);
    cbo_used->setCurrentIndex(int(ResetPeriod::Never));
}

void frmadduser::chk_loguser_Click() {
    enable_apply();
    const bool on = chk_loguser->isChecked();
    txt_Logfile->setEnabled(on);
    cmd_lbrowse->setEnabled(on);
    cmd_viewlog->setEnabled(on);
    for (QRadioButton* o : opt_Apps)
        o->setEnabled(on);
    for (QRadioButton* o : opt_inout)
        o->setEnabled(on);
}

void frmadduser::chk_message_Click() {
    enable_apply();
    txt_message->setEnabled(chk_message->isChecked());
}

void frmadduser::chk_wavfle_Click() {
    const bool on = chk_wavfle->isChecked();
    txt_wavfilename->setEnabled(on);
    cmd_wavbrows->setEnabled(on);
    cmd_playwav->setEnabled(on);
    enable_apply();
}

void frmadduser::opt_Apps_Click(int index) {
    apps_choice_ = index;
    enable_apply();
}

void frmadduser::opt_inout_Click(int index) {
    inout_choice_ = index;
    enable_apply();
}

void frmadduser::hours_box_Change(QLineEdit* box) {
    if (box->text().isEmpty() || box->text() == u"00"_s)
        box->setText(u"1"_s);
    enable_apply();
}

void frmadduser::minutes_box_Change(QLineEdit* box) {
    if (box->text().isEmpty() || box->text() == u"00"_s)
        box->setText(u"1"_s);
    else if (read_number(box->text()) > 59)
        box->setText(u"59"_s);
    enable_apply();
}

} // namespace zc
