#include "room_watch.h"

#include "state/app_state.h"
#include "storage/store_backend.h"
#include "store/settings_store.h"

#include <algorithm>

namespace zc {

RoomWatch::RoomWatch(AppState& app, QObject* parent)
    : QObject(parent)
    , app_(app) {}

RoomNews* RoomWatch::news() const {
    if (!app_.services.store)
        return nullptr;
    RoomNews& news = app_.services.store->backend().news();
    return news.shared() ? &news : nullptr;
}

bool RoomWatch::start() {
    RoomNews* n = news();
    if (!n)
        return false;
    StoreBackend* backend = &app_.services.store->backend();
    if (listening_ == backend)
        return true;
    listening_ = backend;
    n->listen(this, [this](const RoomNews::News& news) { heard(news); });
    // What was left for this seat while nobody listened.
    check(true);
    return true;
}

void RoomWatch::heard(const RoomNews::News& news) {
    if (news.missed) {
        check(true);
        return;
    }
    for (const qint64 account : news.accounts)
        Q_EMIT timeChanged(account);
    if (std::find(news.seats.cbegin(), news.seats.cend(), app_.seat) != news.seats.cend())
        check(false);
}

void RoomWatch::check(bool times) {
    RoomNews* n = news();
    if (!n)
        return;
    if (times)
        Q_EMIT timeChanged(0);
    const std::optional<std::vector<SeatOrder>> orders = n->take_orders(app_.seat);
    if (!orders)
        return;
    for (const SeatOrder& order : *orders) {
        if (order.kind == SeatOrder::End)
            Q_EMIT endOrdered(order.account, order.text);
        else
            Q_EMIT messageOrdered(order.account, order.text);
    }
}

} // namespace zc
