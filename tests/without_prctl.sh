#!/bin/sh
# Compiles the server's sources against the compiler's own headers with
# <sys/prctl.h> taken away, as on a system that has none (FreeBSD).
#   tests/without_prctl.sh SOURCE_DIR BUILD_DIR COMPILER [FLAG...]
set -eu
src=$1
build=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
search=$("$@" -std=c++20 -xc++ -E -v /dev/null 2>&1 >/dev/null |
  sed -n '/^#include <...> search starts here:/,/^End of search list/s/^ //p')
set -- "$@" -std=c++20 -nostdinc
n=0
for dir in $search; do
  n=$((n + 1))
  cp -as "$dir" "$work/$n"
  rm -f "$work/$n/sys/prctl.h"
  set -- "$@" -isystem "$work/$n"
done
if echo '#include <sys/prctl.h>' | "$@" -xc++ -fsyntax-only - 2>/dev/null; then
  echo "sys/prctl.h is still found; nothing was tested" >&2
  exit 1
fi
for source in "$src"/server/*.cpp; do
  "$@" -Wall -Wextra -Wpedantic -Werror -I"$src" -I"$build" -fsyntax-only "$source"
done
echo "the server compiles without sys/prctl.h"
