#pragma once

#include "platform/key_lock.h"

#include <QDateTime>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;

namespace zc {

class Clock;
class KeyLock;

// The black backdrop that covers the whole screen while nobody is logged on,
// and behind the countdown's messages.
class frmsplash : public QWidget {
    Q_OBJECT
public:
    // topmost: kept above ordinary windows. The window manager is told once,
    // when the window first shows; a change needs a new backdrop.
    explicit frmsplash(bool topmost, QWidget* parent = nullptr);
    bool topmost() const { return windowFlags().testFlag(Qt::WindowStaysOnTopHint); }

    QLabel* Label1;

    // Covers the whole virtual screen again; called whenever a screen comes
    // or goes or the screens change size.
    void cover_screens();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
};

// Free: no backdrop, keys free (a running session). Locked: the backdrop
// topmost, the logon window over it, every other program's input blocked.
// Covered: the backdrop under a message of the countdown, keys free.
enum class LockState { Free, Locked, Covered };

// The lock screen: the backdrop and the input block, raised and released in
// a fixed order. Every operation can be repeated or nested: a cover inside a
// lock leaves the lock as it is, and releasing removes every backdrop.
//
// While locked, a watch renews the input block every second. A seat whose
// input another program has held for kGraceSeconds only looks locked: then
// lock_failed runs (the session ends the desktop session). The lock itself
// stays; nothing here ever opens the seat.
class LockScreen {
public:
    static constexpr int kWatchMs = 1000;
    static constexpr int kGraceSeconds = kLockGraceSeconds;

    LockScreen(KeyLock& keys, const Clock& clock);
    ~LockScreen();
    LockScreen(const LockScreen&) = delete;
    LockScreen& operator=(const LockScreen&) = delete;

    LockState state() const { return state_; }
    // The backdrop while it is loaded, else null.
    frmsplash* backdrop() const { return backdrop_.get(); }

    // The logon window's load: the logon window topmost, the backdrop shown
    // and topmost, the input blocked on the logon window.
    void raise_lock(QWidget& logon);
    // A successful logon: the backdrop no longer topmost, the input free, the
    // backdrop unloaded.
    void release_lock();
    // Behind a countdown message: the backdrop shown, not topmost, keys left
    // free. Nothing changes while the screen is locked.
    void cover();
    // The countdown message has closed: the backdrop goes, unless a lock has
    // taken it over meanwhile.
    void uncover();

    void lock_system_keys(QWidget& window);
    void unlock_system_keys();

    // The watch's timer and its handler (tests call the handler directly).
    QTimer& tim_watch() { return watch_; }
    void tim_watch_Timer();
    // Set by the session: what a lock that cannot be taken does.
    std::function<void()> lock_failed;

private:
    void show_backdrop(bool topmost);
    void unload_backdrop();

    KeyLock& keys_;
    const Clock& clock_;
    std::unique_ptr<frmsplash> backdrop_;
    LockState state_ = LockState::Free;
    QTimer watch_;
    // When the input block last held, or was asked for.
    QDateTime held_;
};

} // namespace zc
