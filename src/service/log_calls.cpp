// The service's log lines: the session events it decides itself, and the
// calls of its client about the log files.

#include "activity/activity_log.h"
#include "control/countdown.h"
#include "control_service.h"
#include "journal.h"
#include "live_session.h"
#include "store/settings_store.h"

using namespace Qt::StringLiterals;

namespace zc {

std::optional<QDBusMessage> ControlService::log_call(const QDBusMessage& m, const Caller& caller,
                                                     LiveSession& s) {
    const QString member = m.member();
    const QString sig = m.signature();
    auto invalid = [&](const QString& text) {
        return refuse(m, caller, QString::fromLatin1(bus_error::InvalidArgument), text);
    };
    if (member == u"LogFolder" && sig.isEmpty())
        return m.createReply(logs_.folder());
    if (member == u"LogFailures" && sig.isEmpty()) {
        if (!administers(caller))
            return refuse(m, caller, QString::fromLatin1(bus_error::NotAdministrator),
                          u"only an administrator reads which log files lost lines"_s);
        return m.createReply(logs_.failures());
    }
    const bool titles = member == u"LogApplications" && sig == u"as";
    const bool unlocked = member == u"LogUnlockedSeat" && sig.isEmpty();
    if (!titles && !unlocked)
        return std::nullopt;
    // What goes into the logs comes only from the client the session
    // attached, never from another connection of the same user or session.
    if (!s.from_client(m.service()))
        return refuse(m, caller, QString::fromLatin1(bus_error::NotAttached),
                      u"only the session's client has its lines logged"_s);
    if (unlocked) {
        journal(
            u"session %1: its client could not lock the seat and ends the desktop session"_s.arg(
                s.id()));
        activity_.unlocked_seat(s.app());
        return m.createReply();
    }
    const SessionState& st = s.app().session;
    // The client samples the applications at the ticks of a counted session
    // whose account logs them.
    if (!s.engine().loggedOn() || !st.countdown_started)
        return invalid(u"session %1 counts no logon"_s.arg(s.id()));
    if (!samples_applications(st))
        return invalid(u"the applications of account %1 are not logged"_s.arg(st.session_user));
    const QStringList list = m.arguments().value(0).toStringList();
    if (list.size() > kMaxTitlesPerCall)
        return invalid(u"%1 titles in one call; at most %2 are taken"_s.arg(list.size())
                           .arg(kMaxTitlesPerCall));
    for (const QString& title : list) {
        if (title.isEmpty() || title.size() > kMaxTitleLength)
            return invalid(u"a title must have from 1 to %1 characters"_s.arg(kMaxTitleLength));
    }
    activity_.applications(st, list);
    return m.createReply();
}

} // namespace zc
