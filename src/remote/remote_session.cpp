/*
 * Copies a reply's text values into the session state; lease is converted to a number here and
 * keeps its old value when the reply lacks it.
 */
#include "remote_session.h"

#include "control/countdown.h"
#include "state/app_state.h"

namespace zc {

void fill_session_state(SessionState& s, const RemoteSession::Values& values) {
    set_session_values(s, values);
    if (auto it = values.constFind(QStringLiteral("lease")); it != values.cend())
        s.lease = it->toLongLong();
}

} // namespace zc
