// libFuzzer target: any bytes as a group message received from a peer.
// Invariants: a refused group delivers nothing and says why; a group taken
// delivers records inside it that gather into the same bytes again; no
// report, no crash, no out-of-range read.
// Build and run: FUZZ_TARGET=hugepackgroup fuzz/run.sh
#include "basekit/net/hugepackgroupfuzz_testhelper.h"
#include "fuzz/abortonbroken.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    AbortOnBroken(RunHugePackGroupFuzzInput(data, size), data, size, "group-broken.bin");
    return 0;
}
