// libFuzzer target: any byte stream through the HPGL decoder and the parser's
// command processes, handed out in the chunk pattern the first byte picks.
// Invariants: every step returns 1, codes 0..26, errors 0..3, every
// parameter and record value finite, the read position never past the write
// position, no leak. Build and run: FUZZ_TARGET=drawconv_hpgl fuzz/run.sh
#include <cstdio>
#include <cstdlib>
#include <string>

#include "drawconv/plt/hpglfuzz_testhelper.h"
#include "platform/win/msgbox.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string folder = [] {
        char tmpl[] = "/tmp/zr_hpglfuzz_XXXXXX";
        return std::string(mkdtemp(tmpl) != nullptr ? tmpl : "/tmp");
    }();
    static const bool quiet = (SetMessageBoxCapture(true), true);
    (void)quiet;
    const std::string broken = RunHpglFuzzInput(data, size, folder + "/rec");
    TakeCapturedMessageBoxes();
    if (!broken.empty()) {
        std::fprintf(stderr, "invariant broken: %s\n", broken.c_str());
        std::abort();
    }
    return 0;
}
