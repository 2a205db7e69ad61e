#!/usr/bin/env bash
# Installs the Debian packages the kit needs to build and test: as root with apt-get,
# otherwise it names what to install.
set -euo pipefail

packages=(build-essential cmake libxml2-dev libxml2-utils zlib1g-dev libpng-dev libsqlite3-dev libpq-dev postgresql libgtest-dev pngcheck dpkg-dev groff-base chromium python3-junitparser slurm-wlm munge pkg-config libcpp-httplib-dev chromium-driver python3-selenium)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get -o DPkg::Lock::Timeout=300 update -qq
  apt-get -o DPkg::Lock::Timeout=300 install -y -qq "${missing[@]}" >/dev/null
else
  echo "missing packages: ${missing[*]}"
  echo "install them with: sudo apt-get install ${missing[*]}"
  exit 1
fi
