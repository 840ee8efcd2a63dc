#pragma once

#include <QtGlobal>

namespace zc {

struct AppState;

// An administrator's resets of one account: Reset Date restarts its period
// from today ("lastres"), Reset Time gives it its full allowance again
// ("timeleft"). Each asks first, writes the one value at once and confirms.
// The windows refresh what they show afterwards. Each returns true when the
// value was written; a write that fails is reported instead of confirmed.

// Editor's Reset Date: question flags 52, write "lastres" = today, confirmation. True when written.
bool reset_date_in_editor(AppState& app, int account);
// Editor's Reset Time with the editor's (possibly unsaved) allowance boxes read as numbers:
// the unlimited message when both are 0; question flags 20; writes join_minutes(hours, minutes).
bool reset_time_in_editor(AppState& app, int account, qint64 hours, qint64 minutes);
// Popup menu's Reset Date / Reset Time: questions naming the account (flags 20), the stored
// "timelimit" (a missing or non-number "timelimit" is treated as unlimited), confirmation.
bool reset_date_from_menu(AppState& app, int account);
bool reset_time_from_menu(AppState& app, int account);

} // namespace zc
