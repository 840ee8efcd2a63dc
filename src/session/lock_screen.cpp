#include "lock_screen.h"

#include "platform/clock.h"
#include "platform/key_lock.h"

#include <QCloseEvent>
#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QPalette>
#include <QRegion>
#include <QScreen>

using namespace Qt::StringLiterals;

namespace zc {

namespace {

QPalette black_palette(QPalette palette) {
    palette.setColor(QPalette::Window, Qt::black);
    return palette;
}

} // namespace

BackdropWindow::BackdropWindow(KeyLock& keys, Qt::WindowFlags flags,
                               std::function<void()> screen_changed)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint |
                           Qt::WindowDoesNotAcceptFocus | flags)
    , keys_(keys)
    , screen_changed_(std::move(screen_changed)) {
    setPalette(black_palette(palette()));
    setAutoFillBackground(true);
}

BackdropWindow::~BackdropWindow() {
    if (internalWinId())
        keys_.remove_backdrop(quintptr(internalWinId()));
}

QRect BackdropWindow::shown_area() const {
    const QRect shown = internalWinId() ? keys_.window_area(quintptr(internalWinId())) : QRect();
    return shown.isNull() ? geometry() : shown;
}

void BackdropWindow::showEvent(QShowEvent* event) {
    keys_.add_backdrop(quintptr(winId()), screen_changed_);
    QWidget::showEvent(event);
}

void BackdropWindow::hideEvent(QHideEvent* event) {
    keys_.remove_backdrop(quintptr(winId()));
    QWidget::hideEvent(event);
}

void BackdropWindow::closeEvent(QCloseEvent* event) {
    // Nobody closes the backdrop; the program unloads it.
    event->ignore();
}

frmsplash::frmsplash(KeyLock& keys, bool topmost)
    : BackdropWindow(keys, topmost ? Qt::WindowStaysOnTopHint : Qt::Widget,
                     [this] { cover_screens(); })
    , Label1(new QLabel(this)) {
    setObjectName(u"frmsplash"_s);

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
    // resolution): it covers them again at once, whether Qt or the display
    // tells first.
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

frmsplash::~frmsplash() = default;

QRect frmsplash::screen_area() const {
    const QRect display = keys_.screen_area();
    if (!display.isEmpty())
        return display;
    // A screen on its way out still counts in the virtual geometry; the
    // primary one is never the one being removed.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        return screen->virtualGeometry();
    return {};
}

void frmsplash::cover_screens() {
    const QRect area = screen_area();
    if (area.isEmpty())
        return;
    if (geometry() != area)
        setGeometry(area);
    if (!isVisible())
        return;
    // Whatever the display leaves open (this window kept its old size) is
    // covered by a window of its own, and so on for the few rounds that a
    // window which cannot be resized may need.
    QRegion open = QRegion(area).subtracted(shown_area());
    std::size_t used = 0;
    for (int round = 0; round < 3 && !open.isEmpty(); ++round) {
        QRegion left;
        for (const QRect& part : open) {
            if (used == patches_.size()) {
                auto patch = std::make_unique<BackdropWindow>(
                    keys_, windowFlags() & Qt::WindowStaysOnTopHint, std::function<void()>());
                patch->setObjectName(u"frmsplash_patch"_s);
                patches_.push_back(std::move(patch));
            }
            BackdropWindow& patch = *patches_[used++];
            if (patch.geometry() != part)
                patch.setGeometry(part);
            patch.show();
            left += QRegion(part).subtracted(patch.shown_area());
        }
        open = left;
    }
    // Once the screen is covered without them, they go.
    patches_.resize(used);
}

void frmsplash::showEvent(QShowEvent* event) {
    BackdropWindow::showEvent(event);
    cover_screens();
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
    keys_.lock(quintptr(window.winId()));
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
    if (backdrop_)
        backdrop_->cover_screens();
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
    auto next = std::make_unique<frmsplash>(keys_, topmost);
    next->show();
    backdrop_ = std::move(next);
}

void LockScreen::unload_backdrop() {
    backdrop_.reset();
}

} // namespace zc
