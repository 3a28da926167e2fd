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
#   drawconv/testdata/fuzz/records), csv (the CSV reader and writer; kept inputs in
#   basekit/persist/testdata/fuzz/csv), hugepackgroup (received group messages), hashstore_file
#   (a hash-store file and the ".tmp" of an interrupted save: recovery, load, save),
#   storedfiles (matrix data files and buffers, variable files, language
#   workbooks; builds the workbook library stand-in beside the target and
#   writes its own seeds).
set -e
target=${FUZZ_TARGET:-serialize}
root=$(cd "$(dirname "$0")/.." && pwd)
out=${FUZZ_OUT:-/tmp/zr-fuzz}
mkdir -p "$out/corpus_$target"
# The library sources of the given folders: no tests, no test helpers, no
# test program mains (libFuzzer brings its own main).
sources() {
    find "$@" -name '*.cpp' ! -name '*_test.cpp' ! -name '*_testhelper.cpp' ! -name '*_testmain.cpp' -print
}
srcs=$(sources "$root/basekit" "$root/platform/win" "$root/platform/ui")
case "$target" in engine_record | request_check) srcs="$srcs $(sources "$root/protocol")" ;; esac
if [ "$target" = drawconv_hpgl ]; then
    # The PLT sender opens and trims through the drawing work folder's helpers.
    srcs="$srcs $(sources "$root/drawconv/plt") $root/drawconv/dxf/workfolder.cpp"
    # The first byte of an input picks the chunk pattern; kept inputs have it already.
    for f in "$root"/drawconv/testdata/plt/*.plt; do
        { printf '\000'; cat "$f"; } >"$out/corpus_$target/seed_$(basename "$f")"
    done
    cp "$root"/drawconv/testdata/fuzz/hpgl/* "$out/corpus_$target/" 2>/dev/null || true
fi
if [ "$target" = drawconv_records ]; then
    # The PLT sender opens and trims through the drawing work folder's helpers.
    srcs="$srcs $(sources "$root/drawconv/plt") $root/drawconv/dxf/workfolder.cpp"
    cp "$root"/drawconv/testdata/fuzz/records/* "$out/corpus_$target/" 2>/dev/null || true
fi
if [ "$target" = csv ]; then
    cp "$root"/basekit/persist/testdata/fuzz/csv/* "$out/corpus_$target/" 2>/dev/null || true
fi
extra_libs=""
if [ "$target" = drawconv_dxf ] || [ "$target" = drawconv_dxfcb ]; then
    srcs="$srcs $(sources "$root/drawconv/dxf")"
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
    2>"$out/build_$target.log" || { tail -20 "$out/build_$target.log"; exit 1; }
if [ "$target" = storedfiles ]; then
    # The language table loads the workbook library at run time: a sanitized
    # build of the stand-in, named through the library's variable.
    clang++ -std=c++20 -O1 -g -fsanitize=address,undefined -fno-sanitize-recover=all -fPIC -shared -I"$root" \
        $(sources "$root/standins/sheetwright") -o "$out/libSheetwright.so" \
        $(pkg-config --cflags --libs xlsxwriter minizip expat freexl) 2>>"$out/build_$target.log" || { tail -20 "$out/build_$target.log"; exit 1; }
    export ZR_SHEETWRIGHT_LIBRARY="$out/libSheetwright.so"
    FUZZ_WRITE_SEEDS="$out/corpus_$target" "$out/${target}_fuzz"
fi
"$out/${target}_fuzz" -max_total_time="${1:-120}" -max_len=4096 "$out/corpus_$target"
