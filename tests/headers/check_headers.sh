#!/usr/bin/env bash
# Compiles every public header on its own, and zel.h, as strict ISO C11 and
# as strict C++17 and C++20 (no compiler extensions), with -Wall -Wextra
# -pedantic -Werror; and checks that zel.h includes every header.  A header
# that needs a POSIX or GNU declaration, or that is not self-contained,
# fails here.
#   check_headers.sh <c compiler> <c++ compiler> <include dir>...
set -uo pipefail
cc=$1
cxx=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
flags=(-Wall -Wextra -pedantic -Werror -fsyntax-only)
headers=()
for d in "$@"; do
  flags+=(-I"$d")
  headers+=("$d"/*.h)
done
fail=0
n=0
for h in "${headers[@]}"; do
  name=$(basename "$h")
  # Included twice: the include guard must hold.
  printf '#include "%s"\n#include "%s"\nint zel_header_check;\n' "$name" "$name" >"$work/t.c"
  cp "$work/t.c" "$work/t.cpp"
  for std in "c:-std=c11" "c++:-std=c++17" "c++:-std=c++20"; do
    lang=${std%%:*}; opt=${std#*:}
    if [ "$lang" = c ]; then src="$work/t.c"; comp=$cc; else src="$work/t.cpp"; comp=$cxx; fi
    n=$((n + 1))
    if ! out=$("$comp" "$opt" "${flags[@]}" "$src" 2>&1); then
      echo "FAIL $name ($comp $opt):"
      printf '%s\n' "$out" | head -20
      fail=1
    fi
  done
  if [ "$name" != zel.h ] && ! grep -q "^#include \"$name\"" "$1/zel.h"; then
    echo "FAIL $name: not included by zel.h"
    fail=1
  fi
done
[ $fail -eq 0 ] || exit 1
echo "headers: ${#headers[@]} headers, $n compilations clean as C11, C++17 and C++20 ($cc, $cxx; -pedantic, no extensions)"
