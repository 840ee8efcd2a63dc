#pragma once

#include <QDate>
#include <QList>
#include <QString>

#include <array>

namespace zc {

class SettingsStore;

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
// The rows of accounts 1 .. count, read in one query.
QList<UserRow> read_user_rows(const SettingsStore& store, qint64 count, QDate today);

// The captions of the user popup menu for an account.
struct UserMenuCaptions {
    QString account;             // "Account Enabled" or "Account Disabled"
    std::array<QString, 9> info; // the "User Information" items, in order
};
UserMenuCaptions read_user_menu(const SettingsStore& store, int account, QDate today);

} // namespace zc
