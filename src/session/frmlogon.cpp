#include "frmlogon.h"

#include "activity/stamp.h"
#include "administration/administration.h"
#include "control/seat_session.h"
#include "forms/form_helpers.h"
#include "platform/clock.h"
#include "platform/messages.h"
#include "rules/number.h"
#include "rules/periods.h"
#include "session/lock_screen.h"
#include "session/session_control.h"
#include "state/app_state.h"
#include "store/settings_store.h"
#include "store/store_values.h"
#include "store/users_count.h"
#include "x11/xcb_key_lock.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace zc {

namespace {
constexpr int kTwipsPerPixel = 15;
const QString kCaption = u"Zorbel Control"_s;

QString nobody_now_text(const QString& why) {
    return u"Nobody can log on just now: %1. Try again in a moment, or tell an administrator."_s
        .arg(why);
}
} // namespace

// Both fields change inside one model reset, so a view never pairs new names with old ends. The
// ends must not decrease, and the last may not exceed the length of names. squeeze() gives back
// the spare room left by building the text piece by piece.
void NameList::set(QString names, QList<int> ends) {
    beginResetModel();
    names_ = std::move(names);
    names_.squeeze();
    ends_ = std::move(ends);
    endResetModel();
}

void NameList::clear() {
    set({}, {});
}

// A flat list: a valid parent is an entry, and entries have no children.
int NameList::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(ends_.size());
}

QVariant NameList::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= ends_.size() ||
        (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    // With names "annbob" and ends 3, 6, row 1 starts at 3 and takes 6 - 3 = 3 characters: "bob".
    // Two equal ends give an empty name.
    const int start = index.row() == 0 ? 0 : ends_[index.row() - 1];
    return names_.mid(start, ends_[index.row()] - start);
}

// Builds the widgets, connects them and raises the lock before any account is read. With
// Listing::Later the list and the picture stay empty until the caller runs fill().
frmlogon::frmlogon(SessionControl& session, Listing listing, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint)
    , cbo_Username(new QComboBox(this))
    , txt_password(new QLineEdit(this))
    , cmd_ok(new QPushButton(u"Login"_s, this))
    , Image1(new QLabel(this))
    , lbl_status(new QLabel(this))
    , session_(session)
    , app_(session.app())
    , refill_(new QTimer(this)) {
    setObjectName(u"frmlogon"_s);
    setWindowTitle(u"Zorbel Control Logon Screen"_s);
    setFixedSize(4455 / kTwipsPerPixel, 1665 / kTwipsPerPixel);

    cbo_Username->setObjectName(u"cbo_Username"_s);
    cbo_Username->setEditable(false);
    // The box keeps the window's width; measuring every name of a long list
    // would only slow the logon screen's start.
    cbo_Username->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cbo_Username->setMinimumContentsLength(12);
    names_ = new NameList(cbo_Username);
    cbo_Username->setModel(names_);
    txt_password->setObjectName(u"txt_password"_s);
    txt_password->setEchoMode(QLineEdit::Password);
    cmd_ok->setObjectName(u"cmd_ok"_s);
    // Enter in the password field presses this button.
    cmd_ok->setDefault(true);
    cmd_ok->setAutoDefault(false);
    Image1->setObjectName(u"Image1"_s);

    auto* userLabel = new QLabel(u"User name"_s, this);
    userLabel->setBuddy(cbo_Username);
    auto* passwordLabel = new QLabel(u"Password"_s, this);
    passwordLabel->setBuddy(txt_password);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(6, 4, 6, 4);
    grid->setSpacing(3);
    grid->addWidget(Image1, 0, 0, 2, 1, Qt::AlignTop);
    grid->addWidget(userLabel, 0, 1);
    grid->addWidget(cbo_Username, 0, 2);
    grid->addWidget(passwordLabel, 1, 1);
    grid->addWidget(txt_password, 1, 2);
    grid->addWidget(cmd_ok, 2, 2, Qt::AlignRight);
    lbl_status->setObjectName(u"lbl_status"_s);
    lbl_status->setWordWrap(true);
    lbl_status->setVisible(false);
    grid->addWidget(lbl_status, 3, 0, 1, 3);
    grid->setColumnStretch(2, 1);
    setTabOrder(cbo_Username, txt_password);
    setTabOrder(txt_password, cmd_ok);

    connect(cbo_Username, &QComboBox::currentIndexChanged, this, &frmlogon::cbo_Username_Click);
    connect(cmd_ok, &QPushButton::clicked, this, &frmlogon::cmd_ok_Click);
    // Only the interval is set here; get_names() starts and stops the timer.
    refill_->setInterval(5000);
    connect(refill_, &QTimer::timeout, this, &frmlogon::get_names);

    // Load: centred, the lock screen raised, the accounts listed, nobody
    // chosen yet.
    show_store_status();
    center_form(*this);
    hide_from_taskbar(*this);
    session_.lock_screen().raise_lock(*this);
    if (listing == Listing::Now)
        fill();
    // With Later no change of index need have run cbo_Username_Click() yet, so the button is
    // disabled here.
    cmd_ok->setEnabled(false);
    cbo_Username->setFocus();
}

frmlogon::~frmlogon() = default;

void frmlogon::fill() {
    // The style looks the icon up in the desktop's icon theme, and loads the
    // image plugins for its own pictures: some milliseconds.
    Image1->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(32, 32));
    get_names();
}

