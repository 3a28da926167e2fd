// Vireo_x64: the remote-call host service, or one of its user processes when
// started with the user-process switch (only the service passes it).
#include <cstring>
#include <string>
#include <vector>

#include "basekit/system/standardstreams.h"
#include "standins/vireo/vireoservice.h"

int main(int argc, char** argv) {
    OpenMissingStandardStreams();
    if (argc == 2 && std::strcmp(argv[1], vireo::kUserProcessSwitch) == 0) vireo::RunUserProcess();
    return vireo::RunService(std::vector<std::string>(argv, argv + argc));
}
