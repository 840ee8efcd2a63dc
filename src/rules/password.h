#pragma once

#include <QString>

namespace zc {

// A password record is "count$salt$digest": the PBKDF2-HMAC-SHA-256
// iteration count in decimal, a 16-byte random salt and the 32-byte digest,
// both in base64 without padding. The digest is taken over the UTF-8 bytes of
// the upper-cased password, so passwords compare without regard to case.
inline constexpr int kPasswordIterations = 600000;
inline constexpr int kSaltBytes = 16;
inline constexpr int kDigestBytes = 32;

// A new record of the password with a fresh salt. Empty only when the system
// cannot supply random bytes or the cryptography cannot be loaded
// (password_failure()); such a record verifies no password.
QString hash_password(const QString& password, int iterations = kPasswordIterations);

// Whether the typed password is the one the record was made from. Anything
// that is not a well-formed record verifies nothing, and nothing verifies
// while the cryptography cannot be loaded.
bool verify_password(const QString& typed, const QString& record);

// Why no password can be checked or made: the module that holds the
// cryptography (modules/crypto.h) cannot be loaded. Empty when it can.
QString password_failure();

} // namespace zc
