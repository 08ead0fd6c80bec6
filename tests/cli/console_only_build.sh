#!/bin/sh
# The console-only build: configures SOURCE in BUILD with -DZOVA_WINDOW=OFF while Qt cannot be
# found at all, builds it, checks that it has no window program and no Qt, and runs its tests.
#
#   console_only_build.sh SOURCE BUILD
set -eu
[ $# -eq 2 ] || { echo "usage: $0 SOURCE BUILD" >&2; exit 2; }
source=$1
build=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

launcher=""
if command -v ccache >/dev/null 2>&1; then
  launcher="-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache"
  export CCACHE_BASEDIR="$source"
fi
# The format and clang-tidy checks read only the sources: the build around this one runs them.
# shellcheck disable=SC2086
cmake -G Ninja -S "$source" -B "$build" -DCMAKE_BUILD_TYPE=Release -DZOVA_WINDOW=OFF \
  -DCMAKE_DISABLE_FIND_PACKAGE_Qt6=ON -DZOVA_QEMU_TESTS=OFF -DZOVA_STYLE_CHECKS=OFF $launcher >"$build.configure.log" 2>&1 ||
  { cat "$build.configure.log" >&2; fail "the console-only build does not configure without Qt"; }
cmake --build "$build" -j 4 >"$build.build.log" 2>&1 ||
  { tail -50 "$build.build.log" >&2; fail "the console-only build does not build"; }
if grep -q "warning:" "$build.build.log"; then
  grep "warning:" "$build.build.log" >&2
  fail "the console-only build has warnings"
fi

program="$build/cli/zova-fwupdate"
[ -x "$program" ] || fail "no $program"
[ ! -e "$build/cli/zova-fwupdate-window" ] || fail "a window program in a console-only build"
if ldd "$program" | grep -E "libQt|libcurl"; then fail "the console links a window library"; fi

# A window start says in one line that this build has none.
status=0
err=$(env -u DISPLAY -u WAYLAND_DISPLAY "$program" 2>&1 >/dev/null) || status=$?
[ "$status" = 1 ] || fail "a window start ended with $status"
case "$err" in
  "zova-fwupdate: this build has no update window; "*) ;;
  *) fail "a window start said: $err" ;;
esac
[ "$(printf '%s\n' "$err" | wc -l)" = 1 ] || fail "more than one line: $err"

cd "$build"
env -u DISPLAY ctest -j 4 -E "qemu|fuzz_targets_build" --output-on-failure >"$build.test.log" 2>&1 ||
  { grep -E "Failed|FAILED|Failure" "$build.test.log" | head -40 >&2; fail "tests of the console-only build fail"; }
echo "console-only build: $(grep -E 'tests passed' "$build.test.log")"
