#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace zc {

// What an administrator at one seat of a room asks of the session at
// another: that it ends now, or that it shows a message. The store keeps
// it for that seat until the seat takes it.
struct SeatOrder {
    enum Kind { End, Message };
    Kind kind = Message;
    // End: the account whose session ends. Message: the account it is for,
    // 0 for whoever is at the seat.
    qint64 account = 0;
    // End: who ended it and from where, for the log's line. Message: the
    // message.
    QString text;
};

// How the seats that share a store learn at once what another seat did:
// that an account's time left was changed, or that a seat has orders.
// Being told only wakes a seat: what it is told of it reads from the
// store, which holds the truth, so that a seat that missed being told (out
// of reach, stopped) catches up by reading when it comes back. A store of
// one machine tells nobody: there the one process does it all itself.
class RoomNews {
public:
    virtual ~RoomNews() = default;

    // An order that its seat does not take within this long is dropped: its
    // session has long gone, or its message is old.
    static constexpr int kOrderLifeSeconds = 600;

    // Whether several seats share the store, and are told.
    virtual bool shared() const = 0;

    // Inside the caller's transaction: the seats are told at its commit that
    // the account's time left was changed. False when the store could not
    // be asked.
    virtual bool tell_time(qint64 account) = 0;
    // Inside the caller's transaction: an order for the seat, kept until the
    // seat takes it, and the seat told at the commit. False when the store
    // could not be asked, or keeps no orders.
    virtual bool post_order(const QString& seat, const SeatOrder& order) = 0;
    // The seat's orders, oldest first, taken and removed in one statement
    // (inside the caller's transaction when one is open). Nothing when the
    // store could not be asked: they stay for the next time then.
    virtual std::optional<std::vector<SeatOrder>> take_orders(const QString& seat) = 0;

    struct News {
        std::vector<qint64> accounts; // whose time left was changed
        std::vector<QString> seats;   // that have orders
        // The connection to the store was made anew: anything may have
        // changed while it was gone.
        bool missed = false;
    };
    using Listener = std::function<void(const News&)>;
    // From now on, listener is told of the news while context lives: from
    // the event loop, never inside a call to the store. When the connection
    // is made anew it is told with missed set. False when the store tells
    // nobody.
    virtual bool listen(QObject* context, Listener listener) = 0;
};

// The news of a store that one machine alone uses: nobody is told.
class QuietNews final : public RoomNews {
public:
    bool shared() const override { return false; }
    bool tell_time(qint64) override { return true; }
    bool post_order(const QString&, const SeatOrder&) override { return false; }
    std::optional<std::vector<SeatOrder>> take_orders(const QString&) override {
        return std::vector<SeatOrder>{};
    }
    bool listen(QObject*, Listener) override { return false; }
};

} // namespace zc
