// A machine application in miniature for the wrapper's start test: asks the
// controller wrapper to start the PC server program beside it ("1") or not
// ("0"), then ends; the server runs on.
#include <cstdlib>

#include "axisplus/motionlib/controller_wrapper.h"

int main(int argc, char** argv) {
    CControllerWrapper wrapper;
    wrapper.StartPcServer(argc > 1 ? std::atoi(argv[1]) : 0);
    return 0;
}
