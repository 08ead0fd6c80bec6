#!/usr/bin/env bash
# The test command: installs what is missing, builds (warnings are errors) and runs every test,
# the format and clang-tidy checks among them, then again under AddressSanitizer+UBSan and
# ThreadSanitizer in their own build directories (without the format and clang-tidy checks,
# which read only the sources).
# ZOVA_SANITIZERS="address thread" (default) picks the sanitizer passes; "" skips them.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

SANITIZERS="${ZOVA_SANITIZERS-address thread}"
# The sanitizers' own advice: -O1 keeps their reports exact; line tables (-g1) are enough for the
# stack traces and halve the build against -O2 -g.
SANITIZER_FLAGS=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1"
                 "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1")

failed=()

# A failing pass does not stop the others; the script fails at the end, naming every one.
run_tests() {
  local dir="$1"; shift
  say "Running the tests of $dir"
  # Tests must not open windows on whatever display the caller has.
  if ! env -u DISPLAY -u WAYLAND_DISPLAY "$@" \
      ctest --test-dir "$ROOT/$dir" --output-on-failure -j "$JOBS"; then
    printf 'error: tests failed in %s\n' "$dir" >&2
    failed+=("$dir")
  fi
}

install_deps

configure_build build -DZOVA_WERROR=ON
# The Debian package, built once from the plain pass; the plain tests install it into a scratch
# root and run it (the sanitizer passes have no package and skip that test).
say "Building the Debian package"
if ! bash "$ROOT/scripts/package.sh"; then
  printf 'error: the Debian package could not be built\n' >&2
  failed+=("package")
fi
run_tests build

for sanitizer in $SANITIZERS; do
  case "$sanitizer" in
    address)
      configure_build build-asan -DZOVA_WERROR=ON -DZOVA_SANITIZE_ADDRESS=ON "${SANITIZER_FLAGS[@]}"
      ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
        run_tests build-asan
      ;;
    thread)
      configure_build build-tsan -DZOVA_WERROR=ON -DZOVA_SANITIZE_THREAD=ON "${SANITIZER_FLAGS[@]}"
      # ThreadSanitizer refuses some randomised address layouts; run its tests without one.
      prefix=()
      if command -v setarch >/dev/null 2>&1 && setarch "$(uname -m)" -R true 2>/dev/null; then
        prefix=(setarch "$(uname -m)" -R)
      fi
      TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$ROOT/tests/tsan.supp" run_tests build-tsan "${prefix[@]}"
      ;;
    *) die "unknown sanitizer '$sanitizer' in ZOVA_SANITIZERS (use address, thread)" ;;
  esac
done

if [ ${#failed[@]} -gt 0 ]; then
  die "tests failed in: ${failed[*]}"
fi
say "All tests passed"
