#!/usr/bin/env bash
# Builds the Debian package from this tree: installs what the package build needs (only what is
# missing), runs dpkg-buildpackage -us -uc -b on a copy of the tree and checks the result with
# lintian (no error, no warning). The package lands in build/package/ (or $ZOVA_PACKAGE_DIR).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

OUT="${ZOVA_PACKAGE_DIR:-$ROOT/build/package}"

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; return; fi
  command -v sudo >/dev/null 2>&1 || die "installing packages needs root or sudo: $*"
  sudo "$@"
}

apt_install() {
  [ $# -gt 0 ] || return 0
  echo "Installing: $*"
  export DEBIAN_FRONTEND=noninteractive
  as_root apt-get update -qq || true
  as_root apt-get install -y -qq --no-install-recommends "$@"
}

say "Checking the Debian packages the package build needs"
# The tools of the package build itself, then debian/control's Build-Depends as dpkg sees them.
tools=()
for p in dpkg-dev debhelper fakeroot lintian; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || tools+=("$p")
done
apt_install "${tools[@]}"
if ! unmet="$(cd "$ROOT" && dpkg-checkbuilddeps 2>&1)"; then
  # "dpkg-checkbuilddeps: error: Unmet build dependencies: cmake (>= 3.25) scdoc ..."
  names="$(printf '%s\n' "$unmet" | sed -n 's/.*Unmet build dependencies: //p' |
           sed 's/([^)]*)//g; s/|[^ ]*//g')"
  [ -n "$names" ] || die "dpkg-checkbuilddeps failed: $unmet"
  # shellcheck disable=SC2086  # one word per package name
  apt_install $names
fi

# dpkg-buildpackage writes next to the source directory and leaves its work inside it: build on
# a copy, so neither the tree nor the directory above it changes.
# No package of an older tree may stay behind to be tested in place of this one.
mkdir -p "$OUT"
rm -f "$OUT"/*.deb
version="$(cd "$ROOT" && dpkg-parsechangelog -S Version)"
work="$OUT/work"
src="$work/zova-fwupdate-$version"
rm -rf "$work"
mkdir -p "$src"
tar -C "$ROOT" --exclude=./.git --exclude='./build*' --exclude=./obj-\* -cf - . | tar -C "$src" -xf -

say "Building the package zova-fwupdate $version with $JOBS jobs"
start=$SECONDS
(cd "$src" && DEB_BUILD_OPTIONS="parallel=$JOBS ${DEB_BUILD_OPTIONS:-}" dpkg-buildpackage -us -uc -b) \
  > "$work/build.log" 2>&1 || { tail -n 60 "$work/build.log" >&2; die "dpkg-buildpackage failed (log: $work/build.log)"; }
say "Package built in $((SECONDS - start)) s"

cp "$work"/*.deb "$OUT/"
changes=("$work"/*.changes)

say "lintian"
lintian --fail-on error,warning --info --display-level '>=warning' "${changes[0]}" \
  || die "lintian found errors or warnings in the package"
say "Done: $(ls "$OUT"/*.deb | tr '\n' ' ')"
