// Password records as the store hands them over, from any program: every
// byte string, read as Latin-1, is tested against a typed password, and a
// record made here must verify the password it was made from.
//
// Input: the typed password in UTF-8 up to the first line feed; the rest is
// the record.

#include "fuzz_check.h"
#include "rules/password.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>

namespace {

bool in_alphabet(QStringView text) {
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') ||
              u == '+' || u == '/'))
            return false;
    }
    return true;
}

// The record's form, written out plainly: count$salt$digest with a count of
// one to seven digits that is not zero, and the salt and digest in unpadded
// base64 of 16 and 32 bytes.
bool well_formed(const QString& record) {
    const QStringList fields = record.split(u'$');
    if (record.size() > 99 || fields.size() != 3)
        return false;
    const QString& count = fields[0];
    if (count.isEmpty() || count.size() > 7)
        return false;
    bool nonZero = false;
    for (const QChar c : count) {
        if (c < u'0' || c > u'9')
            return false;
        nonZero = nonZero || c != u'0';
    }
    return nonZero && fields[1].size() == 22 && in_alphabet(fields[1]) && fields[2].size() == 43 &&
           in_alphabet(fields[2]);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype split = input.indexOf('\n');
    const QString typed = QString::fromUtf8(split < 0 ? input : input.first(split));
    const QString record = split < 0 ? QString() : QString::fromLatin1(input.sliced(split + 1));

    if (zc::verify_password(typed, record))
        FUZZ_CHECK(well_formed(record));

    const QString made = zc::hash_password(typed, 1 + int(size % 4));
    FUZZ_CHECK(well_formed(made));
    FUZZ_CHECK(zc::verify_password(typed, made));
    // Typed in capitals, it is the same password.
    FUZZ_CHECK(zc::verify_password(typed.toUpper(), made));
    FUZZ_CHECK(!zc::verify_password(typed + u'x', made));
    return 0;
}
