#pragma once

#include <QDate>
#include <QString>

#include <optional>
#include <utility>

namespace zc {

// The period after which an account must be reset by an administrator. The
// stored code ("used") is the period's position in this list.
enum class ResetPeriod { Daily = 0, Weekly = 1, Monthly = 2, Never = 3 };

// The name shown for a stored period code: "0" "Daily" .. "3" "Never"; any
// other text is returned as it is.
QString period_name(const QString& code);

// Dates in "lastres" are written and read in this one form.
inline constexpr const char* kDateFormat = "yyyy-MM-dd";
QString date_text(QDate date);
QDate parse_date(const QString& text);

// Whether an account last reset on `last` is still within the period named
// `period` ("Daily", "Weekly" or "Monthly") today. Any other name never runs
// out, and neither does a reset date in the future.
bool period_test(const QString& period, QDate last, QDate today);

// For the user list and popup menu: the period by name and the cleaned
// "lastres". A missing date (the field's spaces) is within the period.
bool check_account(const QString& whatlimit, const QString& reset, QDate today);

// For the logon and the editor: the cleaned "used" code and "lastres".
bool check_period(const QString& used, const QString& lastres, QDate today);

struct HoursMinutes {
    qint64 hours = 0;
    qint64 minutes = 0;
    bool operator==(const HoursMinutes&) const = default;
};

// Whether a stored "timeleft" marks the time as used up until the next
// reset. "-1" is the mark the program stores; any count below zero, which
// another program may leave, means the same.
bool time_used_up(const QString& timeleft);

// The time left after an administrator gives an account `minutes` more
// (fewer, when negative): a used-up account starts from none, and a result
// of 0 or less is the used-up mark -1, never "0", which means unlimited.
// Nothing for an account with unlimited time ("0", or never stored), which
// a grant cannot change.
std::optional<qint64> time_after_grant(const QString& timeleft, qint64 minutes);

// Whole hours are taken away while 60 or more minutes remain; a total below
// 60 (the used-up mark -1 included) stays as minutes.
HoursMinutes split_minutes(qint64 total);
// hours × 60 + minutes, as decimal text.
QString join_minutes(qint64 hours, qint64 minutes);

} // namespace zc
