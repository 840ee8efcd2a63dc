#include "password.h"

#include <QByteArray>
#include <QList>

#include "logging/logging.h"
#include "modules/crypto.h"

#include <cstring>

namespace zc {

namespace {

// Seven digits are at most 9999999, so the count fits the int that derive() takes.
constexpr int kMaxCountDigits = 7;
// A record that can verify has at most 7 + 1 + 22 + 1 + 43 = 74 characters: count, salt and digest
// with their two separators.
constexpr int kMaxRecordLength = 99;

// Records older builds may carry a different count; the fuzzing build caps it
// so that a hostile record cannot stall a run.
#ifdef ZC_FUZZ_MAX_ITERATIONS
constexpr long kIterationCap = ZC_FUZZ_MAX_ITERATIONS;
#else
constexpr long kIterationCap = 9999999;
#endif

// False, deriving nothing, when the cryptography's module cannot be loaded.
bool derive(const QString& password, const QByteArray& salt, int iterations, unsigned char* out) {
    const CryptoFunctions* crypto = crypto_functions();
    if (!crypto)
        return false;
    // Upper-casing comes before the encoding, so letters outside ASCII are folded as well.
    const QByteArray bytes = password.toUpper().toUtf8();
    return crypto->pbkdf2_sha256(bytes.constData(), int(bytes.size()),
                                 reinterpret_cast<const unsigned char*>(salt.constData()),
                                 int(salt.size()), iterations, out, kDigestBytes);
}

// Compares in a time that does not depend on where the bytes differ.
bool same_bytes(const unsigned char* a, const char* b, int n) {
    // volatile keeps the compiler from ending the loop at the first difference; the result stays 0
    // only when all n pairs are equal.
    volatile unsigned char differ = 0;
    for (int i = 0; i < n; ++i)
        differ = differ | (a[i] ^ static_cast<unsigned char>(b[i]));
    return differ == 0;
}

QByteArray encode(const QByteArray& bytes) {
    return bytes.toBase64(QByteArray::Base64Encoding | QByteArray::OmitTrailingEquals);
}

bool decode(const QByteArray& text, qsizetype expected, QByteArray* out) {
    for (char c : text) {
        // Padding is refused along with foreign characters, since encode() writes none. *out
        // changes only on success.
        const bool alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                              (c >= '0' && c <= '9') || c == '+' || c == '/';
        if (!alphabet)
            return false;
    }
    auto result = QByteArray::fromBase64Encoding(text, QByteArray::Base64Encoding |
                                                           QByteArray::AbortOnBase64DecodingErrors);
    if (!result || result.decoded.size() != expected)
        return false;
    *out = result.decoded;
    return true;
}

} // namespace

QString password_failure() {
    return crypto_failure();
}

QString hash_password(const QString& password, int iterations) {
    const CryptoFunctions* crypto = crypto_functions();
    if (!crypto)
        return {};
    QByteArray salt(kSaltBytes, '\0');
    if (!crypto->random_bytes(reinterpret_cast<unsigned char*>(salt.data()), kSaltBytes)) {
        qCWarning(lcProgram, "the system's random source failed; no password record made");
        return {};
    }
    QByteArray digest(kDigestBytes, '\0');
    if (!derive(password, salt, iterations, reinterpret_cast<unsigned char*>(digest.data())))
        return {};
    return QString::number(iterations) + u'$' + QString::fromLatin1(encode(salt)) + u'$' +
           QString::fromLatin1(encode(digest));
}

bool verify_password(const QString& typed, const QString& record) {
    if (record.size() > kMaxRecordLength)
        return false;
    const QList<QByteArray> fields = record.toLatin1().split('$');
    // split() keeps empty fields, so a record with a missing part can still count three; the
    // length checks below refuse it.
    if (fields.size() != 3)
        return false;
    const QByteArray& count = fields[0];
    if (count.isEmpty() || count.size() > kMaxCountDigits)
        return false;
    long iterations = 0;
    for (char c : count) {
        if (c < '0' || c > '9')
            return false;
        iterations = iterations * 10 + (c - '0');
    }
    // A count of zeros passes the digit test but is refused here, as PBKDF2 needs at least one
    // iteration.
    if (iterations <= 0 || iterations > kIterationCap)
        return false;
    QByteArray salt;
    QByteArray stored;
    if (!decode(fields[1], kSaltBytes, &salt) || !decode(fields[2], kDigestBytes, &stored))
        return false;
    unsigned char derived[kDigestBytes];
    if (!derive(typed, salt, int(iterations), derived))
        return false;
    const bool same = same_bytes(derived, stored.constData(), kDigestBytes);
    // A plain memset of a buffer that is not read again may be optimized away; this call is not.
    explicit_bzero(derived, sizeof derived);
    return same;
}

} // namespace zc
