#include "local_authority.h"

#include "platform/power.h"
#include "state/app_state.h"
#include "storage/store_backend.h"
#include "store/settings_store.h"

#include <utility>

using namespace Qt::StringLiterals;

namespace zc {

LocalSessionAuthority::LocalSessionAuthority(AppState& app, QObject* parent)
    : SessionAuthority(parent)
    , app_(app)
    , engine_(app)
    , room_(app) {
    connect(&room_, &RoomWatch::timeChanged, this, [this](qint64 account) {
        if (account == 0 || engine_.counts(account))
            engine_.adopt_now();
    });
    connect(&room_, &RoomWatch::endOrdered, this, [this](qint64 account, const QString&) {
        if (engine_.counts(account))
            engine_.end_now();
    });
    connect(&room_, &RoomWatch::messageOrdered, this, [this](qint64 account, const QString& text) {
        if (account == 0 || engine_.counts(account))
            Q_EMIT message(text);
    });
    connect(&engine_, &SessionEngine::renewed, &room_, [this] { room_.check(false); });
    engine_.before_lost = [this] { room_.check(false); };
    room_.start();
    connect(&engine_, &SessionEngine::ticked, this, &SessionAuthority::tick);
    connect(&engine_, &SessionEngine::warning, this, &SessionAuthority::warning);
    connect(&engine_, &SessionEngine::leaseLost, this, &SessionAuthority::leaseLost);
    connect(&engine_, &SessionEngine::timedOut, this,
            [this](const QString& action, const QString& message) {
                pendingAction_ = action;
                Q_EMIT timedOut(action, message);
            });
}

Reply<LogonAnswer> LocalSessionAuthority::logOn(qint64 account, const QString& password) {
    // A store opened since the program started is listened to from now.
    room_.start();
    return {engine_.log_on(account, password), {}};
}

Reply<bool> LocalSessionAuthority::startCounting() {
    engine_.start_count();
    return {true, {}};
}

Reply<std::optional<SessionValues>> LocalSessionAuthority::resume() {
    return {std::optional<SessionValues>(), {}};
}

Reply<bool> LocalSessionAuthority::endCount() {
    engine_.end_count();
    return {true, {}};
}

Reply<bool> LocalSessionAuthority::timeOutShown() {
    engine_.timeout_shown();
    const QString action = std::exchange(pendingAction_, QString());
    PowerService& power = *app_.services.power;
    if (action == u"0")
        return power.reboot();
    if (action == u"1")
        return power.powerOff();
    if (action == u"2")
        return power.logOff();
    return {true, {}};
}

Reply<bool> LocalSessionAuthority::releaseSeat() {
    engine_.stop();
    return {true, {}};
}

QString LocalSessionAuthority::trouble() const {
    if (engine_.seat().unsaved().empty())
        return {};
    // What this program keeps lives in its memory: it is tried again at
    // every renewal, and gone with the program.
    return u"The store %1 cannot be written: the time used at this seat is kept by this program "
           u"while it runs and charged to the account as soon as the store takes it. Tell an "
           u"administrator."_s.arg(app_.services.store->backend().location());
}

} // namespace zc
