#!/bin/sh
# Builds web/sorvel-voiceover/vendor/vorbis/vorbis.wasm: libvorbis's decoder
# and libogg's bit reader from Debian's source packages, with the glue in
# vorbis.c. Needs clang-14, lld-14, wasi-libc and libclang-rt-14-dev-wasm32,
# and the sources, e.g. `apt-get source libvorbis libogg` with a deb-src
# entry: SRC is the folder holding libvorbis-1.3.7/ and libogg-1.3.5/.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
src=${SRC:?the folder of the unpacked sources}
out="$here/../../web/sorvel-voiceover/vendor/vorbis/vorbis.wasm"
vorbis="$src/libvorbis-1.3.7"
ogg="$src/libogg-1.3.5"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/ogg"
sed -e 's/@INCLUDE_INTTYPES_H@/1/;s/@INCLUDE_STDINT_H@/1/;s/@INCLUDE_SYS_TYPES_H@/1/' \
  -e 's/@SIZE16@/int16_t/;s/@USIZE16@/uint16_t/;s/@SIZE32@/int32_t/;s/@USIZE32@/uint32_t/;s/@SIZE64@/int64_t/;s/@USIZE64@/uint64_t/' \
  "$ogg/include/ogg/config_types.h.in" >"$work/ogg/config_types.h"
files="$here/vorbis.c $ogg/src/bitwise.c"
for f in mdct smallft block envelope window lsp lpc analysis synthesis psy info floor1 floor0 res0 mapping0 registry codebook sharedbook bitrate; do
  files="$files $vorbis/lib/$f.c"
done
# shellcheck disable=SC2086
clang-14 --target=wasm32-wasi --sysroot=/usr -I/usr/include/wasm32-wasi -L/usr/lib/wasm32-wasi \
  -I"$work" -I"$ogg/include" -I"$vorbis/include" -I"$vorbis/lib" \
  -O2 -DNDEBUG -w -mexec-model=reactor -Wl,--strip-all -Wl,--gc-sections -Wl,-z,stack-size=1048576 \
  -o "$out" $files -lm
sha256sum "$out"
