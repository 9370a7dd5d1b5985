#!/usr/bin/env bash
# Installs a build into a temporary prefix and builds a client against it
# twice: with find_package(Zel) and with pkg-config.
set -euo pipefail
build=$1
src=$(cd "$(dirname "$0")" && pwd)
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
cmake -S "$src" -B "$prefix/client-build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
ninja -C "$prefix/client-build" >/dev/null
LD_LIBRARY_PATH="$prefix/lib" "$prefix/client-build/client"
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
c++ -x c "$src/client.c" -x none -o "$prefix/client-pc" $(pkg-config --cflags --libs zel)
LD_LIBRARY_PATH="$prefix/lib" "$prefix/client-pc"
echo "install check: find_package and pkg-config clients built and ran"
