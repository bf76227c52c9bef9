#!/bin/sh
# Builds web/sorvel-voiceover/vendor/mpeg/mpeg.wasm: libmpg123's layer I and
# II decoder from Debian's source package, with the glue in mpeg.c. Needs
# clang-14, lld-14, wasi-libc and libclang-rt-14-dev-wasm32, and the source,
# e.g. `apt-get source mpg123` with a deb-src entry: SRC is the folder
# holding mpg123-1.31.2/.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
src=${SRC:?the folder of the unpacked sources}
out="$here/../../web/sorvel-voiceover/vendor/mpeg/mpeg.wasm"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -a "$src/mpg123-1.31.2" "$work/mpg123"
cd "$work/mpg123"
cc="clang-14 --target=wasm32-wasi --sysroot=/usr -I/usr/include/wasm32-wasi"
CC="$cc" ./configure -q --host=wasm32-unknown-none --with-cpu=generic_fpu --disable-modules \
  --disable-largefile --disable-lfs-alias --disable-id3v2 --disable-icy --disable-ntom --disable-downsample \
  --disable-messages --disable-16bit --disable-8bit --disable-32bit --disable-equalizer --disable-layer3 \
  --disable-feature_report --with-default-audio=dummy --with-audio=dummy >/dev/null
make -s src/libmpg123/mpg123.h >/dev/null
# wasi-libc's lseek is a macro, which mpg123's reader struct member trips over.
printf '#include <unistd.h>\n#undef lseek\n' >nolseek.h
files="$here/mpeg.c src/compat/compat.c src/compat/compat_str.c"
for f in dct64 format frame id3 index layer1 layer2 libmpg123 optimize parse readers stringbuf synth_real tabinit; do
  files="$files src/libmpg123/$f.c"
done
# shellcheck disable=SC2086
$cc -L/usr/lib/wasm32-wasi -include nolseek.h -DHAVE_CONFIG_H -DGENERIC -DOPT_GENERIC -DREAL_IS_FLOAT -DNOXFERMEM \
  -Isrc -Isrc/compat -Isrc/libmpg123 -O2 -DNDEBUG -w -mexec-model=reactor \
  -Wl,--strip-all -Wl,--gc-sections -Wl,-z,stack-size=1048576 -o "$out" $files -lm
sha256sum "$out"
