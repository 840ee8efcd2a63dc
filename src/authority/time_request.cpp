#include "time_request.h"

#include "seat_message.h"

using namespace Qt::StringLiterals;

namespace zc {

namespace {
QString minutes_text(qint64 minutes) {
    return minutes == 1 ? u"1 minute"_s : u"%1 minutes"_s.arg(minutes);
}
} // namespace

QString time_request_refusal(qint64 minutes, const QString& reason) {
    if (minutes < 1 || minutes > kMaxRequestMinutes)
        return u"Ask for 1 to %1 minutes."_s.arg(kMaxRequestMinutes);
    if (reason.size() > kMaxReasonLength)
        return u"The reason has %1 characters; it may have at most %2."_s.arg(reason.size())
            .arg(kMaxReasonLength);
    if (first_unshowable(reason, false) >= 0)
        return u"The reason must be one line of plain text."_s;
    return {};
}

QString time_answer_text(qint64 asked, qint64 given) {
    if (given <= 0)
        return u"An administrator refused your request for %1 more."_s.arg(minutes_text(asked));
    if (given == asked)
        return u"An administrator gave you the %1 more that you asked for."_s.arg(
            minutes_text(given));
    return u"An administrator gave you %1 more; you asked for %2."_s.arg(minutes_text(given),
                                                                         minutes_text(asked));
}

} // namespace zc
