#!/bin/sh
# Builds the guest's initramfs: busybox, udevd, the camera's kernel modules, the given
# programs with the shared libraries they load (found with ldd), the firmware bundle, the
# accounts of a desktop (root and the user "zova" in group video) and the /init.
#
#   make-initramfs.sh STAGE BUNDLE OUT PROGRAM...
#
# STAGE is the output of fetch-guest-system.sh; PROGRAMs go to /usr/bin; BUNDLE to
# /usr/share/zova-fwupdate, where the program finds it beside /usr/bin.
set -eu
[ $# -ge 3 ] || { echo "usage: $0 STAGE BUNDLE OUT PROGRAM..." >&2; exit 2; }
stage=$1
bundle=$2
out=$3
shift 3
here=$(cd "$(dirname "$0")" && pwd)
root="$out.root"
busybox=$(command -v busybox)
case "$(file -L "$busybox" 2>/dev/null || true)" in
  *dynamically*) echo "error: $busybox is not the static busybox (install busybox-static)" >&2; exit 1 ;;
esac

rm -rf "$root"
mkdir -p "$root"/bin "$root"/sbin "$root"/usr/bin "$root"/usr/share "$root"/lib/modules \
         "$root"/etc/udev/rules.d "$root"/lib/udev/rules.d "$root"/proc "$root"/sys \
         "$root"/dev "$root"/run "$root"/tmp "$root"/root "$root"/home/zova "$root"/zova

cp "$busybox" "$root/bin/busybox"
for applet in $("$busybox" --list); do
  [ -e "$root/bin/$applet" ] || ln -s busybox "$root/bin/$applet"
done

cp "$stage"/modules/*.ko "$stage/modules/load-order" "$root/lib/modules/"
cp "$stage/udev/udevadm" "$root/bin/udevadm"
ln -s ../bin/udevadm "$root/sbin/systemd-udevd"
cp "$stage"/udev/rules.d/*.rules "$root/lib/udev/rules.d/"

# copy_with_libs FILE DEST: the file and every shared library ldd resolves for it.
copy_with_libs() {
  cp "$1" "$2"
  libs=$(ldd "$1" 2>/dev/null) || { echo "error: ldd cannot read $1" >&2; exit 1; }
  if echo "$libs" | grep -q "not found"; then
    echo "error: $1 needs libraries that ldd cannot find:" >&2
    echo "$libs" | grep "not found" >&2
    exit 1
  fi
  echo "$libs" | while read -r a b c _; do
    case "$a" in linux-vdso*) continue ;; esac
    if [ "$b" = "=>" ]; then lib=$c; else lib=$a; fi
    case "$lib" in /*) ;; *) continue ;; esac
    [ -e "$root$lib" ] && continue
    mkdir -p "$root$(dirname "$lib")"
    cp -L "$lib" "$root$lib"
  done
}
copy_with_libs "$stage/udev/udevadm" "$root/bin/udevadm"
for program in "$@"; do
  copy_with_libs "$program" "$root/usr/bin/$(basename "$program")"
done
# The loader where the ELF interpreter field points, even on a merged-/usr host.
interp=$(ldd "$stage/udev/udevadm" | awk '/ld-linux/ {print $1}')
if [ -n "$interp" ] && [ ! -e "$root$interp" ]; then
  mkdir -p "$root$(dirname "$interp")"
  cp -L "$interp" "$root$interp"
fi

mkdir -p "$root/usr/share/zova-fwupdate"
cp -R "$bundle"/. "$root/usr/share/zova-fwupdate/"

cat >"$root/etc/passwd" <<PASSWD
root:x:0:0:root:/root:/bin/sh
zova:x:1000:1000:Desktop user:/home/zova:/bin/sh
PASSWD
cat >"$root/etc/group" <<GROUP
root:x:0:
tty:x:5:
disk:x:6:
kmem:x:15:
dialout:x:20:
cdrom:x:24:
tape:x:26:
audio:x:29:
video:x:44:zova
input:x:101:
render:x:102:
kvm:x:103:
sgx:x:104:
zova:x:1000:
GROUP
chmod 0700 "$root/root"

cp "$here/guest-init.sh" "$root/init"
cp "$here/guest-lib.sh" "$root/lib/zova-guest.sh"
chmod 0755 "$root/init"

(cd "$root" && find . | LC_ALL=C sort | cpio -o -H newc -R 0:0 --quiet) >"$out.tmp"
mv "$out.tmp" "$out"
rm -rf "$root"
