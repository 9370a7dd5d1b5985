#!/usr/bin/env bash
# Builds every configuration once and runs every test:
#   1. g++ build: unit tests, examples and tools run with their output
#      checked, the C API program, the strict header check, the export
#      check, the install check (outside clients, shared and static), demo;
#   2. clang AddressSanitizer + UndefinedBehaviorSanitizer build, which is
#      also the lock check (clang builds compile with -Wthread-safety, here
#      with -Werror, and run the ctest thread_safety): the whole suite
#      again, every fuzz corpus replayed, each fuzz target for a bounded
#      time (ZEL_FUZZ_SECONDS, default 20), ZEL_FUZZ_PARALLEL targets at a
#      time (default 2);
#   3. ThreadSanitizer build: the tests labelled "threaded".
# Prints how long each step took.  Test output is short: failures in full,
# passes counted (the whole log of each run is kept in <build>/ctest.log).
# ZEL_JOBS sets the parallelism (default: the number of processors).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${ZEL_JOBS:-$(nproc)}
# Tests that measure real delays (timers, sleeps, idle CPU use) may be
# descheduled past their tolerance on a loaded machine: when only such tests
# fail, they get one more run (every retry is printed; failing twice fails
# the build).  Any other failure fails the build at once.
real_time_tests='^(Timer|TimerSleep|Clock)\.|^Msg\.WaitSpinsForTheTime$|^EventThreads\.IdleLoopAndIdleTimerThreadUseNoCpu$'
real_time_tests+='|^Prof\.TimerAndPerfmonMeasureAtLeastTheSleepAndCutLongLabels$|^EventThreads\.NativeInputEndsTheWait$'
real_time_tests+='|^EventThreads\.SemaphoreSetOnAnotherThreadEndsTheWaitWithOrWithoutALimit$'
real_time_tests+='|^Ipc\.WaitsTimeOutWhenIdleAndEachWakeReleasesOneWait$'
fuzz_seconds=${ZEL_FUZZ_SECONDS:-20}
fuzz_parallel=${ZEL_FUZZ_PARALLEL:-2}
t0=$(date +%s)
stage() { echo; echo "=== $1 ($(( $(date +%s) - t0 ))s so far)"; }
timed() { local s=$(date +%s); "$@"; echo "--- took $(( $(date +%s) - s ))s: $*"; }

# Prints a ctest log short: failed tests with their output, a count of the
# passes, and ctest's closing summary alone on its line.
summarize() {
  awk '
    /^ *Start +[0-9]+:/ { next }
    /Test +#[0-9]+: .* Passed/ { passed++; next }
    /^Internal ctest changing/ || /^Test project/ { next }
    /^[0-9]+% tests passed/ { summary = $0; next }
    /^Total Test time/ { total = $0; labels = 0; next }
    /^Label Time Summary/ { labels = 1; next }
    labels { next }
    NF { print }
    END {
      printf "passed: %d tests. %s\n", passed, total
      # the closing summary of ctest, alone on its line, as CI readers expect it
      if (summary != "") print summary
    }
  ' "$1"
}

# Runs ctest on a build folder and prints its log short (the whole log is
# kept in <build>/ctest.log, a retry's in <build>/ctest-retry.log).
tests() {
  local dir=$1; shift
  local log=$dir/ctest.log status=0
  local failed=$dir/Testing/Temporary/LastTestsFailed.log
  rm -f "$failed"
  # No test reads the terminal: a prompt sees the end of its input at once.
  ctest --test-dir "$dir" -j"$jobs" --output-on-failure "$@" </dev/null >"$log" 2>&1 || status=$?
  summarize "$log"
  if [ "$status" -ne 0 ] && [ -s "$failed" ] && ! cut -d: -f2- "$failed" | grep -Evq "$real_time_tests"; then
    echo "retrying the real-time tests that failed: $(cut -d: -f2- "$failed" | tr '\n' ' ')"
    status=0
    ctest --test-dir "$dir" -j"$jobs" --output-on-failure --rerun-failed "$@" </dev/null \
      >"$dir/ctest-retry.log" 2>&1 || status=$?
    summarize "$dir/ctest-retry.log"
  fi
  return $status
}

