#!/bin/sh
# Builds and runs the whole test suite, in four stages:
#   plain     the unit tests, the end-to-end tests against the real program,
#             the fault tests, the real-client matrix (dig, kdig, drill,
#             dnspython), the resolver matrix (unbound, named, kresd,
#             pdns_recursor in a network namespace of its own: needs root),
#             installation and manual pages; and one short run of the
#             benchmark program
#   sanitize  the same suite built with AddressSanitizer and
#             UndefinedBehaviorSanitizer (LeakSanitizer included)
#   m32       the same suite built for 32-bit x86 (g++ -m32)
#   fuzz      each libFuzzer target for LUMAFENDNS_FUZZ_SECONDS (default 60)
#             under AddressSanitizer and UndefinedBehaviorSanitizer
# The plain, sanitize and m32 stages each build and run the suite twice: as
# designed (paced), and built without pauses (-DLUMAFENDNS_PACE_US=0, the
# batched loop), in build/NAME and build/NAME-unpaced. One fuzz build covers
# both: fuzz_answer drives every input through the paced loop's request
# path and through the batched loop's batch.
# With no argument all four run; name some to run only those.
# Every build's server directory lies inside its build tree.
set -eu
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)
stages=${*:-plain sanitize m32 fuzz}

# shellcheck disable=SC2046
scripts/deps.sh $(cat scripts/test-packages)

suite() {  # name, then extra CMake arguments
  name=$1
  shift
  build=$root/build/$name
  echo "=== $name: building in $build"
  cmake -S . -B "$build" -DLUMAFENDNS_DIR="$build/var" -DLUMAFENDNS_WERROR=ON "$@" >/dev/null
  cmake --build "$build" -j "$jobs"
  echo "=== $name: testing"
  ctest --test-dir "$build" --output-on-failure -j "$jobs"
}

both() {  # name, then extra CMake arguments: paced, then unpaced
  name=$1
  shift
  suite "$name" "$@"
  suite "$name-unpaced" -DLUMAFENDNS_PACE_US=0 "$@"
}

fuzz() {
  build=$root/build/fuzz
  seconds=${LUMAFENDNS_FUZZ_SECONDS:-60}
  echo "=== fuzz: building in $build"
  CXX=clang++ cmake -S . -B "$build" -DLUMAFENDNS_DIR="$build/var" -DLUMAFENDNS_WERROR=ON \
    -DLUMAFENDNS_FUZZ=ON -DLUMAFENDNS_SANITIZE=address,undefined >/dev/null
  cmake --build "$build" -j "$jobs"
  for target in answer settings; do
    work=$build/corpus-$target
    log=$build/fuzz_$target.log
    mkdir -p "$work" "$build/findings"
    echo "=== fuzz: fuzz_$target for $seconds s"
    status=0
    "$build/fuzz_$target" -max_total_time="$seconds" -max_len=12000 -print_final_stats=1 \
      -artifact_prefix="$build/findings/$target-" "$work" \
      "fuzz/corpus/$target" "fuzz/regressions/$target" >"$log" 2>&1 || status=$?
    grep -E "^#[0-9]+[[:space:]]+(INITED|DONE)|^stat::|ERROR|violated|SUMMARY" "$log" || true
    if [ "$status" -ne 0 ] || ls "$build/findings/$target-"* >/dev/null 2>&1; then
      tail -n 30 "$log" >&2
      echo "fuzz_$target failed (exit status $status); its log is $log," \
        "and any inputs that found a fault are in $build/findings" >&2
      exit 1
    fi
  done
}

for stage in $stages; do
  case $stage in
    plain)
      both test -DLUMAFENDNS_BENCH=ON
      echo "=== test: benchmark program runs"
      "$root/build/test/bench_answer" --benchmark_min_time=0.01 --benchmark_filter='Dispatcher|RequestPath$' ;;
    sanitize) both sanitize -DLUMAFENDNS_SANITIZE=address,undefined ;;
    m32) both m32 -DCMAKE_CXX_FLAGS=-m32 -DCMAKE_C_FLAGS=-m32 -DCMAKE_EXE_LINKER_FLAGS=-m32 \
      -DLUMAFENDNS_GTEST_SOURCE=ON -DLUMAFENDNS_LDNS=OFF ;;
    fuzz) fuzz ;;
    *) echo "unknown stage: $stage (plain, sanitize, m32, fuzz)" >&2; exit 2 ;;
  esac
done
echo "=== all passed: $stages"
