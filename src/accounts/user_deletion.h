#pragma once

#include <QString>

namespace zc {

struct AppState;
class MessageService;
class SettingsStore;

// Where users report errors the program cannot recover from by itself.
inline const QString kSupportAddress = QStringLiteral("support@zorbel-control.example");

// Numbers of the program's own errors in an error report. Lower numbers are
// the system's error numbers (errno) of a failed file operation.
namespace error_number {
inline constexpr int StoreBusy = 1001;   // the store would not start a transaction
inline constexpr int StoreWrite = 1002;  // a value could not be written
inline constexpr int StoreCommit = 1003; // the writes could not be made lasting
inline constexpr int NoRandom = 1005;    // no random bytes for a password record
} // namespace error_number

// The error report: OK only, no icon, caption "Zorbel Control". The text
// asks the user to report the error to kSupportAddress, followed by ": ",
// the description, a space and the number.
void report_error(MessageService& messages, const QString& description, int number);
// The report of a value that could not be written.
void report_write_error(MessageService& messages, const SettingsStore& store,
                        const QString& keyPath, const QString& name);

// Deletes account n after asking "Are you Sure you want to delete this
// user?: " + its name (Yes/No, No the default). The accounts above n move
// down by one so that they stay numbered 1 .. "Number" without a gap; the
// key above the new count stays, with only its "used" and "lastres" left.
//
// Everything happens in one store transaction: on any error the accounts
// stay exactly as they were, the error is reported, and false is returned.
// A number outside 1 .. "Number" names no account: nothing is asked or done.
// With a store that seats share, a deletion is refused, saying where, while
// another seat holds a live lease on account n or one above it; this seat's
// own session and lease move with the renumbering.
// Returns true when the accounts were changed; the caller then refreshes its
// list. app.users_count follows "Number"; app.selected_user is left alone.
bool delete_user(AppState& app, int n);

} // namespace zc
