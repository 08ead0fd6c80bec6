#!/bin/sh
# Prepares the guest's system from Debian's own packages, without installing anything on the
# host: the kernel (as an ELF image for a direct PVH boot), the kernel modules the camera needs
# (with everything they depend on, in load order) and the udev daemon a desktop runs.
# Downloaded packages stay in CACHE so that a rebuild does not download them again.
#
#   fetch-guest-system.sh CACHE STAGE
#
# STAGE receives: vmlinux, modules/*.ko, modules/load-order, udev/udevadm, udev/rules.d/.
set -eu
[ $# -eq 2 ] || { echo "usage: $0 CACHE STAGE" >&2; exit 2; }
cache=$1
stage=$2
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

# The kernel flavour package names the concrete image (linux-image-6.1.0-NN-amd64).
kernel_pkg=$(apt-cache depends linux-image-amd64 2>/dev/null |
             sed -n 's/^ *Depends: \(linux-image-6\.1[^ ]*-amd64\)$/\1/p' | head -n 1)
if [ -z "$kernel_pkg" ]; then
  # Without package lists, fall back to a 6.1 image already in the cache.
  cached=$(ls -t "$cache"/linux-image-6.1*-amd64_*.deb 2>/dev/null | head -n 1 || true)
  [ -n "$cached" ] || { echo "error: no Debian 6.1 kernel package known (apt-cache depends linux-image-amd64)" >&2; exit 1; }
  kernel_pkg=$(basename "$cached" | cut -d_ -f1)
fi
kernel_deb=$(download "$kernel_pkg")
udev_deb=$(download udev)

rm -rf "$stage.tmp"
mkdir -p "$stage.tmp/x"
dpkg-deb --fsys-tarfile "$kernel_deb" |
  tar -x -C "$stage.tmp/x" --wildcards './boot/vmlinuz-*' \
      './lib/modules/*/kernel/drivers/usb/*' './lib/modules/*/kernel/drivers/media/*'
dpkg-deb --fsys-tarfile "$udev_deb" |
  tar -x -C "$stage.tmp/x" ./bin/udevadm ./lib/udev/rules.d/50-udev-default.rules

"$here/extract-vmlinux.sh" "$stage.tmp/x"/boot/vmlinuz-* "$stage.tmp/vmlinux"

# Module closure, dependencies first. Module names treat '-' and '_' alike.
moddir=$(echo "$stage.tmp/x"/lib/modules/*/kernel)
mkdir -p "$stage.tmp/modules"
: >"$stage.tmp/modules/load-order"
find "$moddir" -name '*.ko' >"$stage.tmp/all-modules"
find_module() {
  local name
  name=$(echo "$1" | tr '_' '-')
  grep -E "/($name|$(echo "$name" | tr '-' '_'))\.ko\$" "$stage.tmp/all-modules" | head -n 1
}
add_module() {
  local name file deps dep
  name=$(echo "$1" | tr '_' '-')
  grep -qx "$name" "$stage.tmp/modules/load-order" && return 0
  file=$(find_module "$name")
  [ -n "$file" ] || { echo "error: kernel module $name not found in $kernel_deb" >&2; exit 1; }
  deps=$(tr '\0' '\n' <"$file" | sed -n 's/^depends=//p' | tr ',' ' ')
  for dep in $deps; do add_module "$dep"; done
  cp "$file" "$stage.tmp/modules/$name.ko"
  echo "$name" >>"$stage.tmp/modules/load-order"
}
for m in $wanted; do add_module "$m"; done

mkdir -p "$stage.tmp/udev/rules.d"
cp "$stage.tmp/x/bin/udevadm" "$stage.tmp/udev/udevadm"
cp "$stage.tmp/x/lib/udev/rules.d/50-udev-default.rules" "$stage.tmp/udev/rules.d/"
echo "$kernel_pkg $(basename "$kernel_deb") $(basename "$udev_deb")" >"$stage.tmp/packages"

rm -rf "$stage.tmp/x" "$stage.tmp/all-modules" "$stage"
mv "$stage.tmp" "$stage"
echo "Guest system: $(cat "$stage/packages"); modules: $(tr '\n' ' ' <"$stage/modules/load-order")"
