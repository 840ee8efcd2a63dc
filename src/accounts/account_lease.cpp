/*
 * Tells whether a seat other than this one holds a lease on an account, and ends that lease once
 * the user agrees. end_lease_elsewhere starts from lease_elsewhere, so this seat's own lease is
 * never offered for ending. The holder read before the question supplies both the seat named in
 * the messages and the lease number passed to the store.
 */
#include "account_lease.h"

#include "platform/messages.h"
#include "platform/store_backend.h"
#include "state/app_state.h"
#include "store/settings_store.h"
#include "store/store_values.h"

using namespace Qt::StringLiterals;

namespace zc {

std::optional<Leases::Holder> lease_elsewhere(AppState& app, int n) {
    Leases& leases = app.services.store->backend().leases();
    if (!leases.shared() || n < 1)
        return std::nullopt;
    std::optional<Leases::Holder> holder = leases.holder(n);
    // Compared by seat name: a lease of this seat gives the same empty result as no lease at all.
    if (holder && holder->seat == app.seat)
        return std::nullopt;
    return holder;
}

bool end_lease_elsewhere(AppState& app, int n) {
    const std::optional<Leases::Holder> holder = lease_elsewhere(app, n);
    if (!holder)
        return false;
    SettingsStore& store = *app.services.store;
    const QString name = store.value(key::user(n), val::Real_name);
    MessageService& messages = *app.services.messages;
    if (messages.show(u"The account %1 is in use at the seat %2. End the session there? That "
                      u"seat can then no longer count or save the time of this account."_s.arg(
                          name, holder->seat),
                      mb::YesNo | mb::IconExclamation | mb::DefaultButton2,
                      u"Zorbel Control"_s) != answer::Yes)
        return false;
    // The number asked about: a lease taken since then stays.
    if (store.backend().leases().end(n, holder->number))
        return true;
    messages.show(u"The session at the seat %1 could not be ended: the store %2 cannot be "
                  u"reached."_s.arg(holder->seat, store.backend().location()),
                  mb::IconStop, u"Zorbel Control"_s);
    return false;
}

} // namespace zc
