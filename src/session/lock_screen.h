#pragma once

#include "platform/key_lock.h"

#include <QDateTime>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QLabel;

namespace zc {

class Clock;
class KeyLock;

// A black window over the screen that bypasses the window manager (so that
// no panel or dock stays in front of it and no window manager keeps it off
// them): the key lock keeps it right under the program's windows that stand
// over it, and while locked over every other program's window.
class BackdropWindow : public QWidget {
    Q_OBJECT
public:
    // screen_changed runs whenever the display says that the screen has
    // changed its size, while the window is shown.
    BackdropWindow(KeyLock& keys, Qt::WindowFlags flags, std::function<void()> screen_changed);
    ~BackdropWindow() override;

    // Where the display has the window now: where it was put, unless the
    // display says otherwise.
    QRect shown_area() const;

protected:
    KeyLock& keys_;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    std::function<void()> screen_changed_;
};

// The black backdrop that covers the whole screen while nobody is logged on,
// and behind the countdown's messages.
class frmsplash : public BackdropWindow {
    Q_OBJECT
public:
    // topmost: kept above ordinary windows. Decided once, when the window
    // is made; a change needs a new backdrop.
    explicit frmsplash(KeyLock& keys, bool topmost);
    ~frmsplash() override;
    bool topmost() const { return windowFlags().testFlag(Qt::WindowStaysOnTopHint); }

    QLabel* Label1;

    // Covers the whole virtual screen again; called whenever a screen comes
    // or goes or the screen changes size. What this window cannot cover (it
    // did not take the new size) gets a black window of its own.
    void cover_screens();
    // Those windows: none while this one covers the screen.
    const std::vector<std::unique_ptr<BackdropWindow>>& patches() const { return patches_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The whole virtual screen: as the display has it, else as Qt has it.
    QRect screen_area() const;

    std::vector<std::unique_ptr<BackdropWindow>> patches_;
};

// Free: no backdrop, keys free (a running session). Locked: the backdrop
// topmost, the logon window over it, every other program's input blocked.
// Covered: the backdrop under a message of the countdown, keys free.
enum class LockState { Free, Locked, Covered };

// The lock screen: the backdrop and the input block, raised and released in
// a fixed order. Every operation can be repeated or nested: a cover inside a
// lock leaves the lock as it is, and releasing removes every backdrop.
//
// While locked, a watch renews the input block and the backdrop's cover of
// the screen every second. A seat whose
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
