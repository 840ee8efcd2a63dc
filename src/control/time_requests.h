#pragma once

#include "authority/time_request.h"
#include "platform/reply.h"

#include <QJsonObject>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace zc {

// The requests for more time of the logons a runner counts, without a bus:
// at most one open request a logon and at most kPerLogon a logon, each
// numbered, answered or ended with its logon. A logon is named by its
// runner's key for the session it runs in (the service: logind's id).
class TimeRequests {
public:
    static constexpr int kPerLogon = 3;

    // A new request of the logon in wanted.session for wanted.account: its
    // number given, or why not (a sentence for the user). wanted has been
    // checked with time_request_refusal.
    Reply<TimeRequest> ask(TimeRequest wanted);
    // The open request numbered n, or nothing.
    std::optional<TimeRequest> open(qint64 n) const;
    // Every open request, by number.
    std::vector<TimeRequest> open_requests() const;
    // The request n is answered: no longer open (its logon's count stays).
    std::optional<TimeRequest> close(qint64 n);
    // The logon of session ended: its count is forgotten, and its open
    // request, when it had one, is returned.
    std::optional<TimeRequest> ended(const QString& session);
    // Only the logons for which keep(session, account) holds stay; the
    // open requests of the others are returned.
    std::vector<TimeRequest>
    keep_only(const std::function<bool(const QString& session, qint64 account)>& keep);

    // For the runner's file, and back from it.
    QJsonObject to_json() const;
    static TimeRequests from_json(const QJsonObject& o);

private:
    struct Logon {
        qint64 account = 0;
        int asked = 0;
        std::optional<TimeRequest> open;
    };
    std::map<QString, Logon> logons_;
    qint64 next_ = 1;
};

} // namespace zc