void frmlogon::get_names() {
    names_->clear();
    // The count and the names in one call, from one state of the store. A
    // count never written is started at "0": the list stays empty.
    const Reply<QList<StoredText>> ids = app_.services.admin->logonIds();
    QString names;
    QList<int> ends;
    if (ids) {
        listing_failure_.clear();
        app_.users_count = QString::number(ids->size());
        ends.reserve(ids->size());
        for (const StoredText& id : *ids) {
            names += id.cleaned();
            ends << int(names.size());
        }
    } else {
        listing_failure_ = ids.error;
    }
    show_store_status();
    // A store on a server, or the service, that could not give them: asked
    // again until it can.
    if (!ids)
        refill_->start();
    else
        refill_->stop();
    names_->set(std::move(names), std::move(ends));
    // The list starts with no entry chosen, as the window loads.
    cbo_Username->setCurrentIndex(-1);
}

// Runs for the reset to -1 as well as for a user's choice, so a refill that drops a choice also
// disables the button. An account with an empty name cannot be logged on to.
void frmlogon::cbo_Username_Click() {
    cmd_ok->setEnabled(cbo_Username->currentIndex() >= 0 && !cbo_Username->currentText().isEmpty());
}

// The message needs both its flag at 1 and a text that is more than spaces. The sound is decided
// apart from it and plays only if its file is found.
void frmlogon::check_message() {
    const SessionState& s = app_.session;
    const QString ckmessage = session_.account_value(val::ckmessage);
    const QString message = trim_spaces(session_.account_value(val::dmessage));
    if (read_number(ckmessage) == 1 && !message.isEmpty())
        app_.services.messages->show(message, mb::IconStop | mb::SystemModal,
                                     u"Zorbel Control, Personal Message"_s);
    if (s.wavof == u"1" && probe_file(s.wavfilename) == u"FOUND")
        play_wave(s.wavfilename, *app_.services.sound);
}

void frmlogon::cmd_ok_Click() {
    SessionState& s = app_.session;
    const int chosen = cbo_Username->currentIndex();
    if (chosen < 0)
        return;
    s.session_user = QString::number(chosen + 1);
    s.logon_name = cbo_Username->currentText();

    MessageService& messages = *app_.services.messages;
    const Reply<LogonAnswer> reply = session_.log_on(chosen + 1, txt_password->text());
    show_store_status();
    if (!reply) {
        messages.show(nobody_now_text(reply.error), mb::IconStop, kCaption);
        return refuse();
    }
    const LogonAnswer& outcome = *reply.value;
    switch (outcome.result) {
    case LogonResult::Unreachable:
        messages.show(unreachable_text(outcome.where), mb::IconStop, kCaption);
        return refuse();
    case LogonResult::WrongPassword:
        // No password verifies while the cryptography cannot be loaded: say
        // that, not that the password is wrong.
        messages.show(outcome.passwordFailure.isEmpty()
                          ? u"You enter the wrong password"_s
                          : u"The password cannot be checked: "_s + outcome.passwordFailure,
                      mb::IconStop, kCaption);
        return refuse();
    case LogonResult::Expired:
        messages.show(u"This account has expired it is reset on a "_s + period_name(s.used) +
                          u" basis  If you need your "_s + QChar(10) +
                          u"account reset now, then contact your system administrator"_s,
                      mb::IconStop, u"Zorbel Control - Account Expired"_s);
        return refuse();
    case LogonResult::InUse:
        messages.show(in_use_text(s.logon_name, outcome.where), mb::IconStop, kCaption);
        return refuse();
    case LogonResult::Locked:
        messages.show(locked_text(s.logon_name, outcome.lockedMinutes), mb::IconStop, kCaption);
        return refuse();
    case LogonResult::UsedUp:
    case LogonResult::LoggedOn:
        break;
    }
    // The authority has written the logon's line; the personal message and
    // the sound come before a used-up account is refused.
    check_message();
    if (outcome.result == LogonResult::UsedUp) {
        messages.show(u"You are out of time please wait until next reset, account locked"_s,
                      mb::IconStop, kCaption);
        return refuse();
    }
    // The seat never opens on a count that did not start.
    if (s.countdown_started) {
        if (const Reply<bool> started = session_.start_countdown(); !started) {
            messages.show(nobody_now_text(started.error), mb::IconStop, kCaption);
            return refuse();
        }
    }
    session_.lock_screen().release_lock();
    done(QDialog::Accepted);
}

// Clears just the password; the chosen account stays, so the user can try again at once.
void frmlogon::refuse() {
    txt_password->clear();
}

void frmlogon::show_store_status() {
    // A list that cannot be read comes first: nobody can log on without it.
    const QString trouble =
        !listing_failure_.isEmpty()
            ? u"The accounts cannot be listed: %1. The logon screen waits; nobody can log on "
              u"until they can be."_s.arg(listing_failure_)
            : session_.authority().trouble();
    const bool failing = !trouble.isEmpty();
    if (failing)
        lbl_status->setText(trouble);
    if (failing == lbl_status->isVisible())
        return;
    lbl_status->setVisible(failing);
    // The window keeps its width and grows by the status lines.
    const int extra = failing ? lbl_status->heightForWidth(width() - 12) + 3 : 0;
    setFixedHeight(1665 / kTwipsPerPixel + extra);
}

// QDialog's own close handling goes through reject() too, so with this empty body closeEvent() has
// to call QDialog::done() itself.
void frmlogon::reject() {}

// The backdrop asks to stay on top as well, so that flag alone does not put this window above it;
// it is raised and activated at each show.
void frmlogon::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    raise();
    activateWindow();
}

void frmlogon::closeEvent(QCloseEvent* event) {
    // An event is spontaneous when it comes from the window system; a close() called by the
    // program is not.
    if (event->spontaneous()) {
        // The close box or the window manager's close: refused.
        event->ignore();
        return;
    }
    // The program itself closes it (it is quitting).
    QDialog::done(QDialog::Rejected);
    event->accept();
}

} // namespace zc
