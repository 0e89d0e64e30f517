#!/bin/sh
# Builds lumafendns for a demo directory inside the build tree and starts it
# on an unprivileged port, serving example.com with host address 192.0.2.1.
#   scripts/demo.sh         build and start
#   scripts/demo.sh stop    stop the demo server
set -eu
cd "$(dirname "$0")/.."
root=$PWD
build=$root/build/demo
dir=$build/var
port=5300

demo_pid() {
  # The process bound to the demo port, if it is the demo's lumafendns.
  ss -Hulpn "sport = :$port" 2>/dev/null |
    sed -n 's/.*"lumafendns",pid=\([0-9]*\).*/\1/p' | head -n 1
}

if [ "${1:-}" = "stop" ]; then
  pid=$(demo_pid)
  if [ -n "$pid" ]; then kill "$pid" && echo "Stopped lumafendns (pid $pid)."; else echo "No demo server is running."; fi
  exit 0
fi

scripts/deps.sh cmake g++ make bind9-dnsutils iproute2
mkdir -p "$build"
log=$build/build.log
step() {  # what, then the command; its output goes to the log
  echo "$1"
  shift
  if ! "$@" >>"$log" 2>&1; then
    tail -n 30 "$log" >&2
    echo "Failed; the whole output is in $log" >&2
    exit 1
  fi
}
: >"$log"
step "Configuring the demo build in $build ..." \
  cmake -S . -B "$build" -DLUMAFENDNS_DIR="$dir" -DBUILD_TESTING=OFF
step "Building lumafendns (about 20 s the first time; output in $log) ..." \
  cmake --build "$build" -j "$(nproc)"
echo "Writing the demo settings to $dir/lumafendns.set and starting the server ..."
mkdir -p "$dir"
printf '127.0.0.1\n%s\nexample.com\n192.0.2.1\n' "$port" >"$dir/lumafendns.set"

if [ -n "$(demo_pid)" ]; then
  echo "A demo server is already running on port $port; restarting it."
  kill "$(demo_pid)"
  sleep 0.2
fi
"$build/lumafendns"
for _ in 1 2 3 4 5 6 7 8 9 10; do
  [ -n "$(demo_pid)" ] && break
  sleep 0.1
done
if [ -z "$(demo_pid)" ]; then
  echo "The server did not start: is port $port taken?" >&2
  exit 1
fi
cat <<TEXT
lumafendns is running in the background (pid $(demo_pid)) on port $port (UDP and TCP),
with the settings in $dir/lumafendns.set
and its counters in $dir/lumafenDNSStatus.

Try:    dig @127.0.0.1 -p $port example.com A +norec
Status: $build/lumafendns-status
        (the status reader built for the demo directory; --probe asks the server)
Stop:   scripts/demo.sh stop
TEXT
