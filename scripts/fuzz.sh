#!/usr/bin/env bash
# Builds the fuzz targets with clang into build-fuzz (or $ZC_FUZZ_BUILD_DIR)
# and runs each one for a bounded time on its seed corpus under
# fuzz/corpus/<target>. Inputs the runs discover are kept in
# build-fuzz/corpus/<target>; an input that crashed, tripped a sanitizer or
# ran out of time is kept in build-fuzz/findings/<target>, and the script
# fails.
#
#   ZC_FUZZ_SECONDS   run time of each target (60)
#   fuzz.sh [target...]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${ZC_FUZZ_BUILD_DIR:-build-fuzz}
seconds=${ZC_FUZZ_SECONDS:-60}
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(fuzz_password fuzz_read_number fuzz_dump_line fuzz_store_vals)
fi

mkdir -p "$build/logs"
if ! { cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
         -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
         -DZC_FUZZ=ON -DZC_BUILD_TESTS=OFF -DZC_BUILD_BENCHMARKS=OFF &&
       cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"; } >"$build/logs/build.log" 2>&1; then
  tail -n 40 "$build/logs/build.log" >&2
  echo "fuzz: the build failed, see $build/logs/build.log" >&2
  exit 1
fi

# AddressSanitizer intercepts dlopen, which then never looks in the run
# path: the modules (the password records' cryptography) are named here.
export LD_LIBRARY_PATH="$(cd "$build" && pwd)/modules${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
failed=0
for t in "${targets[@]}"; do
  work="$build/corpus/$t"
  findings="$build/findings/$t"
  log="$build/logs/$t.log"
  mkdir -p "$work" "$findings"
  # -timeout: one input that takes this long counts as a hang.
  if "$build/fuzz/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
       -print_final_stats=1 -artifact_prefix="$findings/" "$work" "fuzz/corpus/$t" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "$t: ${runs:-?} inputs in ${seconds} s, no findings"
  else
    echo "$t: FAILED, see $log and $findings" >&2
    tail -n 40 "$log" >&2
    failed=1
  fi
done
exit $failed
