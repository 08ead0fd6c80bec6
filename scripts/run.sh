#!/usr/bin/env bash
# The main job: installs what is missing, builds zova-fwupdate and runs it.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_deps
configure_build build

BIN="$ROOT/build/cli/zova-fwupdate"
[ -x "$BIN" ] || die "the build produced no $BIN"

say "zova-fwupdate --help"
# Without a display the help text goes to standard output.
env -u DISPLAY -u WAYLAND_DISPLAY "$BIN" --help
