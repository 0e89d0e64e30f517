#!/bin/sh
# Builds and runs the whole test suite. Meant for a development or CI
# machine: as root it installs the Debian packages in scripts/test-packages
# that are missing (compilers, test libraries, DNS clients, four resolvers),
# lets none of them start or stay enabled at boot, and removes the
# policy-rc.d it writes for that (scripts/deps.sh).
#   plain     the unit tests, the end-to-end tests against the real program,
#             the fault tests, the real-client matrix (dig, kdig, drill,
#             dnspython), the resolver matrix (unbound, named, kresd,
#             pdns_recursor in a network namespace of its own: needs root),
#             the unprivileged run, installation, the systemd unit and the
#             manual pages; and one short run of the benchmark program
#   sanitize  the same suite built with AddressSanitizer and
#             UndefinedBehaviorSanitizer (LeakSanitizer included); and the
#             unpaced build with ThreadSanitizer, whose workers share the
#             rate limit and the status record (any report fails it, the
#             detached servers' too)
#   m32       the same suite built for 32-bit x86 (g++ -m32)
#   fuzz      each libFuzzer target for LUMAFENDNS_FUZZ_SECONDS (default 60)
#             under AddressSanitizer and UndefinedBehaviorSanitizer
# The plain, sanitize and m32 stages each build and run the suite twice: as
# designed (paced), and built without pauses (-DLUMAFENDNS_PACE_US=0, the
# batched loop), in build/tests/NAME and build/tests/NAME-unpaced, and the
# sanitize stage the thread build too; so all four are eight builds. One fuzz build covers both: fuzz_answer drives
# every input through the paced loop's request path and through the batched
# loop's batch. Every build's server directory lies inside its build tree.
#   scripts/test.sh [-v] [STAGE...]
# With no stage all four run. Each build prints one line when it starts and
# its time when it ends, and keeps its build and test output in a log file
# it names; -v shows that output as well.
set -eu
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8
verbose=""
if [ "${1:-}" = "-v" ]; then
  verbose=yes
  shift
fi
stages=${*:-plain sanitize m32 fuzz}
builds=0
for stage in $stages; do
  case $stage in
    plain | m32) builds=$((builds + 2)) ;;
    sanitize) builds=$((builds + 3)) ;;
    fuzz) builds=$((builds + 1)) ;;
    *) echo "unknown stage: $stage (plain, sanitize, m32, fuzz)" >&2; exit 2 ;;
  esac
done

# shellcheck disable=SC2046
scripts/deps.sh $(cat scripts/test-packages)

tests=$root/build/tests
mkdir -p "$tests"
count=0
log=""
started=0

elapsed() {  # seconds since the build began, as "2 min 5 s"
  seconds=$(($(date +%s) - started))
  if [ "$seconds" -ge 60 ]; then
    echo "$((seconds / 60)) min $((seconds % 60)) s"
  else
    echo "$seconds s"
  fi
}

begin() {  # name of the build
  count=$((count + 1))
  log=$tests/$1.log
  : >"$log"
  started=$(date +%s)
  echo "stage $count of $builds: $1 … (log: ${log#"$root"/})"
}

run() {  # a command, its output to the log (and the terminal with -v)
  if [ -n "$verbose" ]; then
    { "$@" 2>&1; echo $? >"$log.status"; } | tee -a "$log"
    return "$(cat "$log.status")"
  fi
  "$@" >>"$log" 2>&1
}

fail() {  # what failed
  if [ -z "$verbose" ]; then
    # What the failed tests said, or else the end of the output.
    if grep -q '\*\*\*Failed\|\*\*\*Timeout\|\*\*\*Exception' "$log"; then
      awk '/\*\*\*(Failed|Timeout|Exception)/ { taking = 1; print; next }
           taking && /^ +Start +[0-9]+: |^ *[0-9]+\/[0-9]+ Test +#/ { taking = 0 }
           taking' "$log" | head -n 200 >&2
      sed -n '/^The following tests FAILED:/,$p' "$log" >&2
    else
      tail -n 60 "$log" >&2
    fi
  fi
  echo "stage $count of $builds: $1 failed after $(elapsed); the whole output is in $log" >&2
  exit 1
}

