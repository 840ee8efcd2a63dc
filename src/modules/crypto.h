#pragma once

// The password records' cryptography (PBKDF2-HMAC-SHA-256 and the system's
// random bytes) comes from OpenSSL's libcrypto, which lives in a module of
// its own (zorbel-crypto.so): libcrypto costs some 1.4 MiB of resident
// memory and most of a millisecond at start-up, and only a logon or a new
// password needs it. The module is loaded at the first call; one that
// cannot be loaded checks and makes no password, and says so once on
// stderr.

#include <QString>

namespace zc {

inline constexpr char kCryptoModule[] = "zorbel-crypto.so";
// The module's C function that gives its table of functions.
inline constexpr char kCryptoFunctions[] = "zc_crypto_functions";

struct CryptoFunctions {
    // PBKDF2-HMAC-SHA-256 of the password bytes; true when out holds outBytes.
    bool (*pbkdf2_sha256)(const char* password, int passwordBytes, const unsigned char* salt,
                          int saltBytes, int iterations, unsigned char* out, int outBytes);
    // Cryptographically strong random bytes; true when buffer holds them.
    bool (*random_bytes)(unsigned char* buffer, int bytes);
};
using CryptoFunctionsGet = const CryptoFunctions* (*)();

// The module's functions, loaded at the first call; nullptr when the module
// cannot be loaded.
const CryptoFunctions* crypto_functions();

// Why no password can be checked or made (the module cannot be loaded); empty
// when it can. Loaded at the first call too, as crypto_functions() is.
QString crypto_failure();

} // namespace zc
