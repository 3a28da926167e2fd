#!/bin/sh
# Builds the serialize fuzz target with clang (libFuzzer + AddressSanitizer)
# against the library's sources, and runs it for the given seconds (default 120).
# Usage: fuzz/run.sh [seconds]
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
out=${FUZZ_OUT:-/tmp/zr-fuzz}
mkdir -p "$out/corpus"
srcs=$(find "$root/basekit" "$root/platform/win" -name '*.cpp' ! -name '*_test.cpp' ! -name '*_testhelper.cpp')
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -I"$root" -I/usr/include/hidapi \
    "$root/fuzz/serialize_fuzz.cpp" $srcs -o "$out/serialize_fuzz" \
    -lpthread -ldl -lboost_context -lhidapi-hidraw 2>"$out/build.log" || { tail -20 "$out/build.log"; exit 1; }
"$out/serialize_fuzz" -max_total_time="${1:-120}" -max_len=4096 "$out/corpus"
