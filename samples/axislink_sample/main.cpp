// axislink_sample [HOST]: the sample application against PulseHost on HOST
// (default 127.0.0.1), TCP port 3233. Exit code 0 when every step gave the
// expected result, 1 otherwise.
#include <iostream>

#include "axislink/client/interface/dezuvavevuzavurodu.h"
#include "samples/axislink_sample/sampleprogram.h"

int main(int argc, char** argv) {
    const char* host = argc > 1 ? argv[1] : "127.0.0.1";
    DEZUvavevUzavurodu object;
    return axislink_sample::RunSample(object, host, 3233, std::cout);
}
