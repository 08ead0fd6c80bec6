#!/usr/bin/env bash
# Runs clang-tidy with the project's .clang-tidy over the project's sources of a configured build
# (its compile_commands.json), in parallel. Prints every finding once, as
#   folder/File.cpp:LINE:COL: warning: what is wrong [check-name]
# and fails when there is any (or when clang-tidy cannot parse a file).
#
# usage: scripts/tidy.sh [-p BUILD_DIR] [-j JOBS] [FOLDER...]
#   BUILD_DIR  a configured build (default: build)
#   FOLDER...  folders of the tree to check, e.g. "base platform" (default: every folder)
#   ZOVA_CLANG_TIDY=/path/to/clang-tidy picks the binary (default: clang-tidy-14, clang-tidy).
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$ROOT/build"
JOBS="$(nproc 2>/dev/null || echo 2)"
while getopts "p:j:" opt; do
  case "$opt" in
    p) BUILD="$(cd "$OPTARG" && pwd)" ;;
    j) JOBS="$OPTARG" ;;
    *) sed -n '2,11p' "${BASH_SOURCE[0]}" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
FOLDERS=("$@")

TIDY="${ZOVA_CLANG_TIDY:-}"
if [ -z "$TIDY" ]; then
  TIDY="$(command -v clang-tidy-14 || command -v clang-tidy || true)"
fi
[ -n "$TIDY" ] || { echo "error: clang-tidy not found (scripts/deps.sh installs it)" >&2; exit 2; }
DB="$BUILD/compile_commands.json"
[ -f "$DB" ] || { echo "error: no $DB: configure that build first" >&2; exit 2; }

# The project's own translation units of the build, below the chosen folders: no generated
# sources (the build tree's), no test fixtures that are data for another check.
mapfile -t FILES < <(python3 - "$DB" "$ROOT" "$BUILD" "${FOLDERS[@]}" <<'EOF'
import json, os, sys
db, root, build, folders = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
seen = set()
for entry in json.load(open(db)):
    path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
    rel = os.path.relpath(path, root)
    if rel.startswith("..") or path.startswith(build + os.sep) or rel.startswith("build"):
        continue
    if rel.startswith("tests/layers/fixture/"):
        continue
    if folders and not any(rel == f or rel.startswith(f.rstrip("/") + "/") for f in folders):
        continue
    if rel not in seen:
        seen.add(rel)
        print(rel)
EOF
)
if [ ${#FILES[@]} -eq 0 ]; then
  echo "error: no sources of ${FOLDERS[*]:-the tree} in $DB" >&2
  exit 2
fi

# Headers are checked where the chosen folders' files include them, and only the project's own.
if [ ${#FOLDERS[@]} -eq 0 ]; then
  HEADERS="^$ROOT/(analytic|app|backend|base|bench|cli|controller|core|device|gui|platform|tests|tools)/"
else
  HEADERS="^$ROOT/($(IFS='|'; echo "${FOLDERS[*]%/}"))/"
fi

OUT="$(mktemp -d)"
trap 'rm -rf "$OUT"' EXIT
trap 'exit 130' INT TERM
start=$(date +%s)
cd "$ROOT"
# One clang-tidy per file, numbered; each writes its own output, so parallel runs never
# interleave. A run that fails (a file it cannot parse) leaves a note. The compiler's warnings
# are the build's business (ZOVA_WERROR): here they neither fail a file nor show.
printf '%s\n' "${FILES[@]}" | nl -nln -w1 -s' ' | \
  xargs -P "$JOBS" -L 1 sh -c \
    '"$0" -p "$1" --quiet --header-filter="$2" --extra-arg=-Wno-error \
         --extra-arg=-Wno-unknown-warning-option "$5" >"$3/$4.out" 2>&1 || echo "$5" >"$3/failed.$4"' \
    "$TIDY" "$BUILD" "$HEADERS" "$OUT" || true
elapsed=$(( $(date +%s) - start ))

# Findings, relative to the top of the tree, each once (a header's finding comes from every
# file that includes it), in file and line order.
findings="$(cat "$OUT"/*.out 2>/dev/null | grep -E '^[^ ].*:[0-9]+:[0-9]+: (warning|error): ' | \
  sed "s|^$ROOT/||" | sort -t: -k1,1 -k2,2n -k3,3n -u || true)"
count=0
if [ -n "$findings" ]; then
  count="$(printf '%s\n' "$findings" | wc -l)"
  printf '%s\n' "$findings"
fi
failed=0
if compgen -G "$OUT/failed.*" >/dev/null; then failed="$(cat "$OUT"/failed.* | wc -l)"; fi
printf 'clang-tidy: %d files in %ds with %s jobs: %d findings\n' "${#FILES[@]}" "$elapsed" "$JOBS" "$count"
if [ "$count" -gt 0 ] || [ "$failed" -gt 0 ]; then
  # A file that failed without a finding line (a crash, a missing include) shows its output.
  if [ "$count" -eq 0 ]; then cat "$OUT"/*.out; fi
  echo "error: clang-tidy found problems (fix them, or see CONTRIBUTING.md for a justified NOLINT)" >&2
  exit 1
fi
