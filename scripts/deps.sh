#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those missing.
# Needs root or sudo when something is missing.
set -euo pipefail

PACKAGES=(
  cmake ninja-build g++ pkg-config clang libclang-rt-14-dev ccache clang-format clang-tidy
  libgtest-dev libgmock-dev libbenchmark-dev
  libargtable2-dev libplist-dev nlohmann-json3-dev
  libudev-dev libsystemd-dev libsqlite3-dev
  dbus-daemon python3-dbusmock at-spi2-core python3-pyatspi
  umockdev libumockdev-dev libglib2.0-dev
  qt6-base-dev xvfb xauth xdotool fonts-urw-base35 fonts-noto-cjk desktop-file-utils appstream
  scdoc man-db qt6-translations-l10n
  libcurl4-openssl-dev ca-certificates
  python3 python3-botocore python3-jsonschema openssl
  ansible-core hyperfine
  qemu-system-x86 libusbredirparser-dev busybox-static cpio xz-utils usbutils
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then SUDO="sudo"; else
    echo "error: these packages are missing and installing them needs root or sudo: ${missing[*]}" >&2
    exit 1
  fi
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq || true
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
