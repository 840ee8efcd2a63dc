#pragma once

#include "administration/administration.h"

#include <QDate>
#include <QList>
#include <QString>

#include <array>

namespace zc {

// A stored count of minutes as clock text: hours and minutes of at least two
// digits each, then ":00". 90 gives "01:30:00", 6000 gives "100:00:00".
QString clock_text(const QString& minutes);

// The time limit and time left of an account as the list and the popup menu
// show them: "Unlimited" twice for a limit of "0", "None" for a time left
// that is used up (below zero), clock text otherwise. Both values as stored, cleaned, not trimmed.
struct TimeTexts {
    QString limit;
    QString left;
};
TimeTexts time_texts(const QString& timelimit, const QString& timeleft);

// What one row of the user list shows of an account.
struct UserRow {
    QString real_name;
    QString logid;
    QString administrator; // "YES" only for a "rights" of "1"
    QString time_limit;
    QString time_left;
    QString period;          // the period's name, or the stored code
    bool can_log_on = false; // within its period and time not used up
};
// The values each row is made from, the columns to ask for.
const QStringList& user_row_values();
// The rows of the accounts of a table of user_row_values().
QList<UserRow> user_rows(const AccountTable& table, QDate today);

// The captions of the user popup menu for an account.
struct UserMenuCaptions {
    QString account;             // "Account Enabled" or "Account Disabled"
    std::array<QString, 9> info; // the "User Information" items, in order
};
UserMenuCaptions user_menu(const AccountValues& account, QDate today);

} // namespace zc
