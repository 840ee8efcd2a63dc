#include "frm_asktime.h"

#include "authority/time_request.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace zc {

frm_asktime::frm_asktime(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint) {
    setObjectName(u"frm_asktime"_s);
    setWindowTitle(u"Zorbel Control - Ask for More Time"_s);
    setAccessibleName(u"Ask for More Time"_s);

    txt_minutes = new QSpinBox(this);
    txt_minutes->setObjectName(u"txt_minutes"_s);
    txt_minutes->setAccessibleName(u"Minutes wanted"_s);
    txt_minutes->setRange(1, int(kMaxRequestMinutes));
    txt_minutes->setValue(15);
    lbl_minutes = new QLabel(u"&Minutes wanted:"_s, this);
    lbl_minutes->setObjectName(u"lbl_minutes"_s);
    lbl_minutes->setBuddy(txt_minutes);

    txt_reason = new QLineEdit(this);
    txt_reason->setObjectName(u"txt_reason"_s);
    txt_reason->setAccessibleName(u"Reason"_s);
    txt_reason->setMaxLength(int(kMaxReasonLength));
    txt_reason->setPlaceholderText(u"optional"_s);
    lbl_reason = new QLabel(u"&Reason:"_s, this);
    lbl_reason->setObjectName(u"lbl_reason"_s);
    lbl_reason->setBuddy(txt_reason);

    cmd_ask = new QPushButton(u"&Ask"_s, this);
    cmd_ask->setObjectName(u"cmd_ask"_s);
    cmd_ask->setAccessibleName(u"Ask"_s);
    cmd_ask->setDefault(true);
    cmd_cancel = new QPushButton(u"Cancel"_s, this);
    cmd_cancel->setObjectName(u"cmd_cancel"_s);
    cmd_cancel->setAccessibleName(u"Cancel"_s);

    auto* form = new QFormLayout;
    form->addRow(lbl_minutes, txt_minutes);
    form->addRow(lbl_reason, txt_reason);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmd_ask);
    buttons->addWidget(cmd_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    txt_reason->setMinimumWidth(320);

    connect(cmd_ask, &QPushButton::clicked, this, &QDialog::accept);
    connect(cmd_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

qint64 frm_asktime::minutes() const {
    return txt_minutes->value();
}

QString frm_asktime::reason() const {
    return txt_reason->text().trimmed();
}

} // namespace zc
