#!/usr/bin/env bash
# Checks the exports of the shared library against the installed headers:
#   1. every function declared with ZEL_API in a header is exported;
#   2. every symbol the library defines is a Zel/zel name that an installed
#      header declares (nothing internal, no stray C++ template instance).
#   check_exports.sh <libzel.so> <include dir>...
set -euo pipefail
lib=$1
shift
exported=$(nm -D --defined-only "$lib" | awk 'NF >= 3 {print $3}' | sed 's/@.*//' | sort -u)
# Header text without comments (the preprocessor strips them and nothing else).
text=$(for h in $(for d in "$@"; do ls "$d"/*.h; done); do cpp -fpreprocessed -dD -P "$h" 2>/dev/null; done)
# The first identifier followed by '(' after ZEL_API is the function name.
declared=$(printf '%s\n' "$text" | grep -v '^[[:space:]]*#' | sed 's/ZEL_PRINTF([0-9, ]*)//g' | tr '\n' ' ' |
  grep -oE 'ZEL_API[^;{(]*\(' | grep -oE '[A-Za-z_][A-Za-z0-9_]*[[:space:]]*\($' | tr -d ' (' | sort -u)
status=0
missing=$(comm -23 <(printf '%s\n' $declared) <(printf '%s\n' $exported))
if [ -n "$missing" ]; then
  echo "declared but not exported:"
  printf '  %s\n' $missing
  status=1
fi
# Every identifier the headers name outside comments, declarations and
# macros alike: an exported symbol must be one of them.
named=$(printf '%s\n' "$text" | grep -oE '\b[A-Za-z_][A-Za-z0-9_]*\b' | sort -u)
stray=$(comm -23 <(printf '%s\n' $exported) <(printf '%s\n' $named))
if [ -n "$stray" ]; then
  echo "exported but declared in no installed header:"
  printf '  %s\n' $stray
  status=1
fi
foreign=$(printf '%s\n' $exported | grep -vE '^(Zel|zel)' || true)
if [ -n "$foreign" ]; then
  echo "exported symbols outside the Zel/zel names:"
  printf '  %s\n' $foreign
  status=1
fi
[ $status -eq 0 ] || exit 1
echo "exports: $(printf '%s\n' $declared | wc -l) declared functions all exported;" \
  "$(printf '%s\n' $exported | wc -l) exported symbols, all Zel/zel names declared in the headers"
