// libFuzzer target: any byte stream through the DXF reader's parsing path
// (no file, no backup copy). Invariants: no report, no crash, no hang, every
// point finite, at most the point cap. Build and run:
// FUZZ_TARGET=drawconv_dxf fuzz/run.sh
#include <cstdio>
#include <cstdlib>
#include <string>

#include "drawconv/dxf/dxffuzz_testhelper.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string broken = RunDxfFuzzInput(data, size);
    if (!broken.empty()) {
        std::fprintf(stderr, "invariant broken: %s\n", broken.c_str());
        std::abort();
    }
    return 0;
}
