#!/bin/sh
# Prepares the guest's system from Debian's own packages, without installing anything on the
# host: the kernel (as an ELF image for a direct PVH boot), the kernel modules the camera needs
# (with everything they depend on, in load order) and the udev daemon a desktop runs.
# Downloaded packages stay in CACHE so that a rebuild does not download them again.
#
#   fetch-guest-system.sh CACHE STAGE [KERNEL_PACKAGE]
#
# KERNEL_PACKAGE names the kernel image package (linux-image-6.12.121+deb12-amd64) or a meta
# package that depends on one (linux-image-amd64, the default: Debian 12's 6.1 kernel).
# STAGE receives: vmlinux, modules/*.ko, modules/load-order, udev/udevadm, udev/rules.d/,
# release (the kernel's uname -r) and packages.
set -eu
[ $# -eq 2 ] || [ $# -eq 3 ] || { echo "usage: $0 CACHE STAGE [KERNEL_PACKAGE]" >&2; exit 2; }
cache=$1
stage=$2
wanted_kernel=${3:-linux-image-amd64}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$cache"

# The modules the guest loads; their dependencies are found from the modules themselves.
wanted="xhci-pci uvcvideo"

# download PACKAGE: prints the path of the package's .deb in the cache, downloading it once.
download() {
  pkg=$1
  set -- "$cache/${pkg}"_*.deb
  if [ ! -e "$1" ]; then
    echo "Downloading the Debian package $pkg into $cache" >&2
    (cd "$cache" && apt-get download "$pkg" >&2) || {
      echo "error: 'apt-get download $pkg' failed; the guest image needs Debian's package $pkg" >&2
      exit 1
    }
    set -- "$cache/${pkg}"_*.deb
  fi
  ls -t "$@" | head -n 1
}

# Two guest systems may be prepared at once from one cache: one download at a time.
exec 9>"$cache/.lock"
flock 9

# A meta package names the concrete image it depends on (linux-image-6.1.0-NN-amd64); the
# answer is noted in the cache for rebuilds without package lists.
note="$cache/$wanted_kernel.resolved"
kernel_pkg=$(apt-cache depends "$wanted_kernel" 2>/dev/null |
             sed -n 's/^ *Depends: \(linux-image-[0-9][^ ]*-amd64\)$/\1/p' | head -n 1)
if [ -n "$kernel_pkg" ]; then
  echo "$kernel_pkg" >"$note"
elif apt-cache show "$wanted_kernel" >/dev/null 2>&1; then
  kernel_pkg=$wanted_kernel
elif [ -s "$note" ]; then
  kernel_pkg=$(cat "$note")
elif ls "$cache/${wanted_kernel}"_*.deb >/dev/null 2>&1; then
  kernel_pkg=$wanted_kernel
else
  echo "error: Debian knows no kernel package $wanted_kernel here (apt-cache show), and the cache $cache holds none" >&2
  exit 1
fi
kernel_deb=$(download "$kernel_pkg")
udev_deb=$(download udev)
flock -u 9

rm -rf "$stage.tmp"
mkdir -p "$stage.tmp/x"
dpkg-deb --fsys-tarfile "$kernel_deb" |
  tar -x -C "$stage.tmp/x" --wildcards './boot/vmlinuz-*' \
      './lib/modules/*/kernel/drivers/usb/*' './lib/modules/*/kernel/drivers/media/*'
dpkg-deb --fsys-tarfile "$udev_deb" |
  tar -x -C "$stage.tmp/x" ./bin/udevadm ./lib/udev/rules.d/50-udev-default.rules

"$here/extract-vmlinux.sh" "$stage.tmp/x"/boot/vmlinuz-* "$stage.tmp/vmlinux"

# Module closure, dependencies first. Module names treat '-' and '_' alike. Newer kernels
# ship their modules xz-compressed; the guest gets them plain (busybox insmod).
moddir=$(echo "$stage.tmp/x"/lib/modules/*/kernel)
release=$(basename "$(dirname "$moddir")")
mkdir -p "$stage.tmp/modules"
: >"$stage.tmp/modules/load-order"
find "$moddir" -name '*.ko' -o -name '*.ko.xz' >"$stage.tmp/all-modules"
find_module() {
  local name
  name=$(echo "$1" | tr '_' '-')
  grep -E "/($name|$(echo "$name" | tr '-' '_'))\.ko(\.xz)?\$" "$stage.tmp/all-modules" | head -n 1
}
add_module() {
  local name file deps dep
  name=$(echo "$1" | tr '_' '-')
  grep -qx "$name" "$stage.tmp/modules/load-order" && return 0
  file=$(find_module "$name")
  [ -n "$file" ] || { echo "error: kernel module $name not found in $kernel_deb" >&2; exit 1; }
  case "$file" in
    *.xz) xz -dc "$file" >"$stage.tmp/modules/$name.ko" ;;
    *) cp "$file" "$stage.tmp/modules/$name.ko" ;;
  esac
  deps=$(tr '\0' '\n' <"$stage.tmp/modules/$name.ko" | sed -n 's/^depends=//p' | tr ',' ' ')
  for dep in $deps; do add_module "$dep"; done
  echo "$name" >>"$stage.tmp/modules/load-order"
}
for m in $wanted; do add_module "$m"; done

mkdir -p "$stage.tmp/udev/rules.d"
cp "$stage.tmp/x/bin/udevadm" "$stage.tmp/udev/udevadm"
cp "$stage.tmp/x/lib/udev/rules.d/50-udev-default.rules" "$stage.tmp/udev/rules.d/"
echo "$kernel_pkg $(basename "$kernel_deb") $(basename "$udev_deb")" >"$stage.tmp/packages"
echo "$release" >"$stage.tmp/release"

rm -rf "$stage.tmp/x" "$stage.tmp/all-modules" "$stage"
mv "$stage.tmp" "$stage"
echo "Guest system $release: $(cat "$stage/packages"); modules: $(tr '\n' ' ' <"$stage/modules/load-order")"
