#!/usr/bin/env bash
# Every function of the library's API list (tests/api_functions.txt) must be
# exported by the shared library, so that no function of the API goes missing
# from a build without a test failing.
set -euo pipefail
lib=$1
list=$2
listed=$(grep -v '^#' "$list" | grep . | sort -u)
exported=$(nm -D --defined-only "$lib" | awk '{print $3}' | grep '^Zel_' | sort -u)
missing=$(comm -23 <(printf '%s\n' $listed) <(printf '%s\n' $exported))
count=$(printf '%s\n' $listed | grep -c . || true)
have=$(printf '%s\n' $exported | grep -c . || true)
if [ -n "$missing" ]; then
  echo "api list: $count functions listed, $(printf '%s\n' $missing | wc -l) not exported:"
  printf '  %s\n' $missing
  exit 1
fi
echo "api list: all $count listed functions are exported ($have Zel_ functions exported)"
