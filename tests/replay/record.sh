#!/bin/sh
# Records tests/replay/recordings again from the QEMU guest's real kernels (6.1 and 6.12), for
# when the camera model, the guest bundle or the updater's conversation changed: the guest tests
# of both kernels run with ZOVA_RECORDINGS_OUT pointing at the folder, and each recorded step
# leaves SERIES-NAME.recording.json and SERIES-NAME.run.json (arguments, exit status, output).
# usage: tests/replay/record.sh [BUILD_DIR]    (default: build; about 80 s)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build}
cmake --build "$build" --target zova_qemu_e2e zova-fwupdate
rm -f "$here"/recordings/*.recording.json "$here"/recordings/*.run.json
ZOVA_RECORDINGS_OUT="$here/recordings" ctest --test-dir "$build" -L qemu -j 6 --output-on-failure
ls -l "$here/recordings"
