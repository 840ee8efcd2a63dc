// The module zorbel-crypto.so: the functions of crypto.h over OpenSSL.

#include "crypto.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

namespace {

bool pbkdf2_sha256(const char* password, int passwordBytes, const unsigned char* salt,
                   int saltBytes, int iterations, unsigned char* out, int outBytes) {
    return PKCS5_PBKDF2_HMAC(password, passwordBytes, salt, saltBytes, iterations, EVP_sha256(),
                             outBytes, out) == 1;
}

bool random_bytes(unsigned char* buffer, int bytes) {
    return RAND_bytes(buffer, bytes) == 1;
}

constexpr zc::CryptoFunctions kFunctions{pbkdf2_sha256, random_bytes};

} // namespace

extern "C" __attribute__((visibility("default"))) const zc::CryptoFunctions* zc_crypto_functions() {
    return &kFunctions;
}
