#include "live_dialogs.h"

#include "authority/seat_message.h"
#include "forms/form_helpers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace zc {

namespace {

// About 69 days either way: far more than any allowance.
constexpr int kMostMinutes = 99999;

constexpr Qt::WindowFlags kFlags =
    Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;

// OK and Cancel at the bottom right, as the program's other dialogs have them.
QHBoxLayout* button_row(QPushButton* ok, QPushButton* cancel) {
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(ok);
    row->addWidget(cancel);
    return row;
}

} // namespace

frm_addtime::frm_addtime(const QString& name, std::function<bool(qint64)> add, QWidget* parent)
    : QDialog(parent, kFlags)
    , add_(std::move(add)) {
    setObjectName(u"frm_addtime"_s);
    setWindowTitle(u"Add Time"_s);
    lbl_minutes = new QLabel(
        u"Minutes to add to the time left of %1 (a negative number takes minutes away):"_s.arg(
            name),
        this);
    lbl_minutes->setObjectName(u"lbl_minutes"_s);
    lbl_minutes->setWordWrap(true);
    spn_minutes = new QSpinBox(this);
    spn_minutes->setObjectName(u"spn_minutes"_s);
    spn_minutes->setRange(-kMostMinutes, kMostMinutes);
    spn_minutes->setValue(0);
    spn_minutes->setAccessibleName(u"Minutes to add"_s);
    lbl_minutes->setBuddy(spn_minutes);
    cmd_add = new QPushButton(u"&Add Time"_s, this);
    cmd_add->setObjectName(u"cmd_add"_s);
    cmd_add->setAccessibleName(u"Add Time"_s);
    cmd_add->setDefault(true);
    // No minutes change nothing.
    cmd_add->setEnabled(false);
    cmd_cancel = new QPushButton(u"Cancel"_s, this);
    cmd_cancel->setObjectName(u"cmd_cancel"_s);
    cmd_cancel->setAccessibleName(u"Cancel"_s);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lbl_minutes);
    layout->addWidget(spn_minutes);
    layout->addLayout(button_row(cmd_add, cmd_cancel));

    connect(spn_minutes, &QSpinBox::valueChanged, this,
            [this](int minutes) { cmd_add->setEnabled(minutes != 0); });
    connect(cmd_add, &QPushButton::clicked, this, &frm_addtime::cmd_add_Click);
    connect(cmd_cancel, &QPushButton::clicked, this, &QDialog::reject);
    spn_minutes->setFocus();
    center_form(*this);
}

void frm_addtime::cmd_add_Click() {
    // A number typed and not yet taken up by the box counts.
    spn_minutes->interpretText();
    const qint64 minutes = spn_minutes->value();
    if (minutes != 0 && add_(minutes))
        accept();
}

frm_message::frm_message(const QString& name, const QString& seat,
                         std::function<bool(const QString&)> send, QWidget* parent)
    : QDialog(parent, kFlags)
    , send_(std::move(send)) {
    setObjectName(u"frm_message"_s);
    setWindowTitle(u"Send Message"_s);
    lbl_message = new QLabel(u"A message for %1 at the seat %2 (at most %3 characters in %4 "
                             u"lines):"_s.arg(name, seat)
                                 .arg(kMaxMessageLength)
                                 .arg(kMaxMessageLines),
                             this);
    lbl_message->setObjectName(u"lbl_message"_s);
    lbl_message->setWordWrap(true);
    txt_message = new QPlainTextEdit(this);
    txt_message->setObjectName(u"txt_message"_s);
    txt_message->setAccessibleName(u"Message"_s);
    txt_message->setTabChangesFocus(true);
    lbl_message->setBuddy(txt_message);
    cmd_send = new QPushButton(u"&Send"_s, this);
    cmd_send->setObjectName(u"cmd_send"_s);
    cmd_send->setAccessibleName(u"Send"_s);
    cmd_send->setEnabled(false);
    cmd_cancel = new QPushButton(u"Cancel"_s, this);
    cmd_cancel->setObjectName(u"cmd_cancel"_s);
    cmd_cancel->setAccessibleName(u"Cancel"_s);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lbl_message);
    layout->addWidget(txt_message);
    layout->addLayout(button_row(cmd_send, cmd_cancel));

    connect(txt_message, &QPlainTextEdit::textChanged, this,
            [this] { cmd_send->setEnabled(!txt_message->toPlainText().trimmed().isEmpty()); });
    connect(cmd_send, &QPushButton::clicked, this, &frm_message::cmd_send_Click);
    connect(cmd_cancel, &QPushButton::clicked, this, &QDialog::reject);
    txt_message->setFocus();
    center_form(*this);
}

void frm_message::cmd_send_Click() {
    // The text as typed: what cannot be shown is refused and said, never cut
    // here.
    if (send_(txt_message->toPlainText()))
        accept();
}

} // namespace zc
