// CPulseHostApp: the pulsehost program. InitInstance reads the settings,
// keeps one instance per listen port, asks for real-time scheduling where
// permitted, starts the server container and serves until a signal or a
// client ends the program.
#pragma once

#include <string>
#include <vector>

#include "pulsehost/host/app/pulsehostconfig.h"

class CPulseHostApp {
public:
    // Runs the program; returns its exit code (2: the settings were refused).
    int InitInstance(const std::vector<std::string>& args);
};
