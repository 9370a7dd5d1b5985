#!/usr/bin/env bash
# Builds every configuration once and runs every test:
#   1. g++ build: unit tests, the C API program, export check, demo;
#   2. clang AddressSanitizer + UndefinedBehaviorSanitizer build: the whole
#      suite again, every fuzz corpus replayed, each fuzz target for a
#      bounded time (ZEL_FUZZ_SECONDS, default 20);
#   3. ThreadSanitizer build: the tests labelled "threaded".
# Prints how long each stage took.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
# Timer tests measure real delays; on a loaded machine a test may be
# descheduled past its tolerance, so a failed test gets one more run (a
# test that fails twice fails the build, and every retry is printed).
retry="--repeat until-pass:2"
fuzz_seconds=${ZEL_FUZZ_SECONDS:-20}
t0=$(date +%s)
stage() { echo; echo "=== $1 ($(( $(date +%s) - t0 ))s so far)"; }
timed() { local s=$(date +%s); "$@"; echo "--- took $(( $(date +%s) - s ))s: $*"; }

stage "dependencies"
timed bash scripts/setup-deps.sh

stage "g++ build and tests"
timed cmake -S . -B build-ci -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEL_BUILD_BENCH=ON >/dev/null
timed ninja -C build-ci
timed ctest --test-dir build-ci -j"$jobs" --output-on-failure --timeout 300 $retry
timed ./build-ci/examples/zel_demo >/dev/null

stage "clang ASan+UBSan build, tests and fuzzing"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
timed env CC=clang CXX=clang++ cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DZEL_SANITIZE=address,undefined -DZEL_BUILD_FUZZ=ON >/dev/null
timed ninja -C build-asan
timed ctest --test-dir build-asan -j"$jobs" --output-on-failure --timeout 600 $retry
for f in build-asan/tests/fuzz/fuzz_*; do
  [ -x "$f" ] || continue
  name=$(basename "$f"); short=${name#fuzz_}
  work=$(mktemp -d)
  [ -d tests/fuzz/corpus/$short ] && cp -r tests/fuzz/corpus/$short/. "$work"/
  if ! "$f" -max_total_time="$fuzz_seconds" "$work" >"$work.log" 2>&1; then
    tail -50 "$work.log"
    echo "fuzz $short: FAILED"
    exit 1
  fi
  echo "fuzz $short: $(grep -E '^Done [0-9]+ runs' "$work.log" | tail -1)"
  rm -rf "$work" "$work.log"
done

stage "ThreadSanitizer build and threaded tests"
timed cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEL_SANITIZE=thread -DZEL_BUILD_EXAMPLES=OFF >/dev/null
timed ninja -C build-tsan threaded_tests
if ctest --test-dir build-tsan -N -L threaded | grep -q 'Total Tests: [1-9]'; then
  TSAN_OPTIONS=halt_on_error=1 timed ctest --test-dir build-tsan -j"$jobs" -L threaded --output-on-failure --timeout 600 $retry
else
  echo "no threaded tests yet"
fi

stage "done"
