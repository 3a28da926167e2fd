// The end of a fuzz input whose invariants broke: says what broke, keeps the
// input in keepFile (the library's crash handler may end the process before
// libFuzzer writes its artifact) and aborts. Nothing when broken is empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

inline void AbortOnBroken(const std::string& broken, const uint8_t* data, size_t size, const char* keepFile) {
    if (broken.empty()) return;
    std::fprintf(stderr, "invariant broken: %s\n", broken.c_str());
    if (FILE* f = std::fopen(keepFile, "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    std::abort();
}