# Builds targets of a build folder; prints the last line, or the end of the
# log when the build fails.
build() {
  local dir=$1; shift
  if ! ninja -C "$dir" -j"$jobs" "$@" >"$dir/build.log" 2>&1; then
    tail -60 "$dir/build.log"
    return 1
  fi
  tail -1 "$dir/build.log"
}

n_fuzz=$(ls tests/fuzz/fuzz_*.cpp 2>/dev/null | wc -l)
echo "plan: g++, ASan+UBSan and TSan builds with their tests; fuzzing $n_fuzz targets ${fuzz_seconds}s each," \
  "$fuzz_parallel at a time: about $(( (n_fuzz + fuzz_parallel - 1) / fuzz_parallel * fuzz_seconds ))s of fuzzing"

stage "dependencies"
timed bash scripts/setup-deps.sh

stage "g++ build and tests"
timed cmake -S . -B build-ci -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEL_BUILD_BENCH=ON -DZEL_WERROR=ON >/dev/null
timed build build-ci
timed tests build-ci --timeout 300
timed ./build-ci/examples/zel_demo >/dev/null

stage "clang ASan+UBSan build (and lock annotations checked), tests and fuzzing"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
timed env CC=clang CXX=clang++ cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DZEL_SANITIZE=address,undefined -DZEL_BUILD_FUZZ=ON -DZEL_WERROR=ON >/dev/null
timed build build-asan
timed tests build-asan --timeout 600

fuzzers=()
for f in build-asan/tests/fuzz/fuzz_*; do [ -x "$f" ] && fuzzers+=("$f"); done
rounds=$(( (${#fuzzers[@]} + fuzz_parallel - 1) / fuzz_parallel ))
echo "fuzzing: ${#fuzzers[@]} targets, ${fuzz_seconds}s each, $fuzz_parallel at a time: about $(( rounds * fuzz_seconds ))s"
fuzz_one() { # target: fuzzes it from a copy of its corpus; prints one line
  local f=$1 name short work
  name=$(basename "$f"); short=${name#fuzz_}
  work=$(mktemp -d)
  [ -d "tests/fuzz/corpus/$short" ] && cp -r "tests/fuzz/corpus/$short/." "$work"/
  if ! "$f" -max_total_time="$fuzz_seconds" "$work" >"$work.log" 2>&1; then
    tail -50 "$work.log"
    echo "fuzz $short: FAILED"
    rm -rf "$work"
    return 1
  fi
  echo "fuzz $short: $(grep -E '^Done [0-9]+ runs' "$work.log" | tail -1)"
  rm -rf "$work" "$work.log"
}
fuzz_all() {
  local failed=0 running=0 f
  for f in "${fuzzers[@]}"; do
    if [ "$running" -ge "$fuzz_parallel" ]; then
      wait -n || failed=1
      running=$((running - 1))
    fi
    fuzz_one "$f" &
    running=$((running + 1))
  done
  while [ "$running" -gt 0 ]; do
    wait -n || failed=1
    running=$((running - 1))
  done
  return $failed
}
timed fuzz_all

stage "ThreadSanitizer build and threaded tests"
timed cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEL_SANITIZE=thread \
  -DZEL_BUILD_EXAMPLES=OFF -DZEL_BUILD_TOOLS=OFF >/dev/null
timed build build-tsan threaded_tests
if ctest --test-dir build-tsan -N -L threaded | grep -q 'Total Tests: [1-9]'; then
  TSAN_OPTIONS=halt_on_error=1 timed tests build-tsan -L threaded --timeout 600
else
  echo "no threaded tests yet"
fi

stage "done"
