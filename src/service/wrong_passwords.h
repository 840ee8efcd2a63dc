#pragma once

#include "options.h"

#include <QList>
#include <QString>

#include <map>

namespace zc {

class Clock;

// The wrong passwords given for each account, whichever session gave them:
// they slow the logons of that account and lock it. Counted per target
// account, kept in <state>/wrong_passwords.json over the service's
// restarts, and started again only by the right password of that same
// account.
//
// The times are the service's wall clock, as they must outlast a restart.
// A clock set back never holds a lock longer than its length from the
// moment it is seen, and counts a try "from the future" as made now; a
// clock set forward ends a lock and forgets the tries sooner (only root
// sets the clock, and root can lift a lock anyway). The waits themselves
// are the caller's timers.
class WrongPasswords {
public:
    // firstDelayMs: the first wait after the free tries.
    WrongPasswords(const QString& stateFolder, const Clock& clock, const PasswordLimits& limits,
                   int firstDelayMs = 1000);

    const PasswordLimits& limits() const { return limits_; }
    QString path() const { return path_; }

    // How long a logon of account waits before its password is checked, in
    // ms: nothing while its wrong passwords in a row are fewer than the
    // free tries, nor while it is locked (the logon is refused at once);
    // then the first delay, doubling with each further wrong password up
    // to 30 times the first.
    int delay_ms(qint64 account);
    // The minutes the lock of account still holds, rounded up; 0 when it is
    // not locked.
    int locked_minutes(qint64 account);

    struct Counted {
        int inARow = 0;      // wrong passwords since the account's last right one
        bool locked = false; // this one locked the account
    };
    // A wrong password for account, which is not locked. Once lock_after of
    // them fall within lock_window_minutes, the account is locked for
    // lock_minutes, and the tries of the window have had their effect: the
    // next lock takes as many again.
    Counted wrong(qint64 account);
    // The right password for account, which is not locked: its count starts
    // again.
    void right(qint64 account);
    // Ends the lock of account at once; its wrong passwords in a row stay.
    // False when it was not locked.
    bool lift(qint64 account);

private:
    struct Account {
        int inARow = 0;
        QList<qint64> tries; // the times (ms since the epoch) of the window's tries
        qint64 lockedUntil = 0;
        bool empty() const { return inARow == 0 && tries.isEmpty() && lockedUntil == 0; }
    };

    qint64 now() const;
    // account's record brought to now (see the class), or none; the file is
    // written when that changed it.
    Account* settled(qint64 account);
    void load();
    void save() const;

    QString path_;
    const Clock& clock_;
    PasswordLimits limits_;
    int firstDelayMs_;
    std::map<qint64, Account> accounts_;
};

} // namespace zc
