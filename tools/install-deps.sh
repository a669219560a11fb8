#!/usr/bin/env bash
# Installs the Debian packages that building and testing Norvo need, only when one is missing.
# Sourced or run by run.sh and test.sh; "apt-get update" runs at most once, and only when needed.
set -euo pipefail

norvo_packages=(
  cmake ninja-build g++ pkg-config python3
  libssl-dev zlib1g-dev libbz2-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  tmux locales openssl clang libclang-rt-14-dev
  openssh-server openssh-client dante-server strace
  nginx-light tinyproxy vsftpd
  python3-webcolors
)

missing=()
for p in "${norvo_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing missing packages: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi
