// DeployAgent: the deployment service of a controller PC. It answers the
// requests of the deployment client (upload, download, CRC, start and close
// programs, its own path, folder lists, 7z archives) over the framed
// request/reply link on TCP, and the round-trip discovery questions on UDP.
//
// It writes files and starts programs at a network peer's request, so:
//  - it listens on 127.0.0.1 unless its settings name another address;
//  - a peer outside the admitted list (empty: 127.0.0.0/8), and any
//    shared-memory peer, is closed at accept;
//  - every peer path is put in "/" form and resolved beneath the root with
//    openat2(RESOLVE_BENEATH): "..", absolute paths outside the root and
//    symbolic links leading out are refused; the agent's own program,
//    settings, trust file, port file and log are never written;
//  - request 6 starts only a regular program inside the root that its
//    operator trusts (the trust-file rule of the Vireo service);
//  - request 7 closes only processes of its own user whose program lies
//    inside the root;
//  - every path it hands to the command interpreter is quoted.
// Requests of one connection are served one at a time on its dispatch
// thread; SIGTERM (or SIGINT) ends the service in order.
#pragma once

#include <string>
#include <vector>

namespace deployagent {

// Runs the service with the program's arguments; returns the exit code
// (0 after SIGTERM, 2 when the settings or the listener fail).
int RunDeployAgent(const std::vector<std::string>& args);

}  // namespace deployagent
