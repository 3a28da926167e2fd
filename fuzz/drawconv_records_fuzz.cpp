// libFuzzer target: any bytes as a PLT record file (cut to whole 44-byte
// records) through the record walker, the group splitter and the PLT
// adapter's element walk. Invariants: every walker call takes at least one
// record or ends with 0 or -1, the walk ends, every curve point is a copy of
// a record's coordinates or is reached by an arc (a sample, or a position an
// arc left), no crash, no leak.
// Build and run: FUZZ_TARGET=drawconv_records fuzz/run.sh
#include <string>

#include "drawconv/plt/pltrecordsfuzz_testhelper.h"
#include "fuzz/abortonbroken.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (double threshold : {0.6, 3.1415926})
        AbortOnBroken(RunRecordsFuzzInput(data, size, threshold), data, size, "records-broken.rec");
    return 0;
}
