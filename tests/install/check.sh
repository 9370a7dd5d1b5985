#!/usr/bin/env bash
# Installs a build into a temporary prefix (stripped, as a package would be)
# and builds clients against it from outside the source tree:
#   find_package(Zel): C11 and C++20 clients, shared and static;
#   pkg-config:        the same four, the shared ones with an rpath (no
#                      LD_LIBRARY_PATH), the static ones fully static;
#   add_subdirectory:  a parent project configures without GoogleTest and
#                      keeps its cache.
# Every client runs; the static ones must not need libzel.so.
#   check.sh <build dir>
set -euo pipefail
build=$1
src=$(cd "$(dirname "$0")" && pwd)
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" --strip >/dev/null
lib=$prefix/lib
[ -d "$prefix/lib64" ] && lib=$prefix/lib64
for f in "$lib/libzel.so" "$lib/libzel.a" "$lib/pkgconfig/zel.pc" "$lib/cmake/Zel/ZelConfig.cmake" \
         "$prefix/include/zel/zel.h" "$prefix/include/zel/zel_version.h"; do
  [ -e "$f" ] || { echo "install check: $f not installed"; exit 1; }
done

run() { # program: runs it with a clean loader path and a temporary home
  local home
  home=$(mktemp -d -p "$prefix")
  env -u LD_LIBRARY_PATH HOME="$home" TAV9_USER_HOME="$home" TMPDIR="$home" "$@"
}
static_only() { # program: must not load libzel.so
  if ldd "$1" 2>/dev/null | grep -q 'libzel\.so'; then echo "install check: $1 loads libzel.so"; exit 1; fi
}

cmake -S "$src" -B "$prefix/cmake-client" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
ninja -C "$prefix/cmake-client" >/dev/null
for p in c_shared cxx_shared c_static cxx_static; do
  run "$prefix/cmake-client/$p" >/dev/null
done
static_only "$prefix/cmake-client/c_static"
static_only "$prefix/cmake-client/cxx_static"

export PKG_CONFIG_PATH="$lib/pkgconfig"
pc() { pkg-config "$@" zel; }
strict=(-Wall -Wextra -pedantic -Werror)
libdir=$(pc --variable=libdir)
cc -std=c11 "${strict[@]}" "$src/client.c" $(pc --cflags --libs) -Wl,-rpath,"$libdir" -o "$prefix/pc_c_shared"
c++ -std=c++20 "${strict[@]}" "$src/client.cpp" $(pc --cflags --libs) -Wl,-rpath,"$libdir" -o "$prefix/pc_cxx_shared"
# Fully static programs take Libs.private too; glibc warns that dlopen and
# the password database need its shared libraries at run time.
cc -std=c11 "${strict[@]}" -static "$src/client.c" $(pc --cflags --libs --static) -o "$prefix/pc_c_static" 2>"$prefix/ld.log" ||
  { cat "$prefix/ld.log"; exit 1; }
c++ -std=c++20 "${strict[@]}" -static "$src/client.cpp" $(pc --cflags --libs --static) -o "$prefix/pc_cxx_static" 2>"$prefix/ld.log" ||
  { cat "$prefix/ld.log"; exit 1; }
for p in pc_c_shared pc_cxx_shared pc_c_static pc_cxx_static; do
  run "$prefix/$p" >/dev/null
done
static_only "$prefix/pc_c_static"
run "$prefix/pc_c_shared"

# The installed tools run from the prefix (they are linked statically).
for t in "$prefix"/bin/zel-*; do
  [ -x "$t" ] || continue
  run "$t" --help >/dev/null || { echo "install check: $t --help failed"; exit 1; }
done

# Zel as a subproject: configured without GoogleTest, the parent's build
# type stays unset and Zel writes nothing but its own ZEL_ options.
cmake -S "$src/subproject" -B "$prefix/parent" -G Ninja -DZEL_SOURCE_DIR="$src/../.." >/dev/null
cache=$prefix/parent/CMakeCache.txt
if grep -qE '^CMAKE_BUILD_TYPE:[A-Z]*=.+' "$cache"; then
  echo "install check: Zel as a subproject set the parent's CMAKE_BUILD_TYPE"; exit 1
fi
if grep -qiE '^(GTEST_|GTest_DIR)' "$cache"; then
  echo "install check: Zel as a subproject looked for GoogleTest"; exit 1
fi
if grep -qE '^ZEL_BUILD_(TESTS|EXAMPLES|TOOLS):BOOL=ON' "$cache"; then
  echo "install check: Zel as a subproject builds its tests, examples or tools"; exit 1
fi
echo "install check: find_package and pkg-config clients (C11 and C++20, shared and static) built and ran"
