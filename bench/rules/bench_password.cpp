// The cost of making and checking a password record at the stored iteration
// count, beside a bare PBKDF2 call with the same inputs: the record handling
// around the derivation must cost next to nothing. Each call takes a fifth
// of a second or more, so machine noise is large: run with
//   --benchmark_enable_random_interleaving=true
// so that the repetitions of the three alternate, and compare the medians.

#include "rules/password.h"

#include <QByteArray>
#include <QString>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

using namespace Qt::StringLiterals;

namespace {

const QString kTyped = u"correct horse"_s;

void BM_bare_pbkdf2(benchmark::State& state) {
    const QByteArray password = kTyped.toUpper().toUtf8();
    const unsigned char salt[zc::kSaltBytes] = {1, 2,  3,  4,  5,  6,  7,  8,
                                                9, 10, 11, 12, 13, 14, 15, 16};
    unsigned char out[zc::kDigestBytes];
    for (auto _ : state) {
        PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()), salt, sizeof salt,
                          zc::kPasswordIterations, EVP_sha256(), sizeof out, out);
        benchmark::DoNotOptimize(out);
    }
}

void BM_hash_password(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(zc::hash_password(kTyped));
}

void BM_verify_password(benchmark::State& state) {
    const QString record = zc::hash_password(kTyped);
    for (auto _ : state)
        benchmark::DoNotOptimize(zc::verify_password(kTyped, record));
}

void configure(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(11)->ReportAggregatesOnly(true);
}

BENCHMARK(BM_bare_pbkdf2)->Apply(configure);
BENCHMARK(BM_hash_password)->Apply(configure);
BENCHMARK(BM_verify_password)->Apply(configure);

} // namespace

BENCHMARK_MAIN();
