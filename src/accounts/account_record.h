#pragma once

#include "administration/administration.h"

#include <QDate>
#include <QString>

namespace zc {

class SettingsStore;

// Writes the record as account `account`, with passwordRecord as its
// "password" (a record, never the password itself). A new account
// (`adding`) also sets "Number" to `account` before its key is made, and
// "lastres" to today after the other values; an existing account keeps both.
// A record without a time left keeps the stored one.
//
// Everything goes into one store transaction: when any write fails, or the
// commit does, the store keeps what it held before and false is returned.
bool write_account(SettingsStore& store, qint64 account, const AccountRecord& record,
                   const QString& passwordRecord, bool adding, QDate today);

} // namespace zc
