// The pulsehost program's entry.
#include <string>
#include <vector>

#include "basekit/system/standardstreams.h"
#include "pulsehost/host/app/pulsehostapp.h"

int main(int argc, char** argv) {
    OpenMissingStandardStreams();
    std::vector<std::string> args(argv + 1, argv + argc);
    CPulseHostApp app;
    return app.InitInstance(args);
}
