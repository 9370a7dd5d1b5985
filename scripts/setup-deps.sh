#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
set -euo pipefail
# Needed: the toolchain, GoogleTest and Google Benchmark.
pkgs=(cmake ninja-build g++ clang libclang-rt-14-dev pkg-config libgtest-dev libgmock-dev libbenchmark-dev locales)
# Optional benchmark peers, found with pkg-config and skipped when absent.
peers=(libuv1-dev libglib2.0-dev libmimalloc-dev)
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
missing_of() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || echo "$p"
  done
}
mapfile -t missing < <(missing_of "${pkgs[@]}")
mapfile -t missing_peers < <(missing_of "${peers[@]}")
if [ ${#missing[@]} -gt 0 ] || [ ${#missing_peers[@]} -gt 0 ]; then
  $SUDO apt-get update -qq
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
if [ ${#missing_peers[@]} -gt 0 ]; then
  echo "installing benchmark peers: ${missing_peers[*]}"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing_peers[@]}" ||
    echo "benchmark peers not installed: the benchmarks that need them are skipped"
fi

# A locale that writes numbers with a decimal comma, so the tests can show
# that numbers and dates stay in the "C" form whatever locale a client sets.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  if [ -f /etc/locale.gen ]; then
    $SUDO sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen
    grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
    $SUDO locale-gen >/dev/null || echo "locale-gen failed: the locale tests will skip"
  fi
fi
