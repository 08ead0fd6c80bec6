# Helpers for the guest's run scripts (sourced by /init before /zova/run.sh).
# Every step is framed by marker lines that the host test reads from the serial console:
#   ==== zova-step NAME begin UPTIME
#   ... output ...
#   ==== zova-step NAME exit STATUS UPTIME

uptime_seconds() {
  cut -d' ' -f1 /proc/uptime
}

# quoted ARG...: the arguments as one shell command line.
quoted() {
  for arg in "$@"; do
    printf " '%s'" "$(printf '%s' "$arg" | sed "s/'/'\\\\''/g")"
  done
}

# as_user COMMAND...: runs COMMAND as the desktop user "zova" (uid 1000, group video); su
# builds the user's groups from /etc/group, as a login does.
as_user() {
  su -s /bin/sh zova -c "cd /home/zova && exec$(quoted "$@")"
}

# step NAME COMMAND...: runs COMMAND as the desktop user, framed by markers.
step() {
  name=$1
  shift
  echo "==== zova-step $name begin $(uptime_seconds)"
  as_user "$@" 2>&1
  echo "==== zova-step $name exit $? $(uptime_seconds)"
}

# root_step NAME COMMAND...: the same, as root (guest diagnostics only).
root_step() {
  name=$1
  shift
  echo "==== zova-step $name begin $(uptime_seconds)"
  "$@" 2>&1
  echo "==== zova-step $name exit $? $(uptime_seconds)"
}

# wait_for_video SECONDS: waits until /dev/video0 exists and the user may open it.
wait_for_video() {
  n=$(($1 * 10))
  while [ "$n" -gt 0 ]; do
    if [ -c /dev/video0 ] && su -s /bin/sh zova -c 'test -r /dev/video0 -a -w /dev/video0'; then
      return 0
    fi
    usleep 100000
    n=$((n - 1))
  done
  echo "zova-guest: /dev/video0 did not become usable"
  return 1
}

# background NAME COMMAND...: starts COMMAND as the user, output to /tmp/NAME.out.
background() {
  name=$1
  shift
  # exec all the way down, so that $! is the program itself
  (exec su -s /bin/sh zova -c "exec$(quoted "$@")") >"/tmp/$name.out" 2>&1 &
  eval "bg_$name=\$!"
}

# finish_background NAME: stops a background command and prints its output as a step.
finish_background() {
  name=$1
  eval "pid=\$bg_$name"
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  echo "==== zova-step $name begin $(uptime_seconds)"
  cat "/tmp/$name.out"
  echo "==== zova-step $name exit 0 $(uptime_seconds)"
}

# wait_for_count FILE TEXT COUNT SECONDS: waits until COUNT lines of FILE contain TEXT.
wait_for_count() {
  n=$(($4 * 10))
  while [ "$n" -gt 0 ]; do
    [ "$(grep -c -F "$2" "$1" 2>/dev/null)" -ge "$3" ] 2>/dev/null && return 0
    usleep 100000
    n=$((n - 1))
  done
  echo "zova-guest: '$2' did not appear $3 times in $1"
  return 1
}

# recorded_step NAME COMMAND...: step NAME with the program's conversation with the camera
# recorded (ZOVA_RECORD), then the recording, gzipped and in base64, as step NAME.recording.
# The kernel's console messages are held back meanwhile: a line of one inside the base64
# text would spoil it.
recorded_step() {
  name=$1
  shift
  step "$name" env "ZOVA_RECORD=/home/zova/$name.recording.json" "$@"
  level=$(cut -f1 /proc/sys/kernel/printk)
  dmesg -n 1
  echo "==== zova-step $name.recording begin $(uptime_seconds)"
  gzip -c "/home/zova/$name.recording.json" | base64
  echo "==== zova-step $name.recording exit $? $(uptime_seconds)"
  dmesg -n "$level"
}
