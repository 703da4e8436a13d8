#!/usr/bin/env bash
# Installs every build and test dependency from Debian packages. Quick when all are present.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config git
  qt6-base-dev libgl-dev
  qtkeychain-qt6-dev   # the system's store of secrets (Secret Service here)
  # the tests of that store: a private D-Bus session with its own keyring, and a second program
  # that reads what the store kept (tests/support/with-secret-service.sh)
  dbus gnome-keyring libsecret-tools
  libcurl4-openssl-dev libzip-dev libplist-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev libssl-dev
  zip unzip iproute2 util-linux openssl ca-certificates python3 fonts-dejavu-core
  xvfb xauth
  # building libplist 2.7 from source for the second test build (scripts/test-plist27.sh)
  autoconf automake libtool make
  clang-14 libclang-rt-14-dev   # libFuzzer and its sanitizer runtimes (scripts/fuzz.sh)
  g++-mingw-w64-x86-64-posix    # compiling the Windows sources (scripts/check_windows_build.sh)
  # the Windows build (scripts/build-windows.sh) and its tests under Wine: the MinGW-w64 C
  # compiler and binutils (objdump for the zip's DLL check), Qt's host tools (moc for the cross
  # build), Wine; building the Windows sysroot when there is no archive of it needs dpkg-dev and
  # xz-utils besides the tools above
  gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 qt6-base-dev-tools dpkg-dev xz-utils
  wine wine64
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
