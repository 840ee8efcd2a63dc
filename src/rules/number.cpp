/*
 * Reads digits one by one up to the first other character and clamps instead of overflowing.
 */
#include "number.h"

#include <limits>

namespace zc {

qint64 read_number(QStringView text) {
    qsizetype i = 0;
    const bool negative = !text.isEmpty() && text.front() == u'-';
    if (negative)
        ++i;
    constexpr qint64 max = std::numeric_limits<qint64>::max();
    qint64 value = 0;
    bool saturated = false;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            break;
        const int digit = c - u'0';
        // Tested before the multiplication, as signed overflow is undefined. At 922337203685477580
        // a next digit 7 still fits, while 8 saturates.
        if (!saturated && value > (max - digit) / 10)
            saturated = true;
        if (!saturated)
            value = value * 10 + digit;
    }
    if (saturated)
        return negative ? std::numeric_limits<qint64>::min() : max;
    return negative ? -value : value;
}

} // namespace zc
