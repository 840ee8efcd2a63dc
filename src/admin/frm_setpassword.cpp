#include "frm_setpassword.h"

#include "account_commands.h"
#include "forms/form_helpers.h"
#include "platform/messages.h"
#include "state/app_state.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace zc {

namespace {

const QString kCaption = u"Zorbel control"_s;
constexpr int kTwipsPerPixel = 15;
constexpr int kWidthTwips = 4485;
constexpr int kHeightTwips = 1935;

} // namespace

frm_setpassword::frm_setpassword(AppState& app, int account, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint)
    , app_(app)
    , account_(account) {
    setObjectName(u"frm_setpassword"_s);
    setWindowTitle(u"Please Enter Password"_s);
    setFixedSize(kWidthTwips / kTwipsPerPixel, kHeightTwips / kTwipsPerPixel);

    static const QString captions[3] = {u"Please enter OLD password"_s,
                                        u"Please enter NEW password"_s,
                                        u"Please Re-enter Password"_s};
    auto* grid = new QGridLayout(this);
    QLineEdit** boxes[3] = {&txt_password_, &txt_new_, &txt_Renew_};
    static const QString boxNames[3] = {u"txt_password"_s, u"txt_new"_s, u"txt_Renew"_s};
    for (int i = 0; i < 3; ++i) {
        Label1_[i] = new QLabel(captions[i], this);
        Label1_[i]->setObjectName(u"Label1(%1)"_s.arg(i));
        *boxes[i] = new QLineEdit(this);
        (*boxes[i])->setObjectName(boxNames[i]);
        (*boxes[i])->setEchoMode(QLineEdit::Password);
        Label1_[i]->setBuddy(*boxes[i]);
        grid->addWidget(Label1_[i], i, 0);
        grid->addWidget(*boxes[i], i, 1);
    }
    cmd_set_ = new QPushButton(u"Change Password"_s, this);
    cmd_set_->setObjectName(u"cmd_set"_s);
    Command2_ = new QPushButton(u"Cancel"_s, this);
    Command2_->setObjectName(u"Command2"_s);
    // Enter runs Change Password from the third box only, never through a
    // default button as well.
    for (QPushButton* button : {cmd_set_, Command2_}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmd_set_);
    buttons->addWidget(Command2_);
    grid->addLayout(buttons, 3, 0, 1, 2);

    connect(cmd_set_, &QPushButton::clicked, this, &frm_setpassword::cmd_set_Click);
    connect(Command2_, &QPushButton::clicked, this, &frm_setpassword::Command2_Click);
    connect(txt_Renew_, &QLineEdit::returnPressed, this, &frm_setpassword::cmd_set_Click);

    center_form(*this);
}

void frm_setpassword::refuse(const QString& message) {
    app_.services.messages->show(message, mb::IconStop, kCaption);
    txt_password_->clear();
    txt_new_->clear();
    txt_Renew_->clear();
}

void frm_setpassword::cmd_set_Click() {
    Administration& admin = *app_.services.admin;
    MessageService& messages = *app_.services.messages;
    // The administration checks the old password against the record it
    // keeps. When it cannot, that is said: never that the password is wrong.
    const Reply<bool> checked = admin.verifyPassword(account_, txt_password_->text());
    if (!checked) {
        messages.show(checked.error, mb::IconStop, kCaption);
        return;
    }
    if (!*checked) {
        refuse(u"WRONG PASSWORD"_s);
        return;
    }
    if (txt_new_->text().toUpper() != txt_Renew_->text().toUpper()) {
        refuse(u"New Password is not the same"_s);
        return;
    }
    // When no record can be made or stored the old password still holds:
    // say so rather than confirm.
    const Reply<bool> changed = admin.setPassword(new_change_id(), account_, txt_new_->text());
    if (!changed) {
        tell_failure(messages, changed);
        return;
    }
    messages.show(u"Password has been changed"_s, mb::IconInformation, kCaption);
    accept();
}

void frm_setpassword::Command2_Click() {
    reject();
}

} // namespace zc
