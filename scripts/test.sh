#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: first the normal
# build in build/ (or $ZC_BUILD_DIR); then the same tests built with
# AddressSanitizer and UndefinedBehaviorSanitizer in build-asan/ (or
# $ZC_ASAN_BUILD_DIR), where any report fails the test that caused it; then
# each fuzz target for a bounded time (scripts/fuzz.sh).
#
# Every stage runs even when an earlier one failed (only the tests of a build
# that failed are left out). The run ends with a table of the stages: passed,
# failed or skipped, each test that failed or was skipped with what it said,
# and each fuzz target. The exit status is 1 when any stage failed.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
build=${ZC_BUILD_DIR:-build}
asan=${ZC_ASAN_BUILD_DIR:-build-asan}
logs=$(mktemp -d "${TMPDIR:-/tmp}/zc-test.XXXXXX")
trap 'rm -rf "$logs"' EXIT

# The table's rows, in the order they ran: name, result, time and detail,
# apart by a character no output has (a tab would let read merge empty fields).
sep=$'\x1f'
rows=()
failed=()
row() { rows+=("$1$sep$2$sep${4:-}$sep$3"); } # NAME RESULT DETAIL [TIME]

# stage NAME LOG COMMAND...: runs COMMAND with its output shown and kept in
# LOG; records NAME as passed, or failed with the exit status.
stage() {
  local name=$1 log=$2
  shift 2
  local start=$SECONDS took status
  echo "==> $name"
  "$@" 2>&1 | tee "$log"
  status=${PIPESTATUS[0]}
  took="$((SECONDS - start)) s"
  if [ "$status" -eq 0 ]; then
    row "$name" passed "" "$took"
  else
    row "$name" failed "exit status $status" "$took"
    failed+=("$name")
  fi
  return "$status"
}

# What each test said about a skip, from ctest's log of the last run: the
# test's name, how many skip lines it printed (QtTest's "SKIP   :", a
# script's "SKIPPED: ..." or "...; skipped") and the first of them.
skips_of_run() {
  awk '
    match($0, /^"[^"]+" start time: /) { name = substr($0, 2, index(substr($0, 2), "\"") - 1); next }
    /^<end of output>$/ { name = ""; next }
    name != "" && (/^SKIP +: / || /SKIPPED: / || /[ (]skipped\)?$/) {
      if (!(name in first)) { first[name] = $0; order[++n] = name }
      count[name]++
    }
    END { for (i = 1; i <= n; i++) print order[i] "\t" count[order[i]] "\t" first[order[i]] }
  ' "$1/Testing/Temporary/LastTest.log" 2>/dev/null |
    sed -E 's/\t[^\t]*SKIPPED: */\t/; s/\tSKIP +: /\t/'
}

# The first line a failed test printed about its failure.
failure_of() {
  awk -v start="\"$2\" start time: " '
    index($0, start) == 1 { inside = 1; next }
    inside && /^<end of output>$/ { exit }
    inside && (/^FAIL! +: / || /FAILED/ || /ERROR: [A-Za-z]+Sanitizer/ || /runtime error:/) { print; exit }
  ' "$1/Testing/Temporary/LastTest.log" 2>/dev/null | cut -c1-160
}

# run_tests NAME BUILD_DIR [ENV=VALUE...]: ctest on BUILD_DIR, then a row for
# each test that failed or was skipped, and for each that passed with cases
# skipped.
run_tests() {
  local name=$1 dir=$2 log="$logs/$1.log"
  shift 2
  stage "$name" "$log" env "$@" ctest --test-dir "$dir" --output-on-failure --no-tests=error \
    -j"$(nproc)"
  # ctest's own closing line: "100% tests passed, 0 tests failed out of N".
  local summary
  summary=$(grep -E '^[0-9]+% tests passed' "$log" | tail -n 1)
  [ -n "$summary" ] && rows[-1]="${rows[-1]%"$sep"*}$sep$summary"
  # ctest's lists at the end: "  64 - name (Failed)", "  55 - name (Skipped)".
  local failures skipped said
  failures=$(sed -n '/^The following tests FAILED:/,/^[^[:space:]]/s/^[[:space:]]*[0-9]* - //p' "$log")
  skipped=$(sed -n '/^The following tests did not run:/,/^$/s/^[[:space:]]*[0-9]* - //p' "$log")
  said=$(skips_of_run "$dir")
  local test state count first
  while read -r test state; do
    [ -n "$test" ] || continue
    first=$(failure_of "$dir" "$test")
    row "  $test" failed "$state${first:+ $first}"
  done <<<"$failures"
  while read -r test state; do
    [ -n "$test" ] || continue
    first=$(awk -F'\t' -v t="$test" '$1 == t { print $3 }' <<<"$said")
    row "  $test" skipped "${first:-$state}"
  done <<<"$skipped"
  # Tests that passed with some of their cases skipped.
  while IFS=$'\t' read -r test count first; do
    [ -n "$test" ] || continue
    grep -q "^$test (" <<<"$failures"$'\n'"$skipped" || row "  $test" "passed, $count skipped" "$first"
  done <<<"$said"
}

# run_build NAME BUILD_DIR [cmake options...]
run_build() {
  local name=$1 dir=$2
  shift 2
  ZC_BUILD_DIR=$dir stage "$name" "$logs/$name.log" ./scripts/build.sh "$@"
}

stage "packages" "$logs/packages.log" ./scripts/install-deps.sh

if run_build "build ($build)" "$build"; then
  run_tests "tests ($build)" "$build"
else
  row "tests ($build)" skipped "the build failed"
fi

# The first undefined behaviour ends the program, as the build is told to
# (-fno-sanitize-recover); leaks are reported at exit.
if run_build "sanitizer build ($asan)" "$asan" -DZC_SANITIZE=ON -DZC_BUILD_BENCHMARKS=OFF; then
  run_tests "sanitizer tests ($asan)" "$asan" \
    ASAN_OPTIONS=detect_leaks=1:check_initialization_order=1:detect_stack_use_after_return=1 \
    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
else
  row "sanitizer tests ($asan)" skipped "the sanitizer build failed"
fi

# One row for each target's own line: "fuzz_x: N inputs in S s, no findings"
# or "fuzz_x: FAILED, see ...".
stage "fuzzers" "$logs/fuzz.log" ./scripts/fuzz.sh
while IFS= read -r line; do
  target=${line%%: *}
  said=${line#*: }
  case "$said" in
  FAILED*) row "  $target" failed "${said#FAILED, }" ;;
  *) row "  $target" passed "$said" ;;
  esac
done < <(grep -E '^fuzz_[a-z_]+: ' "$logs/fuzz.log")

echo
width=5
for r in "${rows[@]}"; do
  n=${r%%"$sep"*}
  [ ${#n} -gt "$width" ] && width=${#n}
done
printf "%-${width}s  %-18s  %6s  %s\n" Stage Result Time Detail
for r in "${rows[@]}"; do
  IFS=$sep read -r n result took detail <<<"$r"
  printf "%-${width}s  %-18s  %6s  %s\n" "$n" "$result" "$took" "$detail"
done
echo "Total: $SECONDS s"
echo
if [ ${#failed[@]} -eq 0 ]; then
  echo "Every stage passed."
  exit 0
fi
printf 'Failed: %s\n' "${failed[@]}"
exit 1
