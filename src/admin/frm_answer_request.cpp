#include "frm_answer_request.h"

#include "authority/session_authority.h"
#include "platform/messages.h"
#include "state/app_state.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace zc {

frm_answer_request::frm_answer_request(const TimeRequest& request, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint) {
    setObjectName(u"frm_answer_request"_s);
    setWindowTitle(u"Zorbel Control - Answer Request"_s);
    setAccessibleName(u"Answer Request"_s);
    const QString minutes =
        request.minutes == 1 ? u"1 minute"_s : u"%1 minutes"_s.arg(request.minutes);
    lbl_request = new QLabel(this);
    lbl_request->setObjectName(u"lbl_request"_s);
    lbl_request->setTextFormat(Qt::PlainText);
    lbl_request->setWordWrap(true);
    lbl_request->setText(
        request.reason.isEmpty()
            ? u"%1 at %2 asks for %3 more."_s.arg(request.logonId, request.seat, minutes)
            : u"%1 at %2 asks for %3 more: %4"_s.arg(request.logonId, request.seat, minutes,
                                                     request.reason));
    txt_given = new QSpinBox(this);
    txt_given->setObjectName(u"txt_given"_s);
    txt_given->setAccessibleName(u"Minutes given"_s);
    txt_given->setRange(1, int(request.minutes));
    txt_given->setValue(int(request.minutes));
    auto* lbl_given = new QLabel(u"&Minutes given:"_s, this);
    lbl_given->setObjectName(u"lbl_given"_s);
    lbl_given->setBuddy(txt_given);
    cmd_give = new QPushButton(u"&Give"_s, this);
    cmd_give->setObjectName(u"cmd_give"_s);
    cmd_give->setAccessibleName(u"Give"_s);
    cmd_give->setDefault(true);
    cmd_refuse = new QPushButton(u"&Refuse"_s, this);
    cmd_refuse->setObjectName(u"cmd_refuse"_s);
    cmd_refuse->setAccessibleName(u"Refuse"_s);
    cmd_cancel = new QPushButton(u"Cancel"_s, this);
    cmd_cancel->setObjectName(u"cmd_cancel"_s);
    cmd_cancel->setAccessibleName(u"Cancel"_s);

    auto* given = new QHBoxLayout;
    given->addWidget(lbl_given);
    given->addWidget(txt_given);
    given->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    for (QPushButton* b : {cmd_give, cmd_refuse, cmd_cancel})
        buttons->addWidget(b);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lbl_request);
    layout->addLayout(given);
    layout->addLayout(buttons);
    lbl_request->setMinimumWidth(320);

    connect(cmd_give, &QPushButton::clicked, this, [this] {
        given_ = txt_given->value();
        accept();
    });
    connect(cmd_refuse, &QPushButton::clicked, this, [this] {
        given_ = 0;
        accept();
    });
    connect(cmd_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

std::optional<TimeRequest> open_request_of(AppState& app, qint64 n) {
    SessionAuthority* authority = app.services.authority;
    if (!authority || !authority->takesTimeRequests())
        return std::nullopt;
    const Reply<QList<TimeRequest>> open = authority->timeRequests();
    if (!open)
        return std::nullopt;
    for (const TimeRequest& r : *open)
        if (r.account == n)
            return r;
    return std::nullopt;
}

void answer_request(AppState& app, const TimeRequest& request, QWidget* parent) {
    std::optional<qint64> given;
    {
        frm_answer_request form(request, parent);
        form.exec();
        given = form.given();
    }
    if (!given)
        return;
    const Reply<bool> answered = app.services.authority->answerTimeRequest(request.number, *given);
    if (!answered)
        app.services.messages->show(u"The request could not be answered: %1."_s.arg(answered.error),
                                    mb::IconExclamation, u"Zorbel Control"_s);
}

} // namespace zc
