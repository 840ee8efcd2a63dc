#include "store_wait.h"

#include "forms/form_helpers.h"
#include "frmlogon.h"
#include "platform/key_lock.h"
#include "x11/xcb_key_lock.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace zc {

frmstorewait::frmstorewait(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , lbl_reason(new QLabel(this)) {
    setObjectName(u"frmstorewait"_s);
    setWindowTitle(u"Zorbel Control"_s);
    lbl_reason->setObjectName(u"lbl_reason"_s);
    lbl_reason->setWordWrap(true);
    lbl_reason->setTextFormat(Qt::PlainText);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->addWidget(lbl_reason);
    setFixedWidth(560);
}

void frmstorewait::show_reason(const QString& reason) {
    // The retry time comes from the constant: 3000 / 1000 gives "every 3 seconds".
    lbl_reason->setText(
        u"Zorbel Control cannot use its settings store, so this computer stays locked.\n\n"
        "%1\n\n"
        "The store is tried again every %2 seconds; the logon screen comes up as soon as it "
        "can be used. If this lasts, ask an administrator."_s.arg(reason)
            .arg(StoreWait::kRetryMs / 1000));
    // The width is fixed, so a longer reason changes only the height, and the window is centred
    // again.
    adjustSize();
    center_form(*this);
}

void frmstorewait::closeEvent(QCloseEvent* event) {
    // Nobody closes it; the program unloads it.
    event->ignore();
}

StoreWait::StoreWait(KeyLock& keys, std::function<QString()> attempt, std::function<void()> ready)
    : keys_(keys)
    , attempt_(std::move(attempt))
    , ready_(std::move(ready)) {
    tim_retry_.setInterval(kRetryMs);
    connect(&tim_retry_, &QTimer::timeout, this, &StoreWait::tim_retry_Timer);
    hand_over_.setInterval(100);
    connect(&hand_over_, &QTimer::timeout, this, &StoreWait::check_hand_over);
}

StoreWait::~StoreWait() {
    // After the hand-over window_ is null, so a block that now serves the logon screen is not
    // released here.
    if (waiting())
        keys_.unlock();
}

void StoreWait::lock(const QString& reason) {
    backdrop_ = std::make_unique<frmsplash>(keys_, true);
    backdrop_->show();
    window_ = std::make_unique<frmstorewait>();
    window_->show_reason(reason);
    hide_from_taskbar(*window_);
    window_->show();
    window_->raise();
    keys_.lock(quintptr(window_->winId()));
    tim_retry_.start();
}

void StoreWait::tim_retry_Timer() {
    if (!waiting())
        return;
    // Something may have gone in front of the lock meanwhile.
    keys_.renew();
    const QString reason = attempt_();
    if (!reason.isEmpty()) {
        window_->show_reason(reason);
        return;
    }
    // Stopped before ready_: waiting() is still true in its nested event loop, so another tick
    // would run attempt_ and ready_ again.
    tim_retry_.stop();
    // The windows of this lock stay until the logon screen has the input.
    hand_over_.start();
    ready_();
    hand_over_.stop();
    // After the logon (which freed the input), or at once with nobody to log
    // on: no lock of this one is left.
    unload();
    keys_.unlock();
}

void StoreWait::check_hand_over() {
    auto* logon = qobject_cast<frmlogon*>(QApplication::activeModalWidget());
    if (!logon || !logon->isVisible() || !keys_.isLocked())
        return;
    hand_over_.stop();
    unload();
}

void StoreWait::unload() {
    // This also turns waiting() false. Repeating it is harmless, as after a hand-over both
    // pointers are already null.
    window_.reset();
    backdrop_.reset();
}

} // namespace zc
