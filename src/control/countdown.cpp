#include "countdown.h"

#include "rules/number.h"
#include "state/app_state.h"
#include "store/settings_store.h"
#include "store/store_values.h"

using namespace Qt::StringLiterals;

namespace zc {

bool has_text(const QString& cleaned) {
    return !cleaned.isEmpty() && !is_missing(cleaned);
}

bool warning_due(const SessionState& s) {
    return read_number(s.ltmessage) == 1 && s.countdown == s.ttout && has_text(s.lttmessage);
}

bool warning_passed(const SessionState& s, qint64 before) {
    // The warning comes at the tick that starts at its minute: until then
    // the countdown stands at or above it.
    const qint64 at = read_number(s.ttout);
    return read_number(s.ltmessage) == 1 && has_text(s.lttmessage) && before >= at &&
           read_number(s.countdown) < at;
}

bool timeout_due(const SessionState& s) {
    return read_number(s.countdown) == 0;
}

QString timeout_message(const SessionState& s) {
    return s.cmuser == u"1" && has_text(s.muser) ? s.muser : QString();
}

QString timeout_action(const SettingsStore& store, const SessionState& s) {
    const QString action = store.value(key::ProductKey, val::Timeout);
    return is_missing(action) ? s.Timeout : action;
}

bool samples_applications(const SessionState& s) {
    return read_number(s.lonoff) != 0 && s.apps == u"0";
}

namespace {
struct Field {
    QString name;
    QString SessionState::*text;
};

const Field kFields[] = {
    {u"session_user"_s, &SessionState::session_user},
    {u"logon_name"_s, &SessionState::logon_name},
    {u"timeleft"_s, &SessionState::timeleft},
    {u"lname"_s, &SessionState::lname},
    {u"lonoff"_s, &SessionState::lonoff},
    {u"apps"_s, &SessionState::apps},
    {u"lastres"_s, &SessionState::lastres},
    {u"used"_s, &SessionState::used},
    {u"rights"_s, &SessionState::rights},
    {u"wavof"_s, &SessionState::wavof},
    {u"wavfilename"_s, &SessionState::wavfilename},
    {u"lfile"_s, &SessionState::lfile},
    {u"llog"_s, &SessionState::llog},
    {u"ltmessage"_s, &SessionState::ltmessage},
    {u"lttmessage"_s, &SessionState::lttmessage},
    {u"ttout"_s, &SessionState::ttout},
    {u"cmuser"_s, &SessionState::cmuser},
    {u"muser"_s, &SessionState::muser},
    {u"ctimeout"_s, &SessionState::ctimeout},
    {u"pwwav"_s, &SessionState::pwwav},
    {u"pwwavfile"_s, &SessionState::pwwavfile},
    {u"Timeout"_s, &SessionState::Timeout},
    {u"stamp_format"_s, &SessionState::stamp_format},
    {u"countdown"_s, &SessionState::countdown},
};
} // namespace

QMap<QString, QString> session_values(const SessionState& s) {
    QMap<QString, QString> values;
    for (const Field& f : kFields)
        values.insert(f.name, s.*f.text);
    values.insert(u"countdown_started"_s, s.countdown_started ? u"1"_s : u"0"_s);
    return values;
}

void set_session_values(SessionState& s, const QMap<QString, QString>& values) {
    for (const Field& f : kFields) {
        if (const auto it = values.constFind(f.name); it != values.cend())
            s.*f.text = *it;
    }
    if (const auto it = values.constFind(u"countdown_started"_s); it != values.cend())
        s.countdown_started = *it == u"1";
}

} // namespace zc
