#!/bin/sh
# Builds and runs the whole test suite: the unit tests and the end-to-end
# tests against the real program and real DNS clients, in a build of its
# own whose server directory lies inside the build tree.
set -eu
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)

scripts/deps.sh cmake g++ make libgtest-dev bind9-dnsutils knot-dnsutils

build=$root/build/test
cmake -S . -B "$build" -DLUMAFENDNS_DIR="$build/var" -DLUMAFENDNS_WERROR=ON >/dev/null
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs"
