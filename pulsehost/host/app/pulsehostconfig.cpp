// The pulsehost program's settings; see pulsehostconfig.h.
#include "pulsehost/host/app/pulsehostconfig.h"

#include <arpa/inet.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <utility>

#include "basekit/net/ethernetutility.h"

namespace {

std::string Trim(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return "";
    const size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

bool ParseInt(const std::string& v, int lo, int hi, int& out) {
    if (v.empty()) return false;
    char* end = nullptr;
    const long n = std::strtol(v.c_str(), &end, 10);
    if (*end != '\0' || n < lo || n > hi) return false;
    out = static_cast<int>(n);
    return true;
}

// One setting: its key, what it is, the values it takes and how a value is
// read. The table below is the only place that knows these: the reader
// applies its rows, and the usage text lists them, defaults taken from a
// default-built CPulseHostSettings.
struct SettingRow {
    const char* key;
    const char* meaning;
    // A number in lo..hi.
    int CPulseHostSettings::*number = nullptr;
    int lo = 0, hi = 0;
    // A text: one of the choices (each with what it runs), or a value that
    // check accepts ("" when it does; no check: any text).
    std::string CPulseHostSettings::*text = nullptr;
    std::vector<std::pair<const char*, const char*>> choices = {};
    const char* form = nullptr;  // the values a checked or free text takes
    std::string (*check)(const std::string& value) = nullptr;
};

std::string CheckAddress(const std::string& value) {
    in_addr a{};
    return inet_pton(AF_INET, value.c_str(), &a) == 1 ? "" : "bad value \"" + value + "\" for listen_address";
}

// Every entry must be an address or a network: one that is neither would
// admit nobody without a word.
std::string CheckFileTransferAllow(const std::string& value) {
    size_t from = 0;
    for (;;) {
        const size_t comma = value.find(',', from);
        const std::string entry = Trim(value.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
        uint32_t network = 0, mask = 0;
        if (!CEthernetUntility::ParseAdmittedPeer(entry, network, mask))
            return "bad entry \"" + entry + "\" for file_transfer_allow (expected a.b.c.d or a.b.c.d/0-32)";
        if (comma == std::string::npos) return "";
        from = comma + 1;
    }
}

std::string CheckClientAllow(const std::string& value) {
    for (const std::string& entry : SplitAddressList(value))
        if (!CEthernetUntility::IsAddressListEntry(entry)) return "bad value \"" + value + "\" for client_allow";
    return "";
}

// A socket path: its folder must exist, and the path fit a socket address.
std::string CheckSimControl(const std::string& value) {
    if (value == "default") return "";
    const size_t slash = value.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : value.substr(0, slash);
    struct stat st {};
    if (value.empty() || value.back() == '/' || value.size() >= sizeof(sockaddr_un::sun_path))
        return "bad value \"" + value + "\" for sim_control (a socket path of at most " +
               std::to_string(sizeof(sockaddr_un::sun_path) - 1) + " bytes, or default)";
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return "bad value \"" + value + "\" for sim_control: the folder " + folder + " does not exist";
    return "";
}

const std::vector<SettingRow>& SettingRows() {
    using S = CPulseHostSettings;
    static const std::vector<SettingRow> rows = {
        {.key = "listen_address", .meaning = "the address the controller server listens on",
         .text = &S::listen_address, .form = "a.b.c.d", .check = CheckAddress},
        {.key = "listen_port", .meaning = "the controller server's port; 0: any free port",
         .number = &S::listen_port, .lo = 0, .hi = 65535},
        {.key = "file_transfer_port", .meaning = "the file-transfer server's port",
         .number = &S::file_transfer_port, .lo = 0, .hi = 65535},
        {.key = "file_transfer_allow", .meaning = "the peers the file-transfer server admits",
         .text = &S::file_transfer_allow, .form = "comma-separated a.b.c.d or a.b.c.d/0-32",
         .check = CheckFileTransferAllow},
        {.key = "client_allow",
         .meaning = "the controller clients admitted; empty: loopback only (required when listen_address is not "
                    "a loopback address)",
         .text = &S::client_allow, .form = "comma-separated a.b.c.d or a.b.c.d/prefix", .check = CheckClientAllow},
        {.key = "handshake_timeout", .meaning = "seconds from a client's accept to its handshake",
         .number = &S::handshake_timeout, .lo = 1, .hi = 3600},
        {.key = "link_stall_timeout",
         .meaning = "seconds a client may stall in the middle of a message or take nothing sent to it",
         .number = &S::link_stall_timeout, .lo = 1, .hi = 3600},
        {.key = "card", .meaning = "the card set",
         .text = &S::card,
         .choices = {{"sim", "the simulated card set (the machine of scenario)"},
                     {"none", "no card: every client is told the card error"}}},
        {.key = "scenario", .meaning = "the simulated machine's scenario file; empty: a small default machine",
         .text = &S::scenario, .form = "a file path"},
        {.key = "sim_control", .meaning = "the simulator's control socket (fault injection); empty: none",
         .text = &S::sim_control, .form = "a socket path in an existing folder, or default", .check = CheckSimControl},
        {.key = "realtime", .meaning = "real-time scheduling and locked memory",
         .text = &S::realtime,
         .choices = {{"auto", "real time where the process is permitted, normal scheduling otherwise"},
                     {"off", "normal scheduling"}}},
        {.key = "ui", .meaning = "the main window",
         .text = &S::ui,
         .choices = {{"headless", "no window: boxes answer on standard error and the trace log"},
                     {"window", "the window on the display"}}},
        {.key = "allow_remote_poweroff", .meaning = "1: a client's power-off request powers the computer off",
         .number = &S::allow_remote_poweroff, .lo = 0, .hi = 1},
        {.key = "firmware_package", .meaning = "the card firmware package; empty: none",
         .text = &S::firmware_package, .form = "a file path"},
        {.key = "firmware_key_file", .meaning = "the firmware package's key file; empty: none",
         .text = &S::firmware_key_file, .form = "a file path"},
    };
    return rows;
}

// Applies one key; "" when done, else what is wrong.
std::string Apply(const std::string& key, const std::string& value, CPulseHostSettings& s) {
    for (const SettingRow& row : SettingRows()) {
        if (key != row.key) continue;
        if (row.number) return ParseInt(value, row.lo, row.hi, s.*row.number) ? "" : "bad value \"" + value + "\" for " + key;
        if (!row.choices.empty()) {
            for (const auto& choice : row.choices)
                if (value == choice.first) {
                    s.*row.text = value;
                    return "";
                }
            return "bad value \"" + value + "\" for " + key;
        }
        if (row.check) {
            const std::string why = row.check(value);
            if (!why.empty()) return why;
        }
        s.*row.text = value;
        return "";
    }
    return "unknown key \"" + key + "\"";
}

}  // namespace

bool PulseHostHelpAsked(const std::vector<std::string>& args) {
    for (const std::string& a : args)
        if (a == "--help") return true;
    return false;
}

std::string PulseHostUsage(const std::string& defaultFile) {
    const CPulseHostSettings defaults;
    std::string text =
        "usage: pulsehost [--config FILE] [--key=value ...]\n"
        "       pulsehost --help\n"
        "\n"
        "Settings file: " + defaultFile + "\n"
        "(beside the program; skipped when missing), or the FILE of --config (which must exist).\n"
        "One \"key = value\" a line, each key once; \"#\" starts a comment. Each key is also taken on the\n"
        "command line as --key=value, which wins over the file. An unknown key, a bad value or a key\n"
        "set twice in the file stops the start with its reason (exit code 2). The controller's period\n"
        "and its axis and thread counts are kept in PulseHost_PCIE.dat beside the program (the settings\n"
        "window writes it).\n"
        "\n"
        "Settings (key = values; default):\n";
    for (const SettingRow& row : SettingRows()) {
        std::string values, standard;
        if (row.number) {
            values = std::to_string(row.lo) + ".." + std::to_string(row.hi);
            standard = std::to_string(defaults.*row.number);
        } else {
            for (const auto& choice : row.choices) values += (values.empty() ? "" : " | ") + std::string(choice.first);
            if (values.empty()) values = row.form ? row.form : "a text";
            standard = defaults.*row.text;
        }
        text += "  " + std::string(row.key) + " = " + values + "; default " + (standard.empty() ? "empty" : standard) +
                "\n      " + row.meaning + "\n";
    }
    text += "\nRun modes:\n";
    for (const SettingRow& row : SettingRows())
        for (const auto& choice : row.choices) {
            std::string head = "  " + std::string(row.key) + " = " + choice.first;
            head.resize(std::max<size_t>(head.size() + 2, 20), ' ');
            text += head + choice.second + "\n";
        }
    return text;
}

std::vector<std::string> SplitAddressList(const std::string& list) {
    std::vector<std::string> entries;
    size_t from = 0;
    while (from <= list.size()) {
        size_t comma = list.find(',', from);
        if (comma == std::string::npos) comma = list.size();
        const std::string entry = Trim(list.substr(from, comma - from));
        if (!entry.empty()) entries.push_back(entry);
        from = comma + 1;
    }
    return entries;
}

int LoadPulseHostSettings(const std::vector<std::string>& args, const std::string& defaultFile,
                          CPulseHostSettings& settings, std::string& error) {
    std::string file = defaultFile;
    bool required = false;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--config") {
            // Without its file the option would leave the default file (or
            // the defaults) in use as if nothing had been asked.
            if (i + 1 >= args.size()) {
                error = "argument \"--config\": expected a settings file after it";
                return 0;
            }
            file = args[++i];
            required = true;
        } else if (args[i].rfind("--config=", 0) == 0) {
            file = args[i].substr(9);
            required = true;
        }
    }
    // A folder (or another kind of file) opens as a stream that reads nothing.
    struct stat st {};
    const bool there = ::stat(file.c_str(), &st) == 0;
    if (there && !S_ISREG(st.st_mode)) {
        error = "settings file " + file + " is not a regular file";
        return 0;
    }
    std::ifstream in(file);
    if (!in) {
        // Only a default file that is not there means the defaults: one that
        // is there and does not open is no absent file.
        if (required || there) {
            error = "settings file " + file + " cannot be read";
            return 0;
        }
    } else {
        std::string line;
        int number = 0;
        std::map<std::string, int> seen;  // key -> the line that set it
        while (std::getline(in, line)) {
            ++number;
            // An editor's UTF-8 byte-order mark is no part of the first key.
            if (number == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
            // A NUL byte (binary junk) would end the value wherever it is used
            // as a C string (an address, a path), while the whole line was checked.
            if (line.find('\0') != std::string::npos) {
                error = file + ":" + std::to_string(number) + ": a NUL byte in the line";
                return 0;
            }
            const size_t hash = line.find('#');
            if (hash != std::string::npos) line.resize(hash);
            line = Trim(line);
            if (line.empty()) continue;
            const size_t eq = line.find('=');
            if (eq == std::string::npos) {
                error = file + ":" + std::to_string(number) + ": expected key = value";
                return 0;
            }
            const std::string key = Trim(line.substr(0, eq));
            std::string why = Apply(key, Trim(line.substr(eq + 1)), settings);
            // A second line for a key would silently undo the first (a second
            // client_allow line drops the first's clients); the command line
            // is the way to override the file.
            const auto earlier = seen.emplace(key, number);
            if (why.empty() && !earlier.second)
                why = "\"" + key + "\" is already set on line " + std::to_string(earlier.first->second);
            if (!why.empty()) {
                error = file + ":" + std::to_string(number) + ": " + why;
                return 0;
            }
        }
        // A read that failed (an I/O error of the medium) ends the lines as
        // the end of the file does: the lines after it are not there, and
        // their keys would silently keep their defaults.
        if (in.bad()) {
            error = "settings file " + file + " cannot be read after line " + std::to_string(number);
            return 0;
        }
    }
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--config") {
            ++i;
            continue;
        }
        if (a.rfind("--config=", 0) == 0) continue;
        const size_t eq = a.find('=');
        if (a.rfind("--", 0) != 0 || eq == std::string::npos) {
            error = "argument \"" + a + "\": expected --key=value";
            return 0;
        }
        const std::string why = Apply(a.substr(2, eq - 2), a.substr(eq + 1), settings);
        if (!why.empty()) {
            error = "argument \"" + a + "\": " + why;
            return 0;
        }
    }
    // Beyond loopback, anyone who reaches the port could drive the machine:
    // the admitted peers must be named.
    if (!CEthernetUntility::IsLoopbackAddress(settings.listen_address) && SplitAddressList(settings.client_allow).empty()) {
        error = file + ": listen_address " + settings.listen_address +
                " is not a loopback address: client_allow must name the admitted clients (addresses or a.b.c.d/prefix)";
        return 0;
    }
    return 1;
}
