#!/bin/sh
# Installs the Debian packages named on the command line that are missing,
# with one apt-get update before the first install. Some of them ship
# services (the resolvers the tests start themselves): /usr/sbin/policy-rc.d
# keeps any of them from starting.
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
policy=/usr/sbin/policy-rc.d
if ! grep -qx 'exit 101' "$policy" 2>/dev/null; then
  if [ -e "$policy" ]; then
    echo "$policy exists without 'exit 101': installing would start services." >&2
    exit 1
  fi
  printf '#!/bin/sh\nexit 101\n' >"$policy"
  chmod 755 "$policy"
  echo "Wrote $policy: no service starts when a package is installed."
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
# shellcheck disable=SC2086
apt-get install -y -qq $missing >/dev/null
