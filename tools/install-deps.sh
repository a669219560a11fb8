#!/usr/bin/env bash
# Installs the Debian packages Norvo needs, only those that are missing; "apt-get update" runs at
# most once, and only when something is missing.
#   tools/install-deps.sh build   what building and running the browser needs (run.sh)
#   tools/install-deps.sh test    that, the test tools and the servers the tests start (test.sh)
# The test set's servers (sshd, vsftpd, Dante, tinyproxy, nginx) are only run by the tests, as their
# own instances on loopback: services are not started while they install, and units that this
# install enabled are stopped and disabled again. Units that were enabled before are left alone.
# The test set also generates the de_DE.UTF-8 and cs_CZ.UTF-8 locales for the console's code-page and language tests.
set -euo pipefail
# The system's files are looked up below this prefix ("" the real ones; the install's own test sets
# it to a scratch tree, with stand-ins for the package and service tools first in PATH).
root=${NORVO_INSTALL_ROOT:-}

build_packages=(
  g++ cmake ninja-build
  libssl-dev zlib1g-dev libbz2-dev
  ca-certificates
)
test_packages=(
  pkg-config python3
  libgtest-dev libgmock-dev libbenchmark-dev
  tmux locales openssl clang libclang-rt-14-dev strace
  openssh-server openssh-client dante-server nginx-light tinyproxy vsftpd
  python3-webcolors
)
test_locales=(de_DE.UTF-8 cs_CZ.UTF-8)

case "${1:-}" in
  build) wanted=("${build_packages[@]}") ;;
  test) wanted=("${build_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: $0 build|test" >&2; exit 2 ;;
esac
mode=$1

sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)

# Enabled services, one a line: "systemd UNIT" for enabled unit files, "sysv NAME" for System V
# start links (services without a unit of their own are started through these).
enabled_units() {
  if command -v systemctl >/dev/null; then
    systemctl list-unit-files --state=enabled --no-legend 2>/dev/null | awk '{print "systemd " $1}' || true
  fi
  ls "$root"/etc/rc[2-5].d 2>/dev/null | sed -n 's/^S[0-9]*\(.*\)/sysv \1/p' || true
}

# Turns off what the install enabled: stopped (when a service manager runs) and disabled.
disable_new_units() {
  local before=$1 kind unit
  comm -13 <(sort -u "$before") <(enabled_units | sort -u) | while read -r kind unit; do
    [ -n "$unit" ] || continue
    echo "Disabling $unit, which the install enabled"
    if [ "$kind" = systemd ]; then
      if [ -d "$root/run/systemd/system" ]; then "${sudo_cmd[@]}" systemctl stop "$unit" || true; fi
      "${sudo_cmd[@]}" systemctl disable "$unit" >/dev/null 2>&1 || true
    else
      "${sudo_cmd[@]}" invoke-rc.d "$unit" stop >/dev/null 2>&1 || true
      "${sudo_cmd[@]}" update-rc.d "$unit" disable >/dev/null 2>&1 || true
    fi
  done
}

missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing missing packages: ${missing[*]}"
  before=$(mktemp)
  policy=$root/usr/sbin/policy-rc.d
  own_policy=0
  # Also when the install fails part way: what it enabled by then is turned off again.
  finish() {
    if [ "$mode" = test ]; then disable_new_units "$before"; fi
    rm -f "$before"
    if [ $own_policy -eq 1 ]; then "${sudo_cmd[@]}" rm -f "$policy"; fi
  }
  trap finish EXIT
  enabled_units >"$before"
  if [ "$mode" = test ] && [ ! -e "$policy" ]; then
    # Debian's way of keeping package scripts from starting services: 101, action not allowed.
    printf '#!/bin/sh\nexit 101\n' | "${sudo_cmd[@]}" tee "$policy" >/dev/null
    "${sudo_cmd[@]}" chmod 755 "$policy"
    own_policy=1
  fi
  "${sudo_cmd[@]}" apt-get update -qq
  # The build set alone needs none of the packages its members merely recommend.
  recommends=()
  [ "$mode" = build ] && recommends=(--no-install-recommends)
  # sudo clears the environment, so the front end is set on the far side of it.
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${recommends[@]}" "${missing[@]}" </dev/null
  finish
  trap - EXIT
fi

if [ "$mode" = test ]; then
  for l in "${test_locales[@]}"; do
    # locale -a writes de_DE.utf8 for de_DE.UTF-8.
    short=$(printf '%s' "$l" | sed 's/UTF-8$/utf8/')
    locale -a 2>/dev/null | grep -qx "$short" && continue
    echo "Generating the locale $l"
    if [ -f "$root/etc/locale.gen" ] && command -v locale-gen >/dev/null; then
      grep -q "^$l " "$root/etc/locale.gen" ||
        "${sudo_cmd[@]}" sed -i "s/^# *$l /$l /" "$root/etc/locale.gen"
      grep -q "^$l " "$root/etc/locale.gen" || echo "$l UTF-8" | "${sudo_cmd[@]}" tee -a "$root/etc/locale.gen" >/dev/null
      "${sudo_cmd[@]}" locale-gen --keep-existing >/dev/null
    else
      "${sudo_cmd[@]}" localedef -i "${l%%.*}" -f UTF-8 "$l"
    fi
  done
fi
