#pragma once

#include "authority/session_authority.h"
#include "room_watch.h"
#include "session_engine.h"

namespace zc {

struct AppState;

// The authority over the session of the program on its own: the engine the
// service runs, on the program's own store, clock and log files, counting
// on its own precise timer, with the time-out's machine actions through the
// program's power service. On a store that seats share, what an
// administrator does at another seat (a grant, an end, a message) reaches
// the session at once through the room's news.
class LocalSessionAuthority final : public SessionAuthority {
    Q_OBJECT
public:
    explicit LocalSessionAuthority(AppState& app, QObject* parent = nullptr);

    SessionEngine& engine() { return engine_; }
    RoomWatch& room() { return room_; }

    Reply<LogonAnswer> logOn(qint64 account, const QString& password) override;
    Reply<bool> startCounting() override;
    // Nothing goes on over a restart of the program: its logon screen comes
    // up, and the next logon counts from the time left the store holds.
    Reply<std::optional<SessionValues>> resume() override;
    Reply<bool> endCount() override;
    // The time-out's machine action now: "0" reboots, "1" powers off, "2"
    // logs the desktop user off; the power service's reason when it
    // refuses. Nothing else is the authority's to do.
    Reply<bool> timeOutShown() override;
    // The ticks stop; the count stays as last stored.
    Reply<bool> releaseSeat() override;
    // While the store refuses the counts of time left.
    QString trouble() const override;
    // An administrator's message for this seat, from the administration in
    // this process: shown as the service's would be.
    void show_message(const QString& text) { Q_EMIT message(text); }

private:
    AppState& app_;
    SessionEngine engine_;
    RoomWatch room_;
    QString pendingAction_; // the action of a time-out not yet taken up
};

} // namespace zc
