#!/usr/bin/env bash
# The end-to-end example in its three runs: record a scripted session while
# collecting the reference, play it back unchanged (every record matches,
# exit status 0), and play it back with a planted change (the log names the
# differing record and the exit status is a failure).
set -uo pipefail
prog=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work TAV9_USER_HOME=$work
mkdir -p "$work/nx_admin/tmp" "$work/nx_admin/bk"
tree=$work/tree
mkdir -p "$tree/tmp_output" "$tree/ref" "$tree/initial_input" "$tree/log"
fail=0
check() { # description, condition...
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; fail=1; fi
}
run() { # action, mode
  "$prog" "$1" -no_env_db -test_mode "$2" -test_dir "$tree" >"$work/out" 2>"$work/err"
}
log_of() { cat "$tree"/log/session_log_* 2>/dev/null; }

run record collect; status=$?
check "record run exits 0" test $status -eq 0
check "script holds the first action" grep -q $'^1:user:add 2 \r$' "$tree/ref/session.scr"
check "reference holds the state after action 2" \
  grep -q -z $'===BEGIN=== 2\r\naction: add 5\r\ntotal: 7\r\n====END==== 2\r\n' "$tree/ref/session.ref"
check "reference holds the file check" grep -q $'^file does exist: '"$tree"$'/tmp_output/saved.txt\r$' "$tree/ref/session.ref"
check "reference ends with the exit record" \
  grep -q -z $'===BEGIN=== 5\r\nProgram exiting with status 0\r\n====END==== 5\r\n$' "$tree/ref/session.ref"

rm -f "$tree/tmp_output/saved.txt"
run play compare; status=$?
check "unchanged playback exits 0" test $status -eq 0
check "unchanged playback matches every record" \
  grep -q $'^Test run successfully matched 6 records, failed on 0 records.\r$' <(log_of)
check "unchanged playback logs no error" bash -c "! grep -q ERROR '$tree'/log/session_log_*"

rm -f "$tree"/log/* "$tree/tmp_output/saved.txt"
run play-changed compare; status=$?
check "changed playback exits with a failure status" test $status -ne 0
check "the log names the differing record and line" \
  grep -q $'^ERROR: record 2: line 2 of record failed. (Reference file line number: 7)\r$' <(log_of)
check "the log shows the reference line" grep -q $'^   ref: total: 7\r$' <(log_of)
check "the log shows the test line" grep -q $'^  test: total: 8\r$' <(log_of)
check "the summary counts the failure" \
  grep -q $'^Test run successfully matched 1 record, failed on 1 record.\r$' <(log_of)
check "the program says it stopped" grep -q 'WARNING: script playback and program terminated:' "$work/out"
if [ $fail -ne 0 ]; then
  echo "--- stdout"; cat "$work/out"; echo "--- stderr"; cat "$work/err"; echo "--- log"; log_of
fi
exit $fail
