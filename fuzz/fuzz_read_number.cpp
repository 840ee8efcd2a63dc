// The one number-reading helper against a plain reference: the leading
// decimal digits with an optional minus sign, stopping at the ends of the
// 64-bit range. Input: the text in UTF-8, so that digits of other scripts
// and full-width digits come along too.

#include "fuzz_check.h"
#include "rules/number.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

namespace {

qint64 reference(QStringView text) {
    qsizetype i = 0;
    const bool negative = text.startsWith(u'-');
    if (negative)
        ++i;
    std::string digits;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
        if (!digits.empty() || text[i] != u'0')
            digits.push_back(char(text[i].unicode()));
    if (digits.empty())
        return 0;
    // The magnitude against 2^63 - 1, written out: longer, or as long and
    // greater as text, is beyond it.
    const std::string max = "9223372036854775807";
    const bool beyond = digits.size() > max.size() || (digits.size() == max.size() && digits > max);
    if (beyond)
        return negative ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
    const qint64 magnitude = std::stoll(digits);
    return negative ? -magnitude : magnitude;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    FUZZ_CHECK(zc::read_number(text) == reference(text));
    return 0;
}
