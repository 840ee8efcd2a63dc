#pragma once

#include "administration/administration.h"

#include <QString>

#include <optional>

namespace zc {

struct AppState;
class MessageService;

// The account commands of the user list, its popup menu and the editor:
// each asks its question here, and leaves the store work to the
// administration (app.services.admin) in one call. Each says what went
// wrong when that call fails; a change of which it is not known whether it
// was kept is said so, never taken for one that was not.

// Where users report errors the program cannot recover from by itself.
inline const QString kSupportAddress = QStringLiteral("support@zorbel-control.example");

// The error report: OK only, no icon, caption "Zorbel Control". The text
// asks the user to report the error to kSupportAddress, followed by ": ",
// the description, a space and the number.
void report_error(MessageService& messages, const QString& description, int number);

// A failure's text as a sentence of its own: a capital first, a full stop
// last.
QString as_sentence(const QString& text);

// Says why a call failed: as an error report when it has a number, else
// its sentence as it is (for a change whose fate is not known, followed by
// afterwards: what the window did about it).
void tell_failure(MessageService& messages, const QString& error, int number, bool unknown,
                  const QString& afterwards = {});
template <typename T>
void tell_failure(MessageService& messages, const Reply<T>& reply, const QString& afterwards = {}) {
    tell_failure(messages, reply.error, reply.number, reply.unknown, afterwards);
}

// The sentence for a change refused because the account was changed
// elsewhere since it was read (Reply::stale): the window then shows the
// account as it reads now.
QString read_again_text(const QString& error);

// Deletes account n after asking "Are you Sure you want to delete this
// user?: " + its name (Yes/No, No the default). A number outside 1 ..
// "Number" names no account: nothing is asked or done. The deletion is
// refused when the account changed elsewhere after it was read for the
// question. Returns true when the accounts may have changed (changed, or
// not known whether, or changed elsewhere); the caller then refreshes its
// list. app.users_count follows "Number"; app.selected_user is left alone.
bool delete_user(AppState& app, int n);

// An administrator's resets of one account: Reset Date restarts its period
// from today ("lastres"), Reset Time gives it its full allowance again
// ("timeleft"). Each asks first, writes the one value at once and confirms.
// The windows refresh what they show afterwards. Each returns true when the
// value was written; a write that fails is reported instead of confirmed.

// What a reset of the account open in the editor came to.
struct EditorReset {
    bool written = false;
    // Refused (and said): the account was changed elsewhere since the
    // editor read it, which then reads it again.
    bool stale = false;
    qint64 version = 0; // written: the account's version now
};

// Editor's Reset Date: question flags 52, write "lastres" = today, confirmation. The account as
// the editor read it, at version.
EditorReset reset_date_in_editor(AppState& app, int account, qint64 version);
// Editor's Reset Time with the editor's (possibly unsaved) allowance boxes read as numbers:
// the unlimited message when both are 0; question flags 20; writes join_minutes(hours, minutes).
EditorReset reset_time_in_editor(AppState& app, int account, qint64 version, qint64 hours,
                                 qint64 minutes);
// Popup menu's Reset Date / Reset Time: questions naming the account (flags 20), the stored
// "timelimit" (a missing or non-number "timelimit" is treated as unlimited), confirmation.
// True also when it is not known whether the value was written, or when the account changed
// elsewhere after it was read for the question: the list is read again.
bool reset_date_from_menu(AppState& app, int account);
bool reset_time_from_menu(AppState& app, int account);

// The live administration's commands on account n, named name in what
// they say; each takes effect at once, and says what failed.
//
// Adds minutes to the account's time left (a negative number takes them
// away): the result, nothing when it failed.
std::optional<Granted> add_time(AppState& app, int n, const QString& name, qint64 minutes);
// A message box at the seat where the account is logged on; whether it
// went.
bool send_message(AppState& app, int n, const QString& name, const QString& text);
// Ends the account's session at seat now, after a question that names the
// seat (Yes/No, No the default), with that seat's time-out action. Returns
// whether it was ended.
bool end_session(AppState& app, int n, const QString& name, const QString& seat);

} // namespace zc
