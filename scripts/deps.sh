#!/bin/sh
# Installs the Debian packages named on the command line that are missing,
# with one apt-get update before the first install. Some of them ship
# services (the resolvers the tests start themselves): none of them starts,
# and none stays enabled at boot (scripts/service-guard.sh).
set -eu
missing=""
for package in "$@"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $package"
  fi
done
[ -z "$missing" ] && exit 0
echo "Installing:$missing"
if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages:$missing; run as root or install them first." >&2
  exit 1
fi
# shellcheck source=scripts/service-guard.sh
. "$(dirname "$0")/service-guard.sh"
trap release_services EXIT
trap 'exit 130' INT TERM HUP
guard_services
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
# shellcheck disable=SC2086
apt-get install -y -qq $missing >/dev/null
