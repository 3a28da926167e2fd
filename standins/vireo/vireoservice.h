// The Vireo service: listens for host-library clients, admits configured
// peers only, writes their deployments beneath its root, and gives each
// connection a user process of its own in which a trusted library runs.
//
// One thread accepts; one thread serves each connection (requests of one
// connection are carried one at a time). SIGTERM, or the restart after a
// test update, sets the stop descriptor: accepting ends, every connection
// ends its user process (detach, at most 10 s, then SIGKILL) and the service
// exits 0 (or executes its own program again for the restart).
#pragma once

#include <string>
#include <vector>

namespace vireo {

// The command-line switch that starts the program as a user process; only
// the service passes it.
constexpr const char* kUserProcessSwitch = "--vireo-user-process";
// The test switch: the first load of the update library answers -2 and the
// service then restarts (executes its own program without this switch).
constexpr const char* kTestUpdateSwitch = "--test-update-restart";

// Names of the service's own libraries (answered without loading anything).
constexpr const char* kUpdateLibraryName = "VireoUpdate_x64.dll";
constexpr const char* kServiceLibraryName = "VireoService_x64.dll";

// Runs the service with the program's arguments; returns the exit code.
int RunService(const std::vector<std::string>& args);

// Runs a user process on descriptor 3 (the socket pair end from the
// service); never returns.
[[noreturn]] void RunUserProcess();

}  // namespace vireo
