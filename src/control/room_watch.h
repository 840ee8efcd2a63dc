#pragma once

#include "storage/room_news.h"

#include <QObject>
#include <QString>

namespace zc {

struct AppState;
class StoreBackend;

// The news of the room for the sessions of this seat (app.seat), on a
// store that seats share: an account's time left changed at another seat,
// and the orders for this seat (an end, a message), taken from the store as
// soon as it tells of them, when the connection to it was made anew, and
// whenever the runner checks (at each renewal of a lease). Being told only
// wakes the seat, so that what it missed while it was away it catches up
// from the store. The program on its own runs one for its session, the
// service one for all of its sessions.
class RoomWatch : public QObject {
    Q_OBJECT
public:
    explicit RoomWatch(AppState& app, QObject* parent = nullptr);

    // Listens to the store that app holds now, once; false when it tells
    // nobody (a store of one machine).
    bool start();
    // Takes this seat's orders from the store and tells each; with times,
    // tells timeChanged(0) first. Nothing while the store tells nobody.
    void check(bool times);

Q_SIGNALS:
    // Account's time left was changed at another seat; 0: any account's may
    // have been (news may have been missed).
    void timeChanged(qint64 account);
    // An administrator ended the session of account: why, for the log.
    void endOrdered(qint64 account, const QString& why);
    // An administrator's message for the seat: for the session of account,
    // 0 for whoever is at the seat.
    void messageOrdered(qint64 account, const QString& text);

private:
    void heard(const RoomNews::News& news);
    RoomNews* news() const;

    AppState& app_;
    StoreBackend* listening_ = nullptr; // the backend listened to
};

} // namespace zc
