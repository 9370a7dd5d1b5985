#!/usr/bin/env bash
# Every Zel_ function named in the first column of an Interfaces table of the
# specification must be exported by the shared library.  The specification
# sits beside the checkout (../shared/spec.md); without it the check is
# skipped.
set -euo pipefail
lib=$1
spec=${2:-}
if [ -z "$spec" ] || [ ! -r "$spec" ]; then
  echo "spec exports: specification not found (${spec:-none given}); skipped"
  exit 77
fi
named=$(awk '
  /^\*\*Interfaces\*\*/ { inside = 1; next }
  /^\*\*[A-Z]/ || /^# / { inside = 0 }
  inside && /^\|/ {
    n = split($0, col, "|")
    first = col[2]
    while (match(first, /`Zel_[A-Za-z0-9_]+/)) {
      print substr(first, RSTART + 1, RLENGTH - 1)
      first = substr(first, RSTART + RLENGTH)
    }
  }' "$spec" | sort -u)
exported=$(nm -D --defined-only "$lib" | awk '{print $3}' | grep '^Zel_' | sort -u)
missing=$(comm -23 <(printf '%s\n' $named) <(printf '%s\n' $exported))
count=$(printf '%s\n' $named | grep -c . || true)
have=$(printf '%s\n' $exported | grep -c . || true)
if [ -n "$missing" ]; then
  echo "spec exports: $count Zel_ functions named, $(printf '%s\n' $missing | wc -l) not exported:"
  printf '  %s\n' $missing
  exit 1
fi
echo "spec exports: all $count Zel_ functions named are exported ($have Zel_ functions exported)"
