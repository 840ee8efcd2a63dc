#include "lock_screen.h"

#include "platform/clock.h"
#include "platform/key_lock.h"
#include "platform/xcb_key_lock.h"

#include <QCloseEvent>
#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QPalette>
#include <QScreen>

using namespace Qt::StringLiterals;

namespace zc {

frmsplash::frmsplash(bool topmost, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint |
                          (topmost ? Qt::WindowStaysOnTopHint : Qt::Widget))
    , Label1(new QLabel(this)) {
    setObjectName(u"frmsplash"_s);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setAutoFillBackground(true);

    Label1->setObjectName(u"Label1"_s);
    Label1->setText(u"This Computer is Protected by Zorbel Control"_s);
    QFont font(u"Times New Roman"_s);
    font.setPointSizeF(21.75);
    Label1->setFont(font);
    QPalette white = Label1->palette();
    white.setColor(QPalette::WindowText, Qt::white);
    Label1->setPalette(white);
    Label1->setAttribute(Qt::WA_TranslucentBackground);
    Label1->adjustSize();

    // Load: the whole screen (every monitor), the label at the top left.
    // The screens can change under it (a monitor plugged in, a new
    // resolution): it covers them again at once.
    const auto follow = [this](QScreen* screen) {
        connect(screen, &QScreen::virtualGeometryChanged, this, &frmsplash::cover_screens);
    };
    for (QScreen* screen : QGuiApplication::screens())
        follow(screen);
    connect(qGuiApp, &QGuiApplication::screenAdded, this, [this, follow](QScreen* screen) {
        follow(screen);
        cover_screens();
    });
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, &frmsplash::cover_screens);
    connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, &frmsplash::cover_screens);
    cover_screens();
    Label1->move(0, 0);
}

void frmsplash::cover_screens() {
    // A screen on its way out still counts in the virtual geometry; the
    // primary one is never the one being removed.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        setGeometry(screen->virtualGeometry());
}

void frmsplash::showEvent(QShowEvent* event) {
    hide_from_taskbar(*this);
    QWidget::showEvent(event);
}

void frmsplash::closeEvent(QCloseEvent* event) {
    // Nobody closes the backdrop; the program unloads it.
    event->ignore();
}

LockScreen::LockScreen(KeyLock& keys, const Clock& clock)
    : keys_(keys)
    , clock_(clock) {
    watch_.setInterval(kWatchMs);
    QObject::connect(&watch_, &QTimer::timeout, [this] { tim_watch_Timer(); });
}

LockScreen::~LockScreen() {
    if (state_ == LockState::Locked)
        unlock_system_keys();
}

void LockScreen::raise_lock(QWidget& logon) {
    if (!logon.windowFlags().testFlag(Qt::WindowStaysOnTopHint))
        logon.setWindowFlag(Qt::WindowStaysOnTopHint);
    show_backdrop(true);
    lock_system_keys(logon);
    state_ = LockState::Locked;
}

void LockScreen::release_lock() {
    // The backdrop goes at once, so it need not leave the top first.
    if (state_ == LockState::Locked)
        unlock_system_keys();
    unload_backdrop();
    state_ = LockState::Free;
}

void LockScreen::cover() {
    if (state_ != LockState::Free)
        return;
    show_backdrop(false);
    state_ = LockState::Covered;
}

void LockScreen::uncover() {
    if (state_ != LockState::Covered)
        return;
    unload_backdrop();
    state_ = LockState::Free;
}

void LockScreen::lock_system_keys(QWidget& window) {
    keys_.lock(quintptr(window.winId()), backdrop_ ? quintptr(backdrop_->winId()) : 0);
    held_ = clock_.now();
    watch_.start();
}

void LockScreen::unlock_system_keys() {
    watch_.stop();
    keys_.unlock();
}

void LockScreen::tim_watch_Timer() {
    if (state_ != LockState::Locked)
        return;
    keys_.renew();
    const QDateTime now = clock_.now();
    if (keys_.isLocked()) {
        held_ = now;
        return;
    }
    if (held_.secsTo(now) < kGraceSeconds)
        return;
    // Counted afresh: should the session not end, this comes back after as
    // long again, and the seat stays locked meanwhile.
    held_ = now;
    if (lock_failed)
        lock_failed();
}

void LockScreen::show_backdrop(bool topmost) {
    if (backdrop_ && backdrop_->topmost() == topmost)
        return backdrop_->show();
    // The new one is up before the old one goes, so the desktop never shows.
    auto next = std::make_unique<frmsplash>(topmost);
    next->show();
    backdrop_ = std::move(next);
}

void LockScreen::unload_backdrop() {
    backdrop_.reset();
}

} // namespace zc
