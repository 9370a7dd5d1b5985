#!/usr/bin/env bash
# Every function declared with ZEL_API in the public headers must be exported
# by the shared library.
set -euo pipefail
lib=$1
inc=$2
exported=$(nm -D --defined-only "$lib" | awk '{print $3}' | sort -u)
# The first identifier followed by '(' after ZEL_API is the function name.
declared=$(cat "$inc"/*.h | grep -v '^[[:space:]]*#' | sed 's/ZEL_PRINTF([0-9, ]*)//g' | tr '\n' ' ' | grep -oE 'ZEL_API[^;{(]*\(' | grep -oE '[A-Za-z_][A-Za-z0-9_]*[[:space:]]*\($' | tr -d ' (' | sort -u)
missing=$(comm -23 <(printf '%s\n' $declared) <(printf '%s\n' $exported))
if [ -n "$missing" ]; then
  echo "declared but not exported:"
  printf '  %s\n' $missing
  exit 1
fi
echo "exports: $(printf '%s\n' $declared | wc -l) declared functions all exported"
