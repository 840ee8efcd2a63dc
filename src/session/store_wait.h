#pragma once

#include "lock_screen.h"

#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;

namespace zc {

class KeyLock;

// The window over the backdrop while the store cannot be used: which store,
// and why.
class frmstorewait : public QWidget {
    Q_OBJECT
public:
    explicit frmstorewait(QWidget* parent = nullptr);
    void show_reason(const QString& reason);

    QLabel* lbl_reason;

protected:
    void closeEvent(QCloseEvent* event) override;
};

// Keeps the seat locked while the store exists but cannot be opened for a
// reason that can pass (a lock held by another program, a full disk, a
// permission taken away): the backdrop with the reason, the input blocked,
// and a new try every few seconds. Once a try succeeds, ready() runs the
// program's start; the logon screen it shows takes the lock over from this
// one, so the seat is never free in between.
class StoreWait : public QObject {
    Q_OBJECT
public:
    static constexpr int kRetryMs = 3000;

    // attempt tries the store again: the empty text when it can be used now,
    // else the reason (naming the store). ready runs once it succeeded; it
    // may show the logon screen modally and returns after the logon, or at
    // once when nobody is to log on.
    StoreWait(KeyLock& keys, std::function<QString()> attempt, std::function<void()> ready);
    ~StoreWait() override;

    // Locks the seat with the first reason and starts the retries.
    void lock(const QString& reason);
    // One retry.
    void tim_retry_Timer();

    QTimer& tim_retry() { return tim_retry_; }
    bool waiting() const { return window_ != nullptr; }
    frmstorewait* window() const { return window_.get(); }
    frmsplash* backdrop() const { return backdrop_.get(); }

private:
    // The logon screen holds the input now: this lock's windows can go.
    void check_hand_over();
    void unload();

    KeyLock& keys_;
    std::function<QString()> attempt_;
    std::function<void()> ready_;
    QTimer tim_retry_;
    QTimer hand_over_;
    std::unique_ptr<frmsplash> backdrop_;
    std::unique_ptr<frmstorewait> window_;
};

} // namespace zc
