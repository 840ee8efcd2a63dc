#include "time_requests.h"

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace zc {

Reply<TimeRequest> TimeRequests::ask(TimeRequest wanted) {
    Logon& logon = logons_[wanted.session];
    // A new logon in the session: the last one's count went with it.
    if (logon.account != wanted.account)
        logon = Logon{wanted.account, 0, std::nullopt};
    if (logon.open)
        return Reply<TimeRequest>::failed(
            u"You have asked for more time already. Wait for the answer to that request."_s);
    if (logon.asked >= kPerLogon)
        return Reply<TimeRequest>::failed(
            u"You have asked for more time %1 times since you logged on, and no more requests "
            u"can be made until your next logon."_s.arg(kPerLogon));
    wanted.number = next_++;
    ++logon.asked;
    logon.open = wanted;
    return {wanted, {}};
}

std::optional<TimeRequest> TimeRequests::open(qint64 n) const {
    for (const auto& [session, logon] : logons_)
        if (logon.open && logon.open->number == n)
            return logon.open;
    return std::nullopt;
}

std::vector<TimeRequest> TimeRequests::open_requests() const {
    std::vector<TimeRequest> out;
    for (const auto& [session, logon] : logons_)
        if (logon.open)
            out.push_back(*logon.open);
    std::sort(out.begin(), out.end(),
              [](const TimeRequest& a, const TimeRequest& b) { return a.number < b.number; });
    return out;
}

std::optional<TimeRequest> TimeRequests::close(qint64 n) {
    for (auto& [session, logon] : logons_)
        if (logon.open && logon.open->number == n)
            return std::exchange(logon.open, std::nullopt);
    return std::nullopt;
}

std::optional<TimeRequest> TimeRequests::ended(const QString& session) {
    const auto it = logons_.find(session);
    if (it == logons_.end())
        return std::nullopt;
    std::optional<TimeRequest> open = it->second.open;
    logons_.erase(it);
    return open;
}

std::vector<TimeRequest>
TimeRequests::keep_only(const std::function<bool(const QString&, qint64)>& keep) {
    std::vector<TimeRequest> dropped;
    for (auto it = logons_.begin(); it != logons_.end();) {
        if (keep(it->first, it->second.account)) {
            ++it;
            continue;
        }
        if (it->second.open)
            dropped.push_back(*it->second.open);
        it = logons_.erase(it);
    }
    return dropped;
}

QJsonObject TimeRequests::to_json() const {
    QJsonObject logons;
    for (const auto& [session, logon] : logons_) {
        QJsonObject o{{u"account"_s, logon.account}, {u"asked"_s, logon.asked}};
        if (const std::optional<TimeRequest>& r = logon.open)
            o.insert(u"open"_s, QJsonObject{{u"number"_s, r->number},
                                            {u"seat"_s, r->seat},
                                            {u"logon_id"_s, r->logonId},
                                            {u"minutes"_s, r->minutes},
                                            {u"reason"_s, r->reason},
                                            {u"asked"_s, r->asked.toString(Qt::ISODate)}});
        logons.insert(session, o);
    }
    return QJsonObject{{u"next"_s, next_}, {u"logons"_s, logons}};
}

TimeRequests TimeRequests::from_json(const QJsonObject& o) {
    TimeRequests out;
    out.next_ = std::max<qint64>(1, o.value(u"next"_s).toInteger());
    const QJsonObject logons = o.value(u"logons"_s).toObject();
    for (auto it = logons.constBegin(); it != logons.constEnd(); ++it) {
        const QJsonObject l = it.value().toObject();
        Logon logon;
        logon.account = l.value(u"account"_s).toInteger();
        logon.asked = l.value(u"asked"_s).toInt();
        if (l.contains(u"open"_s)) {
            const QJsonObject r = l.value(u"open"_s).toObject();
            TimeRequest t;
            t.number = r.value(u"number"_s).toInteger();
            t.session = it.key();
            t.seat = r.value(u"seat"_s).toString();
            t.account = logon.account;
            t.logonId = r.value(u"logon_id"_s).toString();
            t.minutes = r.value(u"minutes"_s).toInteger();
            t.reason = r.value(u"reason"_s).toString();
            t.asked = QDateTime::fromString(r.value(u"asked"_s).toString(), Qt::ISODate);
            // A number the file names is never given again.
            out.next_ = std::max(out.next_, t.number + 1);
            logon.open = t;
        }
        out.logons_[it.key()] = logon;
    }
    return out;
}

} // namespace zc
