#pragma once

#include <QList>
#include <QString>

#include <optional>
#include <vector>

namespace zc {

// One live session per account among the seats that share a store: a seat
// holds a lease on the account it has logged on, numbered anew at every
// logon, and lives while the seat renews it. The server's clock decides
// when a lease that was not renewed has expired. Accounts go by number.
class Leases {
public:
    virtual ~Leases() = default;

    // Whether several seats share the store. A store of one machine grants
    // every lease and can always be reached when it can be opened.
    virtual bool shared() const = 0;

    struct Holder {
        QString seat;
        qint64 number = 0;
    };
    struct Taking {
        qint64 number = 0;   // the new lease's number; 0 when not taken
        QString heldBy;      // without a number: the seat whose live lease stands
        bool reached = true; // false: the store could not be asked
    };
    // Takes the lease on the account for seat, inside the caller's
    // transaction, living for seconds from now: refused while a lease
    // lives, unless it is the one numbered mine of the same seat (a lease
    // the seat took up again after a restart, or could not release), which
    // is then taken over. A seat name alone never takes a live lease over:
    // two machines given the same name cannot both hold an account, and
    // neither can two sessions of one seat. mine is 0 for none.
    virtual Taking take(qint64 account, const QString& seat, int seconds, qint64 mine) = 0;

    enum class Held { Ours, Lost, Unknown };
    // Whether the lease numbered number is still the one on the account
    // (Unknown when the store could not be asked), made to live for seconds
    // from now when it is. A lease that expired and that no other seat took
    // is still the seat's own.
    virtual Held renew(qint64 account, qint64 number, int seconds) = 0;
    // Ends the lease numbered number, when it is still the one on the
    // account: the seat that held it can no longer renew it or write.
    // False when the store could not be asked.
    virtual bool end(qint64 account, qint64 number) = 0;
    // The account's live lease; nothing when there is none or the store
    // could not be asked.
    virtual std::optional<Holder> holder(qint64 account) = 0;
    struct Live {
        qint64 account = 0;
        Holder holder;
    };
    // Every live lease of every seat, by seat and account; nothing when the
    // store could not be asked. A store of one machine keeps none.
    virtual std::optional<QList<Live>> live() = 0;

    struct LiveAbove {
        bool reached = true;
        qint64 account = 0; // 0 when none
        Holder holder;
    };
    // For a deletion of account n, inside its transaction: the live lease of
    // another seat than seat on account n or above (the lowest), with the
    // leases held from other seats kept as they are until the transaction
    // ends. Then renumber(n) drops n's lease and moves those above it down
    // by one, as the accounts move.
    virtual LiveAbove live_from(qint64 n, const QString& seat) = 0;
    virtual bool renumber(qint64 n) = 0;
};

// The leases of a store that one machine alone uses: all granted.
class GrantingLeases final : public Leases {
public:
    bool shared() const override { return false; }
    Taking take(qint64, const QString&, int, qint64) override { return {++taken_, {}, true}; }
    Held renew(qint64, qint64, int) override { return Held::Ours; }
    bool end(qint64, qint64) override { return true; }
    std::optional<Holder> holder(qint64) override { return std::nullopt; }
    std::optional<QList<Live>> live() override { return QList<Live>{}; }
    LiveAbove live_from(qint64, const QString&) override { return {}; }
    bool renumber(qint64) override { return true; }

private:
    qint64 taken_ = 0;
};

} // namespace zc
