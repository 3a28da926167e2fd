// libFuzzer target: any bytes as a PLT record file (cut to whole 44-byte
// records) through the record walker, the group splitter and the PLT
// adapter's element walk. Invariants: every walker call takes at least one
// record or ends with 0 or -1, the walk ends, every curve point is a copy of
// a record's coordinates or is reached by an arc (a sample, or a position an
// arc left), no crash, no leak.
// Build and run: FUZZ_TARGET=drawconv_records fuzz/run.sh
#include <cstdio>
#include <cstdlib>
#include <string>

#include "drawconv/plt/pltrecordsfuzz_testhelper.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (double threshold : {0.6, 3.1415926}) {
        const std::string broken = RunRecordsFuzzInput(data, size, threshold);
        if (!broken.empty()) {
            std::fprintf(stderr, "invariant broken: %s\n", broken.c_str());
            // The input is kept here too: the library's crash handler may end
            // the process before libFuzzer writes its artifact.
            if (FILE* f = std::fopen("records-broken.rec", "wb")) {
                std::fwrite(data, 1, size, f);
                std::fclose(f);
            }
            std::abort();
        }
    }
    return 0;
}
