#pragma once

#include <QDateTime>
#include <QString>

namespace zc {

// The date pattern of log lines for the global "item": "1" "d mmmm",
// "2" "d-m-yy", "3" "m-d-yy", "4" "dddd, mmmm d yyyy"; empty for any other text.
QString stamp_format_for_item(const QString& item);

// The time of day in the system's form, with seconds and without time zone.
QString time_text(QTime time);

// The date written in one of the patterns above (day and month names of the
// system's language), a space and the time of day. Empty for no pattern.
QString stamp_text(const QString& pattern, const QDateTime& when);

} // namespace zc
