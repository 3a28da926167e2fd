// libFuzzer target: any bytes as a CSV file through the reader, serial and
// parallel, and the written form of what it read back through it again.
// Invariants: both parses agree, the written form reads back to the same
// cells and writes the same bytes, no report, no crash, no leak.
// Build and run: FUZZ_TARGET=csv fuzz/run.sh
#include <string>

#include "basekit/persist/csvfuzz_testhelper.h"
#include "fuzz/abortonbroken.h"
#include "platform/win/msgbox.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (SetMessageBoxCapture(true), true);
    (void)quiet;
    const std::string broken = RunCsvFuzzInput(data, size);
    TakeCapturedMessageBoxes();
    AbortOnBroken(broken, data, size, "csv-broken.bin");
    return 0;
}
