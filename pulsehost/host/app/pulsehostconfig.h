// The Linux settings of the pulsehost program: "pulsehost.conf" beside the
// program (or --config FILE) with "key = value" lines and "#" comments; each
// key is also accepted on the command line as --key=value, which wins. An
// unknown key or a bad value stops the start with a message naming its line.
// The keys, their values and defaults have one table (pulsehostconfig.cpp),
// which both the reader and the usage text (--help) use.
#pragma once

#include <string>
#include <vector>

struct CPulseHostSettings {
    std::string listen_address = "127.0.0.1";
    int listen_port = 3233;  // 0: any free port
    int file_transfer_port = 7592;
    std::string file_transfer_allow = "127.0.0.0/8";  // comma-separated addresses or a.b.c.d/prefix
    // The controller clients admitted, in the same form; empty: loopback
    // only. Required when listen_address is not a loopback address.
    std::string client_allow;
    int handshake_timeout = 5;  // seconds from a client's accept to its handshake
    int link_stall_timeout = 10;  // seconds a client may stall in the middle of a message or take nothing sent to it
    std::string card = "sim";  // sim | none
    std::string scenario;
    std::string sim_control;
    std::string realtime = "auto";  // auto | off
    std::string ui = "headless";    // headless | window
    int allow_remote_poweroff = 0;
    std::string firmware_package;
    std::string firmware_key_file;
};

// The entries of a comma-separated address list ("" for an empty list).
std::vector<std::string> SplitAddressList(const std::string& list);

// True when the command line asks for the usage ("--help").
bool PulseHostHelpAsked(const std::vector<std::string>& args);
// The usage text: the command line, the place of the settings file
// (defaultFile), every key with its values, its default and what it sets, and
// the run modes (the keys that choose one of a few ways to run).
std::string PulseHostUsage(const std::string& defaultFile);

// Reads the settings file (when it exists; a --config file must exist) and
// the command line. Returns 1; 0 with a message naming the file and line (or
// the argument) of the first unknown key or bad value.
int LoadPulseHostSettings(const std::vector<std::string>& args, const std::string& defaultFile,
                          CPulseHostSettings& settings, std::string& error);
