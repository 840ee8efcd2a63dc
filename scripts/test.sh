#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: first the normal
# build in build/ (or $ZC_BUILD_DIR); then the same tests built with
# AddressSanitizer and UndefinedBehaviorSanitizer in build-asan/ (or
# $ZC_ASAN_BUILD_DIR), where any report fails the test that caused it; then
# each fuzz target for a bounded time (scripts/fuzz.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh
ctest --test-dir "${ZC_BUILD_DIR:-build}" --output-on-failure -j"$(nproc)"

asan=${ZC_ASAN_BUILD_DIR:-build-asan}
ZC_BUILD_DIR=$asan ./scripts/build.sh -DZC_SANITIZE=ON -DZC_BUILD_BENCHMARKS=OFF
# The first undefined behaviour ends the program, as the build is told to
# (-fno-sanitize-recover); leaks are reported at exit.
ASAN_OPTIONS=detect_leaks=1:check_initialization_order=1:detect_stack_use_after_return=1 \
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --test-dir "$asan" --output-on-failure -j"$(nproc)"

./scripts/fuzz.sh
