#pragma once

#include <QDate>
#include <QString>

namespace zc {

class SettingsStore;

// The values of one account as the user editor saves them. Every field is
// the text stored for the value of the same name.
struct AccountRecord {
    QString real_name;
    QString logid;
    QString winid;
    QString rights;
    QString timelimit;
    QString timeleft;
    QString password; // a password record, never the password itself
    QString notes;
    QString lonoff;
    QString lname;
    QString apps;
    QString clogs;
    QString ckmessage;
    QString dmessage;
    QString wavof;
    QString wavfilename;
    QString used;
};

// Writes the record as account `account`. A new account (`adding`) also sets
// "Number" to `account` before its key is made, and "lastres" to today after
// the other values; an existing account keeps both.
//
// Everything goes into one store transaction: when any write fails, or the
// commit does, the store keeps what it held before and false is returned.
bool write_account(SettingsStore& store, int account, const AccountRecord& record, bool adding,
                   QDate today);

} // namespace zc
