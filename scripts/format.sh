#!/usr/bin/env bash
# Formats the project's C and C++ sources with clang-format and the tree's .clang-format.
#
# usage: scripts/format.sh [--check] [FILE...]
#   (no option)  rewrites every project source (or the FILEs given) in place
#   --check      changes nothing; lists each file that is not formatted, as
#                  path:LINE: not clang-formatted (first differing line)
#                and fails when there is any
#   ZOVA_CLANG_FORMAT=/path/to/clang-format picks the binary (default: clang-format-14,
#   clang-format). Another major version may format some lines differently.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
CHECK=0
if [ "${1:-}" = "--check" ]; then CHECK=1; shift; fi

FORMAT="${ZOVA_CLANG_FORMAT:-}"
if [ -z "$FORMAT" ]; then
  FORMAT="$(command -v clang-format-14 || command -v clang-format || true)"
fi
[ -n "$FORMAT" ] || { echo "error: clang-format not found (scripts/deps.sh installs it)" >&2; exit 2; }

cd "$ROOT"
if [ $# -gt 0 ]; then
  FILES=("$@")
else
  # The project's sources: every C/C++ file of the tree outside build trees, except the layer
  # check's fixtures (data for that test, not code of the project).
  mapfile -t FILES < <(find . \( -path './build*' -o -path './.git' -o -path './out' \
                                 -o -path './tests/layers/fixture' \) -prune -o \
                            -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' -o -name '*.cc' \
                                       -o -name '*.hpp' \) -print | sed 's|^\./||' | sort)
fi

if [ "$CHECK" -eq 0 ]; then
  printf '%s\0' "${FILES[@]}" | xargs -0 -n 16 -P "$(nproc 2>/dev/null || echo 2)" "$FORMAT" -i
  exit 0
fi

start=$(date +%s)
# Each file is compared with its formatted form; an offender is named with the first line that
# would change.
offenders="$(printf '%s\0' "${FILES[@]}" | xargs -0 -n 16 -P "$(nproc 2>/dev/null || echo 2)" \
  sh -c 'for f; do
           line=$("$0" "$f" | diff "$f" - | sed -n "1s/^\([0-9]*\).*/\1/p")
           [ -z "$line" ] || echo "$f:$line: not clang-formatted"
         done' "$FORMAT" | sort -t: -k1,1 || true)"
elapsed=$(( $(date +%s) - start ))
count=0
if [ -n "$offenders" ]; then
  printf '%s\n' "$offenders"
  count="$(printf '%s\n' "$offenders" | wc -l)"
fi
printf 'clang-format (%s): %d files checked in %ds: %d not formatted\n' \
  "$("$FORMAT" --version | sed -n 's/.*version \([0-9.]*\).*/\1/p')" "${#FILES[@]}" "$elapsed" "$count"
if [ "$count" -gt 0 ]; then
  echo "error: run scripts/format.sh to format them" >&2
  exit 1
fi
