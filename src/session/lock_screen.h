#pragma once

#include <QWidget>

#include <memory>

class QLabel;

namespace zc {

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
class LockScreen {
public:
    explicit LockScreen(KeyLock& keys);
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

private:
    void show_backdrop(bool topmost);
    void unload_backdrop();

    KeyLock& keys_;
    std::unique_ptr<frmsplash> backdrop_;
    LockState state_ = LockState::Free;
};

} // namespace zc
