// libFuzzer target: bytes decoded into a sequence of DXF reader callbacks
// (colours, NaN, infinities, huge and tiny values, counts that disagree with
// the points sent), then the final flush and the duplicate removal.
// Invariants: no report, no crash, every point finite, at most the point cap.
// Build and run: FUZZ_TARGET=drawconv_dxfcb fuzz/run.sh
#include <cstdio>
#include <cstdlib>
#include <string>

#include "drawconv/dxf/dxfcbfuzz_testhelper.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string broken = RunDxfCallbackFuzzInput(data, size);
    if (!broken.empty()) {
        std::fprintf(stderr, "invariant broken: %s\n", broken.c_str());
        std::abort();
    }
    return 0;
}
