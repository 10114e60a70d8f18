#!/usr/bin/env bash
# Installs every Debian package that building, testing and benchmarking Orrisweave needs.
set -euo pipefail
packages=(
  build-essential g++ cmake ninja-build pkg-config ccache mold clang libclang-rt-14-dev clang-format
  clang-tools
  qt6-base-dev qt6-base-private-dev qcoro-qt6-dev libplist-dev libicu-dev tzdata
  libgtest-dev libgmock-dev libbenchmark-dev rapidjson-dev zlib1g-dev openssl ca-certificates
  qt6-webengine-dev qt6-image-formats-plugins qtkeychain-qt6-dev libssl-dev
  apache2 lighttpd lighttpd-mod-webdav lighttpd-mod-openssl xvfb xauth dbus dbus-x11 gnome-keyring desktop-file-utils appstream fonts-dejavu-core
  libxcb1-dev openbox mutter wmctrl x11-utils
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
