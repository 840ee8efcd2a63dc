#pragma once

#include "platform/leases.h"

#include <optional>

namespace zc {

struct AppState;

// The live lease another seat holds on account n; nothing when there is
// none, or the store is the machine's own.
std::optional<Leases::Holder> lease_elsewhere(AppState& app, int n);

// Ends another seat's live lease on account n after a question that names
// the seat (Yes/No, No the default): that seat can no longer write the
// account, and ends its session at its next tick or renewal. Returns
// whether the lease was ended.
bool end_lease_elsewhere(AppState& app, int n);

} // namespace zc
