// libFuzzer target: any byte stream through the HPGL decoder and the parser's
// command processes, handed out in the chunk pattern the first byte picks.
// Invariants: every step returns 1, codes 0..26, errors 0..3, every
// parameter and record value finite, the read position never past the write
// position, no leak. Build and run: FUZZ_TARGET=drawconv_hpgl fuzz/run.sh
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "drawconv/plt/hpglfuzz_testhelper.h"
#include "platform/win/msgbox.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The record files go to a folder of their own (under TMPDIR when set),
    // removed when the run ends however many inputs it took.
    static const std::string folder = [] {
        const char* base = std::getenv("TMPDIR");
        std::string tmpl = std::string(base && *base ? base : "/tmp") + "/zr_hpglfuzz_XXXXXX";
        if (!mkdtemp(tmpl.data())) std::abort();
        static std::string made;
        made = tmpl;
        std::atexit([] { std::filesystem::remove_all(made); });
        return tmpl;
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
