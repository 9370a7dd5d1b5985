#!/usr/bin/env bash
# Checks the library's layers (see HACKING.md):
#   1. no source or header outside platform/ includes an operating-system
#      header (the C and C++ standard headers are allowed everywhere);
#   2. a folder includes the internal headers ("folder/name.h") only of the
#      folders its row of the layer table below lists, besides its own.
#   check_layers.sh <source root>
# Tests, tools, examples and benchmarks are clients: they are not checked.
set -euo pipefail
root=${1:-$(dirname "$0")/..}
cd "$root"

# The library's folders and the internal headers each may include, as the
# code stands.  platform/ includes no other folder's internal headers: it
# offers mechanism only, and the packages above it decide what to do with it.
declare -A allowed=(
  [core]="containers memory platform test"
  [memory]="core platform"
  [containers]="file memory platform"
  [env]="containers core file platform tfile"
  [file]="core platform"
  [tfile]="env file platform"
  [ipc]="event memory platform"
  [event]="memory platform"
  [numeric]="containers core platform"
  [pstate]="file"
  [test]="core file platform"
  [process]="memory platform"
  [platform]=""
  [include]=""
)

# Leaf headers that every folder but platform/ (which makes no report) may
# include besides its row: they include only public and standard headers.
#   core/zel_report.h   the report helper, which every package reports with.
#   platform/zel_oe_std.h  the containers over the runtime heap and the catch
#                     clause of the C boundary, which every package uses.
leaves=" core/zel_report.h platform/zel_oe_std.h "

# Operating-system headers: POSIX and Linux, not the C or C++ library's.
os_headers='unistd\.h|fcntl\.h|sys/[A-Za-z0-9_/]+\.h|pthread\.h|dlfcn\.h|netinet/[A-Za-z0-9_]+\.h|arpa/[A-Za-z0-9_]+\.h'
os_headers+='|net/[A-Za-z0-9_]+\.h|netdb\.h|poll\.h|dirent\.h|spawn\.h|termios\.h|pwd\.h|grp\.h|syslog\.h'
os_headers+='|semaphore\.h|sched\.h|execinfo\.h|ucontext\.h|link\.h|elf\.h|mqueue\.h|glob\.h|fnmatch\.h'
os_headers+='|wordexp\.h|utime\.h|utmp\.h|ifaddrs\.h|langinfo\.h|iconv\.h|aio\.h|ftw\.h|libgen\.h|linux/[A-Za-z0-9_/]+\.h'
os_headers+='|asm/[A-Za-z0-9_/]+\.h|features\.h|endian\.h|byteswap\.h|malloc\.h|alloca\.h|err\.h|error\.h|getopt\.h'
# <signal.h> is also the C library's (signal, raise); it counts as an OS
# header in a file that uses the POSIX signal interface.
posix_signals='\b(sigaction|sigset_t|sigprocmask|pthread_sigmask|sigemptyset|sigaddset|sigfillset|siginfo_t|sigwait|signalfd|kill)\b'

status=0
for dir in "${!allowed[@]}"; do
  [ -d "$dir" ] || continue
  while IFS= read -r -d '' f; do
    # 1. OS headers (what platform/ is for).
    [ "$dir" = platform ] || while IFS= read -r hit; do
      [ -n "$hit" ] || continue
      echo "$hit: operating-system header outside platform/"
      status=1
    done < <(grep -nE "^[[:space:]]*#[[:space:]]*include[[:space:]]*<($os_headers)>" "$f" | sed "s|^|$f:|" || true)
    if [ "$dir" != platform ] && grep -qE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<signal\.h>' "$f" &&
       grep -qE "$posix_signals" "$f"; then
      echo "$f: <signal.h> used for POSIX signals outside platform/"
      status=1
    fi
    # 2. Internal headers of other folders.
    while IFS=: read -r line to header; do
      [ -n "$to" ] || continue
      [ "$to" = "$dir" ] && continue
      [ "$dir" != platform ] && case "$leaves" in *" $header "*) continue ;; esac
      [ -v "allowed[$to]" ] || continue  # not one of the library's folders
      case " ${allowed[$dir]} " in
        *" $to "*) ;;
        *)
          echo "$f:$line: $dir/ includes an internal header of $to/ (not in the layer table)"
          status=1
          ;;
      esac
    done < <(grep -noE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[a-z_]+/[A-Za-z0-9_]+\.h"' "$f" |
             sed -E 's/^([0-9]+):.*"(([a-z_]+)\/[A-Za-z0-9_]+\.h)".*/\1:\3:\2/' || true)
  done < <(find "$dir" -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -print0)
done
exit $status
