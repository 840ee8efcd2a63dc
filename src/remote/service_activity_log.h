#pragma once

#include "activity/activity_log.h"

namespace zc {

class RemoteSession;

// The log of the service's client: the service writes every line itself,
// as its own user, into its own folder, where the desktop user can neither
// add, change nor remove one. It decides the logon, time-out and logoff
// lines from its own count, so this program writes none of them; it only
// hands over what the service cannot see: the titles of the applications
// on this desktop, and a lock that could not be taken.
class ServiceActivityLog final : public ActivityLog {
public:
    explicit ServiceActivityLog(RemoteSession& service)
        : service_(service) {}

    void event(const AppState&, EventKind) override {}
    // Sent in calls of at most kMaxTitlesPerCall titles, each cut to
    // kMaxTitleLength characters.
    void applications(const SessionState& session, const QStringList& titles) override;
    void unlocked_seat(const AppState& app) override;
    // A log file must lie in the service's folder, which is asked once.
    QString refusal(const QString& path) override;
    QStringList failures() override;

private:
    RemoteSession& service_;
    QString folder_;
};

} // namespace zc
