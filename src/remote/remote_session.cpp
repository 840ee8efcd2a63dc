#include "remote_session.h"

#include "state/app_state.h"

namespace zc {

void fill_session_state(SessionState& s, const RemoteSession::Values& values) {
    QString* const texts[] = {
        &s.session_user, &s.logon_name, &s.timeleft,   &s.lname,   &s.lonoff,       &s.apps,
        &s.lastres,      &s.used,       &s.rights,     &s.wavof,   &s.wavfilename,  &s.lfile,
        &s.llog,         &s.ltmessage,  &s.lttmessage, &s.ttout,   &s.cmuser,       &s.muser,
        &s.ctimeout,     &s.pwwav,      &s.pwwavfile,  &s.Timeout, &s.stamp_format, &s.countdown};
    static const char* const names[] = {
        "session_user", "logon_name", "timeleft",   "lname",   "lonoff",       "apps",
        "lastres",      "used",       "rights",     "wavof",   "wavfilename",  "lfile",
        "llog",         "ltmessage",  "lttmessage", "ttout",   "cmuser",       "muser",
        "ctimeout",     "pwwav",      "pwwavfile",  "Timeout", "stamp_format", "countdown"};
    static_assert(std::size(texts) == std::size(names));
    for (std::size_t i = 0; i < std::size(names); ++i)
        if (auto it = values.constFind(QLatin1StringView(names[i])); it != values.cend())
            *texts[i] = *it;
    if (auto it = values.constFind(QStringLiteral("countdown_started")); it != values.cend())
        s.countdown_started = *it == u"1";
    if (auto it = values.constFind(QStringLiteral("lease")); it != values.cend())
        s.lease = it->toLongLong();
}

} // namespace zc
