#!/usr/bin/env bash
# The main job: installs what is missing, builds zova-fwupdate and updates the bundled virtual
# camera from the console: list the versions, update, list again.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_deps
configure_build build

BIN="$ROOT/build/cli/zova-fwupdate"
SAMPLE="$ROOT/resources/virtual-camera.json"
[ -x "$BIN" ] || die "the build produced no $BIN"
[ -f "$SAMPLE" ] || die "the sample scenario $SAMPLE is missing"

# The update writes the camera's new firmware back into its scenario: work on a fresh copy.
WORK="$ROOT/build/main-job"
mkdir -p "$WORK"
cp "$SAMPLE" "$WORK/virtual-camera.json"
export ZOVA_VIRTUAL_USB="$WORK/virtual-camera.json"
export ZOVA_BUNDLE_DIR="$ROOT/resources"
unset DISPLAY WAYLAND_DISPLAY

say "zova-fwupdate --versioninfo (the camera before)"
"$BIN" --versioninfo || die "--versioninfo failed with status $?"

say "zova-fwupdate --silentupdate"
status=0
"$BIN" --silentupdate || status=$?
case "$status" in
  0) ;;
  2) die "--silentupdate found nothing to update (status 2); is the sample camera already current?" ;;
  *) die "--silentupdate failed with status $status" ;;
esac

say "zova-fwupdate --versioninfo (the camera after)"
"$BIN" --versioninfo || die "--versioninfo failed with status $?"

say "Done: the virtual camera now runs the bundled firmware ($ZOVA_VIRTUAL_USB)"
