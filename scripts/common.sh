# Shared by run.sh and test.sh: where things are and how to configure and build.
# shellcheck shell=bash

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="$(nproc 2>/dev/null || echo 2)"

say() { printf '\n==> %s\n' "$*"; }
die() { printf 'error: %s\n' "$*" >&2; exit 1; }

install_deps() {
  say "Checking the Debian packages the build needs"
  bash "$ROOT/scripts/deps.sh" || die "installing the missing packages failed (it needs root or sudo)"
}

# configure_build DIR [extra cmake options...]
configure_build() {
  local dir="$1"; shift
  say "Configuring $dir"
  local launcher=()
  # A compiler cache makes the second and later builds of a tree (and of its worktrees) cheap.
  if command -v ccache >/dev/null 2>&1; then
    export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$ROOT}"
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  cmake -G Ninja -S "$ROOT" -B "$ROOT/$dir" -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" "$@" \
    || die "cmake could not configure $dir"
  say "Building $dir with $JOBS jobs"
  cmake --build "$ROOT/$dir" -j "$JOBS" || die "the build in $dir failed"
}
