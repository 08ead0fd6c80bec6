#!/usr/bin/env bash
# The main job: installs what is missing, builds zova-fwupdate and updates the bundled virtual
# camera: list the versions, update, list again. The update runs from the console, or with
# --window in the update window on the desktop, where a person drives it with the mouse.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

WINDOW=0
for arg in "$@"; do
  case "$arg" in
    --window) WINDOW=1 ;;
    *) die "unknown option '$arg' (scripts/run.sh [--window])" ;;
  esac
done
if [ "$WINDOW" = 1 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  die "--window needs a desktop session (DISPLAY or WAYLAND_DISPLAY is not set)"
fi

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

# The console runs never open a window.
console() { env -u DISPLAY -u WAYLAND_DISPLAY "$BIN" "$@"; }

say "zova-fwupdate --versioninfo (the camera before)"
console --versioninfo || die "--versioninfo failed with status $?"

status=0
if [ "$WINDOW" = 1 ]; then
  say "zova-fwupdate (the window: press Update now, then Agree; Close once the update is done)"
  "$BIN" || status=$?
  case "$status" in
    0) ;;
    1) die "the update failed or was not started (window status 1)" ;;
    3) die "the window ended with 'never update' (status 3); the camera was not updated" ;;
    21|22|23) die "the window ended with 'update later' (status $status); the camera was not updated" ;;
    *) die "the window ended with status $status" ;;
  esac
else
  say "zova-fwupdate --silentupdate"
  console --silentupdate || status=$?
  case "$status" in
    0) ;;
    2) die "--silentupdate found nothing to update (status 2); is the sample camera already current?" ;;
    *) die "--silentupdate failed with status $status" ;;
  esac
fi

say "zova-fwupdate --versioninfo (the camera after)"
console --versioninfo || die "--versioninfo failed with status $?"

say "Done: the virtual camera now runs the bundled firmware ($ZOVA_VIRTUAL_USB)"
