#!/usr/bin/env bash
# Shows that clang's thread-safety analysis sees the lock wrapper's
# annotations: guarded.cpp compiles clean, and each planted fault in it
# fails the compile with -Wthread-safety -Werror.
#   check.sh <clang++> <source root>
set -euo pipefail
cxx=$1 root=$2
here=$(dirname "$0")
flags=(-std=c++20 -fsyntax-only -Wthread-safety -Werror -I"$root")
"$cxx" "${flags[@]}" -DZEL_FAULT=0 "$here/guarded.cpp"
status=0
for n in 1 2 3 4 5 6; do
  if out=$("$cxx" "${flags[@]}" -DZEL_FAULT=$n "$here/guarded.cpp" 2>&1); then
    echo "fault $n compiled without a thread-safety error"
    status=1
  elif ! grep -q -- '-Wthread-safety' <<<"$out"; then
    echo "fault $n failed for another reason:"
    echo "$out"
    status=1
  fi
done
exit $status
