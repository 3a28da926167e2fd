#!/bin/sh
# Builds one fuzz target with clang (libFuzzer + address and undefined-behaviour
# sanitizers) against the library's sources, and runs it for the given seconds
# (default 120).
# Usage: [FUZZ_TARGET=name] fuzz/run.sh [seconds]; name picks fuzz/<name>_fuzz.cpp:
#   serialize (default), structserialize, persist, remoteaccess, ftl_kvdb, engine_record and
#   request_check (both add the protocol module's sources: instruction records,
#   message table and its rules), drawconv_hpgl (adds ZR_DrawConv's PLT sources;
#   seeds from drawconv/testdata/plt and drawconv/testdata/fuzz/hpgl), drawconv_dxf (adds
#   ZR_DrawConv's DXF sources and dxflib; seeds from drawconv/testdata/dxf and
#   drawconv/testdata/fuzz/dxf), drawconv_dxfcb (the same sources; the bytes drive
#   the reader's callbacks; kept inputs in drawconv/testdata/fuzz/dxfcb), drawconv_records
#   (the same PLT sources; the bytes are a record file; seeds and kept inputs in
#   drawconv/testdata/fuzz/records).
set -e
target=${FUZZ_TARGET:-serialize}
root=$(cd "$(dirname "$0")/.." && pwd)
out=${FUZZ_OUT:-/tmp/zr-fuzz}
mkdir -p "$out/corpus_$target"
srcs=$(find "$root/basekit" "$root/platform/win" "$root/platform/ui" \
    -name '*.cpp' ! -name '*_test.cpp' ! -name '*_testhelper.cpp' -print)
case "$target" in engine_record | request_check) srcs="$srcs $(find "$root/protocol" -name '*.cpp' ! -name '*_test.cpp' ! -name '*_testhelper.cpp')" ;; esac
if [ "$target" = drawconv_hpgl ]; then
    srcs="$srcs $(find "$root/drawconv/plt" -name '*.cpp' ! -name '*_test.cpp' ! -name '*_testhelper.cpp')"
    # The first byte of an input picks the chunk pattern; kept inputs have it already.
    for f in "$root"/drawconv/testdata/plt/*.plt; do
        { printf '\000'; cat "$f"; } >"$out/corpus_$target/seed_$(basename "$f")"
    done
    cp "$root"/drawconv/testdata/fuzz/hpgl/* "$out/corpus_$target/" 2>/dev/null || true
fi
if [ "$target" = drawconv_records ]; then
    srcs="$srcs $(find "$root/drawconv/plt" -name '*.cpp' ! -name '*_test.cpp' ! -name '*_testhelper.cpp')"
    cp "$root"/drawconv/testdata/fuzz/records/* "$out/corpus_$target/" 2>/dev/null || true
fi
extra_libs=""
if [ "$target" = drawconv_dxf ] || [ "$target" = drawconv_dxfcb ]; then
    srcs="$srcs $(find "$root/drawconv/dxf" -name '*.cpp' ! -name '*_test.cpp' ! -name '*_testhelper.cpp')"
    extra_libs="$(pkg-config --cflags --libs dxflib)"
    if [ "$target" = drawconv_dxf ]; then
        cp "$root"/drawconv/testdata/dxf/*.dxf "$out/corpus_$target/"
        cp "$root"/drawconv/testdata/fuzz/dxf/* "$out/corpus_$target/" 2>/dev/null || true
    else
        cp "$root"/drawconv/testdata/fuzz/dxfcb/* "$out/corpus_$target/" 2>/dev/null || true
    fi
fi
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all -I"$root" -I/usr/include/hidapi \
    $(pkg-config --cflags cairo pangocairo) \
    "$root/fuzz/${target}_fuzz.cpp" $srcs -o "$out/${target}_fuzz" \
    -lpthread -ldl -lboost_context -lhidapi-hidraw -llapacke -lopenblas $(pkg-config --libs cairo pangocairo) $extra_libs \
    2>"$out/build.log" || { tail -20 "$out/build.log"; exit 1; }
"$out/${target}_fuzz" -max_total_time="${1:-120}" -max_len=4096 "$out/corpus_$target"
