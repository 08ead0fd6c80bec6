#!/bin/sh
# /init of the test guest: brings up a desktop-like minimum (udevd, the USB and video drivers,
# an unprivileged user in group video), runs the run script /zova/run.sh that the test puts
# into the initramfs, and powers off. Everything goes to the serial console.
export PATH=/usr/bin:/bin:/sbin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mkdir -p /dev/pts /run /tmp
mount -t tmpfs -o mode=0755 tmpfs /run
mount -t tmpfs -o mode=1777 tmpfs /tmp
chown 1000:1000 /home/zova  # the image's files all belong to root

echo "zova-guest: kernel $(uname -r), up $(cut -d' ' -f1 /proc/uptime) s"

/sbin/systemd-udevd --daemon 2>/dev/null ||
  echo "zova-guest: udevd did not start"
for m in $(cat /lib/modules/load-order); do
  insmod "/lib/modules/$m.ko" || echo "zova-guest: insmod $m failed"
done
echo "zova-guest: modules inserted, up $(cut -d' ' -f1 /proc/uptime) s"
udevadm settle --timeout=30 2>/dev/null
echo "zova-guest: drivers loaded, up $(cut -d' ' -f1 /proc/uptime) s"

. /lib/zova-guest.sh
# Kernel messages stay in its log (printed at the end) instead of breaking into the steps' lines.
dmesg -n 1
if [ -f /zova/run.sh ]; then
  . /zova/run.sh
else
  echo "zova-guest: no /zova/run.sh in the initramfs"
fi

root_step kernel-log dmesg
echo "zova-guest: done, up $(cut -d' ' -f1 /proc/uptime) s"
sync
poweroff -f
