# shellcheck shell=sh
# Sourced by the scripts that install Debian packages (scripts/deps.sh and
# .ci/run), to leave the machine as they found it:
#   guard_services     before the first install: writes /usr/sbin/policy-rc.d
#                      (exit 101: no package starts a service) unless one
#                      saying so is there, and notes the enabled units
#   release_services   at the end, also on failure (from an EXIT trap):
#                      disables every unit the installs enabled at boot, and
#                      removes the policy-rc.d it wrote
policy=/usr/sbin/policy-rc.d
wrote_policy=""
enabled_before=""

enabled_units() {  # the units enabled at boot through /etc/systemd/system
  find /etc/systemd/system -path '*.wants/*' -o -path '*.requires/*' 2>/dev/null |
    sed 's|.*/||' | sort -u
}

guard_services() {
  if ! grep -qx 'exit 101' "$policy" 2>/dev/null; then
    if [ -e "$policy" ]; then
      echo "$policy exists without 'exit 101': installing would start services." >&2
      return 1
    fi
    printf '#!/bin/sh\nexit 101\n' >"$policy"
    chmod 755 "$policy"
    wrote_policy=yes
    echo "Wrote $policy for the install: no package starts a service."
  fi
  enabled_before=$(enabled_units)
}

release_services() {
  for unit in $(enabled_units); do
    if ! printf '%s\n' "$enabled_before" | grep -qxF "$unit"; then
      echo "Disabling $unit, which the install enabled at boot."
      if [ -d /run/systemd/system ]; then
        systemctl disable --quiet "$unit" || :
      else
        # Run as from the maintainer scripts, which it insists on.
        DPKG_MAINTSCRIPT_PACKAGE=lumafendns-tests deb-systemd-helper disable "$unit" || :
      fi
    fi
  done
  if [ -n "$wrote_policy" ]; then
    rm -f "$policy"
    wrote_policy=""
    echo "Removed $policy."
  fi
}
