// axislink_sample [--flat] [HOST]: the sample application against PulseHost
// on HOST (default 127.0.0.1), TCP port 3233, through the exported class or,
// with --flat, through the flat interface. Exit code 0 when every step gave
// the expected result, 1 otherwise.
#include <iostream>
#include <string_view>

#include "axislink/client/interface/dezuvavevuzavurodu.h"
#include "samples/axislink_sample/sampleprogram.h"

int main(int argc, char** argv) {
    const bool flat = argc > 1 && std::string_view(argv[1]) == "--flat";
    const int first = flat ? 2 : 1;
    const char* host = argc > first ? argv[first] : "127.0.0.1";
    if (flat) return axislink_sample::RunSampleFlat(host, std::cout);
    DEZUvavevUzavurodu object;
    return axislink_sample::RunSample(object, host, 3233, std::cout);
}
