#pragma once

#include <QMap>
#include <QString>

namespace zc {

class SettingsStore;
struct SessionState;

// The rules of a countdown tick, without a window: both the program on its
// own and the service decide with them. A tick, in order: the time left
// stored elsewhere adopted (SeatSession::adopt_stored_timeleft), whether
// the warning is due (decided before the time-out, shown after the minute
// is counted), the time-out at zero, one minute less (SeatSession::
// count_minute), then the sample of the running applications.

// A message text that was stored and is not empty.
bool has_text(const QString& cleaned);
// Whether this tick warns: the warning is on, the countdown stands at its
// minute, and it has a text (SessionState::lttmessage).
bool warning_due(const SessionState& s);
// Whether a new time left that an administrator stored has passed the
// warning's minute while the countdown stood at `before`, before the warning
// came: the warning is then due at once (and only then, so it comes once).
bool warning_passed(const SessionState& s, qint64 before);
// Whether this tick times the session out: the countdown stands at zero.
bool timeout_due(const SessionState& s);
// The message shown at the time-out, empty for none.
QString timeout_message(const SessionState& s);
// The time-out action "0".."3" (or what else is stored): the store's, or
// the one read at the logon when the store cannot be read now.
QString timeout_action(const SettingsStore& store, const SessionState& s);
// Whether the tick samples the running applications for the account's log.
bool samples_applications(const SessionState& s);
// Every value of the session by its field name ("session_user",
// "timeleft", ..., "countdown", "countdown_started" as "0"/"1"): what the
// service hands its client, and keeps over a restart. The lease is the
// seat's own business and left out.
QMap<QString, QString> session_values(const SessionState& s);
// The reverse: the fields named in values set, the others left as they are.
void set_session_values(SessionState& s, const QMap<QString, QString>& values);

} // namespace zc
