#include "periods.h"

#include "number.h"

#include <limits>

using namespace Qt::StringLiterals;

namespace zc {

namespace {
// The position links a name to its code and to ResetPeriod, and the checks below use fixed
// positions, so the order must stay.
const QString kNames[] = {u"Daily"_s, u"Weekly"_s, u"Monthly"_s, u"Never"_s};
const QString kCodes[] = {u"0"_s, u"1"_s, u"2"_s, u"3"_s};
} // namespace

QString period_name(const QString& code) {
    for (int i = 0; i < 4; ++i)
        if (code == kCodes[i])
            return kNames[i];
    return code;
}

QString date_text(QDate date) {
    return date.toString(QLatin1StringView(kDateFormat));
}

QDate parse_date(const QString& text) {
    return QDate::fromString(text, QLatin1StringView(kDateFormat));
}

bool period_test(const QString& period, QDate last, QDate today) {
    if (!last.isValid()) {
        // A date that cannot be read is treated like a missing one: within.
        return true;
    }
    if (period == kNames[0] || period == kNames[1]) {
        // Negative for a past reset: yesterday gives -1, which ends Daily, while Weekly lasts
        // through -6 and ends at -7.
        const qint64 d = today.daysTo(last);
        return !(d <= (period == kNames[0] ? -1 : -7));
    }
    if (period == kNames[2]) {
        // Counts calendar months, not days: a reset on 31 January has run out on 1 February, with
        // a difference of -1. The year times 12 makes December to January one month as well.
        const qint64 m =
            (12LL * last.year() + last.month()) - (12LL * today.year() + today.month());
        return !(m <= -1);
    }
    return true;
}

bool check_account(const QString& whatlimit, const QString& reset, QDate today) {
    if (reset.size() == 100)
        return true;
    if (whatlimit == kNames[0] || whatlimit == kNames[1] || whatlimit == kNames[2])
        return period_test(whatlimit, parse_date(reset), today);
    return true;
}

bool check_period(const QString& used, const QString& lastres, QDate today) {
    for (int i = 0; i < 3; ++i)
        if (used == kCodes[i])
            return period_test(kNames[i], parse_date(lastres), today);
    return true;
}

bool time_used_up(const QString& timeleft) {
    return read_number(timeleft) < 0;
}

std::optional<qint64> time_after_grant(const QString& timeleft, qint64 minutes) {
    const qint64 left = read_number(timeleft);
    if (left == 0)
        return std::nullopt;
    const qint64 from = left < 0 ? 0 : left;
    qint64 after = 0;
    // At the ends of the range the count stays there rather than wrap round.
    if (__builtin_add_overflow(from, minutes, &after))
        after = minutes < 0 ? -1 : std::numeric_limits<qint64>::max();
    return after <= 0 ? -1 : after;
}

HoursMinutes split_minutes(qint64 total) {
    // Without this branch -61 would become -1 hours and -1 minutes. A total of 135 gives 2 and 15.
    if (total < 60)
        return {0, total};
    return {total / 60, total % 60};
}

QString join_minutes(qint64 hours, qint64 minutes) {
    return QString::number(hours * 60 + minutes);
}

} // namespace zc