# Each test that skipped itself, with the reason it gave.
skipped() {  # build tree
  awk '
    /^[0-9]+\/[0-9]+ Test: / { test = $3 }
    /: Skipped$/ { reason = ""; taking = 1; next }
    taking && /^\[  SKIPPED \]/ { print "  skipped " test ": " reason; taking = 0; next }
    taking && NF { reason = reason (reason == "" ? "" : " ") $0 }
  ' "$1/Testing/Temporary/LastTest.log" 2>/dev/null | sort -u
}

suite() {  # name, then extra CMake arguments
  name=$1
  shift
  build=$tests/$name
  begin "$name"
  run cmake -S . -B "$build" -DLUMAFENDNS_DIR="$build/var" -DLUMAFENDNS_WERROR=ON "$@" ||
    fail "$name: configuring"
  run cmake --build "$build" -j "$jobs" || fail "$name: building"
  run ctest --test-dir "$build" --output-on-failure -j "$jobs" || {
    skipped "$build"
    fail "$name: testing"
  }
  summary=$(grep -E '^[0-9]+% tests passed' "$log" | tail -n 1)
  echo "stage $count of $builds: $name passed in $(elapsed): $summary"
  skipped "$build"
}

both() {  # name, then extra CMake arguments: paced, then unpaced
  name=$1
  shift
  suite "$name" "$@"
  suite "$name-unpaced" -DLUMAFENDNS_PACE_US=0 "$@"
}

# The unpaced build under ThreadSanitizer. Its reports go to files, since
# a detached server's standard error is /dev/null, and a report stops the
# program that made it.
threads() {
  build=$tests/sanitize-thread-unpaced
  reports=$build/tsan-report
  mkdir -p "$build"
  rm -f "$reports".*
  TSAN_OPTIONS="halt_on_error=1 log_path=$reports"
  export TSAN_OPTIONS
  suite sanitize-thread-unpaced -DLUMAFENDNS_PACE_US=0 -DLUMAFENDNS_SANITIZE=thread
  unset TSAN_OPTIONS
  if ls "$reports".* >/dev/null 2>&1; then
    cat "$reports".* >>"$log"
    head -n 60 "$reports".* >&2
    fail "sanitize-thread-unpaced: ThreadSanitizer reports"
  fi
}

fuzz() {
  build=$tests/fuzz
  seconds=${LUMAFENDNS_FUZZ_SECONDS:-60}
  begin fuzz
  run env CXX=clang++ cmake -S . -B "$build" -DLUMAFENDNS_DIR="$build/var" -DLUMAFENDNS_WERROR=ON \
    -DLUMAFENDNS_FUZZ=ON -DLUMAFENDNS_SANITIZE=address,undefined || fail "fuzz: configuring"
  run cmake --build "$build" -j "$jobs" || fail "fuzz: building"
  for target in answer settings; do
    work=$build/corpus-$target
    mkdir -p "$work" "$build/findings"
    echo "  fuzz_$target for $seconds s"
    status=0
    "$build/fuzz_$target" -max_total_time="$seconds" -max_len=12000 -print_final_stats=1 \
      -artifact_prefix="$build/findings/$target-" "$work" \
      "fuzz/corpus/$target" "fuzz/regressions/$target" >>"$log" 2>&1 || status=$?
    if [ "$status" -ne 0 ] || ls "$build/findings/$target-"* >/dev/null 2>&1; then
      echo "fuzz_$target ended with exit status $status; any inputs that found a fault" \
        "are in $build/findings" >>"$log"
      fail "fuzz: fuzz_$target"
    fi
    grep -E '^stat::number_of_executed_units' "$log" | tail -n 1 | sed 's/^/    /'
  done
  echo "stage $count of $builds: fuzz passed in $(elapsed)"
}

for stage in $stages; do
  case $stage in
    plain)
      both plain -DLUMAFENDNS_BENCH=ON
      echo "  the benchmark program runs"
      "$tests/plain/bench_answer" --benchmark_min_time=0.01 \
        --benchmark_filter='Dispatcher|RequestPath$' >>"$log" 2>&1 || fail "plain: bench_answer" ;;
    sanitize)
      both sanitize -DLUMAFENDNS_SANITIZE=address,undefined
      threads ;;
    m32) both m32 -DCMAKE_CXX_FLAGS=-m32 -DCMAKE_C_FLAGS=-m32 -DCMAKE_EXE_LINKER_FLAGS=-m32 \
      -DLUMAFENDNS_GTEST_SOURCE=ON -DLUMAFENDNS_LDNS=OFF ;;
    fuzz) fuzz ;;
  esac
done
echo "all passed: $stages"
