#pragma once

#include "administration/administration.h"
#include "authority/time_request.h"
#include "bus_types.h"

#include <QByteArray>
#include <QMap>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <optional>

// The forms the administration's values take between the service and its
// client, in Qt's own types (the bus interface's a{ss}, as, ax and the
// bytes of a file): defined once, for both sides.
namespace zc::wire {

using Texts = BusValues;

// An account record by the names of its values (store_values.h); a
// record without a time left has no "timeleft".
Texts record_texts(const AccountRecord& record);
// The record those texts give; a name missing from them reads as empty (a
// missing "timeleft" as none), and one that is not a value of the record is
// refused (nothing then).
std::optional<AccountRecord> record_of(const Texts& texts);

// Stored values as the texts of those stored and the names of those
// missing.
struct Values {
    Texts texts;
    QStringList missing;
};
Values values_of(const StoredValues& values);
StoredValues stored_values(const Values& values);

// Logon ids as texts in account order, with the numbers of those missing.
struct Ids {
    QStringList texts;
    QList<qint64> missing;
};
Ids ids_of(const QList<StoredText>& ids);
QList<StoredText> stored_ids(const Ids& ids);

// The sentence of a failure with a number, as the service's error gives it
// ("... (error number 1002)"), and back: the sentence and its number, 0 for
// a sentence without one.
QString with_error_number(const QString& sentence, int number);
std::pair<QString, int> error_number_of(const QString& message);

// A table of accounts as bytes (the service hands them over in a file);
// nothing when they are not such a table.
QByteArray table_bytes(const AccountTable& table);
std::optional<AccountTable> table_of(const QByteArray& bytes);

// The Live interface's listings (aa{sv}): the rows as one value of a
// message, and back from a reply's value (none from anything else).
QVariant rows_value(const QList<QVariantMap>& rows);
QList<QVariantMap> rows_of(const QVariant& value);

// A request for more time as a row of Live.Requests, and back.
QVariantMap request_row(const TimeRequest& request);
TimeRequest request_of(const QVariantMap& row);

} // namespace zc::wire
