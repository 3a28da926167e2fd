// The pulsehost program's settings; see pulsehostconfig.h.
#include "pulsehost/host/app/pulsehostconfig.h"

#include <arpa/inet.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cstdlib>
#include <fstream>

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

bool OneOf(const std::string& v, std::initializer_list<const char*> allowed, std::string& out) {
    for (const char* a : allowed)
        if (v == a) {
            out = v;
            return true;
        }
    return false;
}

// Applies one key; "" when done, else what is wrong.
std::string Apply(const std::string& key, const std::string& value, CPulseHostSettings& s) {
    bool ok = true;
    if (key == "listen_address") {
        in_addr a{};
        ok = inet_pton(AF_INET, value.c_str(), &a) == 1;
        if (ok) s.listen_address = value;
    } else if (key == "listen_port") {
        ok = ParseInt(value, 0, 65535, s.listen_port);
    } else if (key == "file_transfer_port") {
        ok = ParseInt(value, 0, 65535, s.file_transfer_port);
    } else if (key == "file_transfer_allow") {
        // Every entry must be an address or a network: one that is neither
        // would admit nobody without a word.
        size_t from = 0;
        for (;;) {
            const size_t comma = value.find(',', from);
            const std::string entry = Trim(value.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
            uint32_t network = 0, mask = 0;
            if (!CEthernetUntility::ParseAdmittedPeer(entry, network, mask))
                return "bad entry \"" + entry + "\" for file_transfer_allow (expected a.b.c.d or a.b.c.d/0-32)";
            if (comma == std::string::npos) break;
            from = comma + 1;
        }
        s.file_transfer_allow = value;
    } else if (key == "client_allow") {
        for (const std::string& entry : SplitAddressList(value)) ok = ok && CEthernetUntility::IsAddressListEntry(entry);
        if (ok) s.client_allow = value;
    } else if (key == "handshake_timeout") {
        ok = ParseInt(value, 1, 3600, s.handshake_timeout);
    } else if (key == "link_stall_timeout") {
        ok = ParseInt(value, 1, 3600, s.link_stall_timeout);
    } else if (key == "card") {
        ok = OneOf(value, {"sim", "none"}, s.card);
    } else if (key == "scenario") {
        s.scenario = value;
    } else if (key == "sim_control") {
        if (value != "default") {
            // A socket path: its folder must exist, and the path fit a socket address.
            const size_t slash = value.rfind('/');
            const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : value.substr(0, slash);
            struct stat st {};
            if (value.empty() || value.back() == '/' || value.size() >= sizeof(sockaddr_un::sun_path))
                return "bad value \"" + value + "\" for sim_control (a socket path of at most " +
                       std::to_string(sizeof(sockaddr_un::sun_path) - 1) + " bytes, or default)";
            if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
                return "bad value \"" + value + "\" for sim_control: the folder " + folder + " does not exist";
        }
        s.sim_control = value;
    } else if (key == "realtime") {
        ok = OneOf(value, {"auto", "off"}, s.realtime);
    } else if (key == "ui") {
        ok = OneOf(value, {"headless", "window"}, s.ui);
    } else if (key == "allow_remote_poweroff") {
        ok = ParseInt(value, 0, 1, s.allow_remote_poweroff);
    } else if (key == "firmware_package") {
        s.firmware_package = value;
    } else if (key == "firmware_key_file") {
        s.firmware_key_file = value;
    } else {
        return "unknown key \"" + key + "\"";
    }
    return ok ? "" : "bad value \"" + value + "\" for " + key;
}

}  // namespace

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
        if (args[i] == "--config" && i + 1 < args.size()) {
            file = args[i + 1];
            required = true;
        } else if (args[i].rfind("--config=", 0) == 0) {
            file = args[i].substr(9);
            required = true;
        }
    }
    // A folder (or another kind of file) opens as a stream that reads nothing.
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        error = "settings file " + file + " is not a regular file";
        return 0;
    }
    std::ifstream in(file);
    if (!in) {
        if (required) {
            error = "settings file " + file + " cannot be read";
            return 0;
        }
    } else {
        std::string line;
        int number = 0;
        while (std::getline(in, line)) {
            ++number;
            const size_t hash = line.find('#');
            if (hash != std::string::npos) line.resize(hash);
            line = Trim(line);
            if (line.empty()) continue;
            const size_t eq = line.find('=');
            if (eq == std::string::npos) {
                error = file + ":" + std::to_string(number) + ": expected key = value";
                return 0;
            }
            const std::string why = Apply(Trim(line.substr(0, eq)), Trim(line.substr(eq + 1)), settings);
            if (!why.empty()) {
                error = file + ":" + std::to_string(number) + ": " + why;
                return 0;
            }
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
