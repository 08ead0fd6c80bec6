#!/bin/sh
# Writes the uncompressed ELF kernel held inside a bzImage. The boot image carries its payload
# compressed after a small decompressor stub; we look for each compression format's magic and
# keep the first stream that decompresses to an ELF file. Booting the ELF directly (PVH) is
# much faster under TCG than letting the stub decompress.
set -eu
[ $# -eq 2 ] || { echo "usage: $0 BZIMAGE OUT" >&2; exit 2; }
img=$1
out=$2
tmp="$out.part"
trap 'rm -f "$tmp"' EXIT

is_elf() {
  [ "$(head -c 4 "$1" | od -An -tx1 | tr -d ' \n')" = "7f454c46" ]
}

# try MAGIC_REGEX DECOMPRESSOR...
try() {
  magic=$1
  shift
  command -v "$1" >/dev/null 2>&1 || return 1
  for pos in $(LC_ALL=C grep -obUaP "$magic" "$img" | cut -d: -f1); do
    tail -c +"$((pos + 1))" "$img" | "$@" >"$tmp" 2>/dev/null || true
    if [ -s "$tmp" ] && is_elf "$tmp"; then
      mv "$tmp" "$out"
      return 0
    fi
  done
  return 1
}

try '\x1f\x8b\x08' gzip -dc && exit 0
try '\xfd\x37\x7a\x58\x5a\x00' xz -dc && exit 0
try '\x28\xb5\x2f\xfd' zstd -dc && exit 0
try '\x42\x5a\x68' bzip2 -dc && exit 0
try '\x5d\x00\x00\x00' xz -dc --format=lzma && exit 0
try '\x02\x21\x4c\x18' lz4 -dc && exit 0
try '\x89\x4c\x5a\x4f' lzop -dc && exit 0
echo "error: no compressed ELF kernel found in $img" >&2
exit 1
