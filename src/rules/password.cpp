#include "password.h"

#include <QByteArray>
#include <QList>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdio>

namespace zc {

namespace {

constexpr int kMaxCountDigits = 7;
constexpr int kMaxRecordLength = 99;

// Records older builds may carry a different count; the fuzzing build caps it
// so that a hostile record cannot stall a run.
#ifdef ZC_FUZZ_MAX_ITERATIONS
constexpr long kIterationCap = ZC_FUZZ_MAX_ITERATIONS;
#else
constexpr long kIterationCap = 9999999;
#endif

bool derive(const QString& password, const QByteArray& salt, int iterations, unsigned char* out) {
    const QByteArray bytes = password.toUpper().toUtf8();
    return PKCS5_PBKDF2_HMAC(bytes.constData(), int(bytes.size()),
                             reinterpret_cast<const unsigned char*>(salt.constData()),
                             int(salt.size()), iterations, EVP_sha256(), kDigestBytes, out) == 1;
}

QByteArray encode(const QByteArray& bytes) {
    return bytes.toBase64(QByteArray::Base64Encoding | QByteArray::OmitTrailingEquals);
}

bool decode(const QByteArray& text, qsizetype expected, QByteArray* out) {
    for (char c : text) {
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

QString hash_password(const QString& password, int iterations) {
    QByteArray salt(kSaltBytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), kSaltBytes) != 1) {
        std::fputs("tarnvex: the system's random source failed; no password record made\n", stderr);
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
    if (iterations <= 0 || iterations > kIterationCap)
        return false;
    QByteArray salt;
    QByteArray stored;
    if (!decode(fields[1], kSaltBytes, &salt) || !decode(fields[2], kDigestBytes, &stored))
        return false;
    unsigned char derived[kDigestBytes];
    if (!derive(typed, salt, int(iterations), derived))
        return false;
    const bool same = CRYPTO_memcmp(derived, stored.constData(), kDigestBytes) == 0;
    OPENSSL_cleanse(derived, sizeof derived);
    return same;
}

} // namespace zc
