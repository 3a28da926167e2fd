// The file-backed registry; see winregcontrol.h and docs/arch/processes.md.
#include "basekit/system/winregcontrol.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/win/basekithooks.h"
#include "platform/win/filereplace.h"
#include "basekit/system/tracelog.h"
#include "platform/win/textconv.h"
#include "platform/win/winerror.h"

namespace {

constexpr const char* kFileTag = "ZR registry 1";
constexpr size_t kMaxFileBytes = 64u << 20;  // a registry file larger than this is refused as corrupt, and never written
constexpr size_t kMaxKeyNameUnits = 255;     // Windows' limit of one key name
// Windows' limit of a key tree's depth. The tree is written and torn down one
// call frame per level, so a deeper path (a damaged file can hold a line of a
// million levels) is refused rather than running the stack out.
constexpr size_t kMaxKeyDepth = 512;
constexpr DWORD kErrorInvalidData = 13;      // ERROR_INVALID_DATA: a damaged registry file
constexpr DWORD kErrorMoreData = 234;        // ERROR_MORE_DATA: the buffer is too small
constexpr DWORD kErrorNoMoreItems = 259;     // ERROR_NO_MORE_ITEMS: no value at that index

struct RegValue {
    std::u16string name;
    DWORD type = REG_NONE;
    std::string data;
};

struct RegKey {
    std::u16string name;
    std::vector<RegValue> values;
    std::vector<std::unique_ptr<RegKey>> subkeys;

    RegKey* FindSub(const std::u16string& sub) {
        for (auto& k : subkeys)
            if (WStrICmp(k->name.c_str(), sub.c_str()) == 0) return k.get();
        return nullptr;
    }
    RegValue* FindValue(const std::u16string& value) {
        for (auto& v : values)
            if (WStrICmp(v.name.c_str(), value.c_str()) == 0) return &v;
        return nullptr;
    }
};

const char* const kRootNames[] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_CONFIG", "HKEY_CURRENT_USER",
                                  "HKEY_LOCAL_MACHINE", "HKEY_USERS"};

// ---- Names in the file: percent-encoded UTF-8 -------------------------------
// Encoded: '%', '"', '[', ']', '\\', '=' and control characters, so that a key
// line and a value line can be split without any further quoting rule.

std::string EncodeName(const std::u16string& name) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : Utf16ToUtf8(name)) {
        if (c < 0x20 || c == 0x7F || c == '%' || c == '"' || c == '[' || c == ']' || c == '\\' || c == '=') {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool DecodeName(std::string_view text, std::u16string& name) {
    std::string bytes;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            bytes += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return false;
        int hi = HexDigit(text[i + 1]), lo = HexDigit(text[i + 2]);
        if (hi < 0 || lo < 0) return false;
        bytes += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    name = Utf8ToUtf16(bytes);
    return true;
}

// ---- The file ---------------------------------------------------------------

void WriteKey(std::string& out, const RegKey& key, const std::string& path) {
    static const char hex[] = "0123456789abcdef";
    out += '[';
    out += path;
    out += "]\n";
    for (const RegValue& v : key.values) {
        out += '"';
        out += EncodeName(v.name);
        out += "\"=";
        out += std::to_string(v.type);
        out += ':';
        for (unsigned char c : v.data) {
            out += hex[c >> 4];
            out += hex[c & 15];
        }
        out += '\n';
    }
    for (const auto& sub : key.subkeys) {
        std::string subPath = path.empty() ? EncodeName(sub->name) : path + "\\" + EncodeName(sub->name);
        WriteKey(out, *sub, subPath);
    }
}

// Parses the whole file into root. false: the file is not one of ours or is
// damaged; the caller then refuses the operation and leaves the file alone.
bool ParseFile(const std::string& text, RegKey& root) {
    size_t pos = 0;
    auto nextLine = [&](std::string_view& line) {
        if (pos >= text.size()) return false;
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        line = std::string_view(text).substr(pos, end - pos);
        pos = end + 1;
        return true;
    };
    // Every line is written with its '\n': a last line without one was cut
    // (a power cut before the file's last block reached the disk), and a
    // value cut inside its hex digits would read as a shorter value.
    if (text.empty() || text.back() != '\n') return false;
    std::string_view line;
    if (!nextLine(line) || line != kFileTag) return false;
    RegKey* current = nullptr;
    while (nextLine(line)) {
        if (line.empty()) continue;
        if (line.front() == '[') {
            if (line.back() != ']') return false;
            std::string_view path = line.substr(1, line.size() - 2);
            current = &root;
            size_t depth = 0;
            while (!path.empty()) {
                if (++depth > kMaxKeyDepth) return false;
                size_t sep = path.find('\\');
                std::string_view part = path.substr(0, sep);
                std::u16string name;
                if (part.empty() || !DecodeName(part, name)) return false;
                RegKey* sub = current->FindSub(name);
                if (!sub) {
                    current->subkeys.push_back(std::make_unique<RegKey>());
                    sub = current->subkeys.back().get();
                    sub->name = std::move(name);
                }
                current = sub;
                path = sep == std::string_view::npos ? std::string_view() : path.substr(sep + 1);
            }
        } else if (line.front() == '"') {
            if (!current) return false;
            size_t close = line.find('"', 1);
            if (close == std::string_view::npos || close + 1 >= line.size() || line[close + 1] != '=') return false;
            RegValue value;
            if (!DecodeName(line.substr(1, close - 1), value.name)) return false;
            std::string_view rest = line.substr(close + 2);
            size_t colon = rest.find(':');
            if (colon == std::string_view::npos || colon == 0) return false;
            unsigned long long type = 0;
            for (char c : rest.substr(0, colon)) {
                if (c < '0' || c > '9') return false;
                type = type * 10 + static_cast<unsigned>(c - '0');
                if (type > 0xFFFFFFFFull) return false;
            }
            value.type = static_cast<DWORD>(type);
            std::string_view hexText = rest.substr(colon + 1);
            if (hexText.size() % 2) return false;
            value.data.reserve(hexText.size() / 2);
            for (size_t i = 0; i < hexText.size(); i += 2) {
                int hi = HexDigit(hexText[i]), lo = HexDigit(hexText[i + 1]);
                if (hi < 0 || lo < 0) return false;
                value.data += static_cast<char>(hi * 16 + lo);
            }
            if (RegValue* old = current->FindValue(value.name)) {
                *old = std::move(value);
            } else {
                current->values.push_back(std::move(value));
            }
        } else {
            return false;
        }
    }
    return true;
}

bool MakeFolders(const std::string& folder) {
    std::string partial;
    size_t pos = 0;
    while (pos <= folder.size()) {
        size_t next = folder.find('/', pos);
        if (next == std::string::npos) next = folder.size();
        partial = folder.substr(0, next);
        if (!partial.empty() && ::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
        pos = next + 1;
    }
    struct stat info {};
    return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool ReadWhole(const std::string& path, std::string& text, bool& missing) {
    missing = false;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        missing = errno == ENOENT;
        return missing;
    }
    text.clear();
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || text.size() + static_cast<size_t>(n) > kMaxFileBytes) {
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return true;
}

bool WriteAtomically(const std::string& path, const std::string& text) {
    const std::string tmp = path + ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    return zrfile::WriteAndRename(fd, tmp, path, {{text.data(), text.size()}});
}

// Splits path into a known root name and the subkey names. false for an
// unknown root (also a lower-case one), a path without '\\', an empty or
// overlong key name inside the path. One closing '\\' is allowed.
bool SplitKeyPath(const WCHAR* path, std::string& rootName, std::vector<std::u16string>& keys) {
    if (!path) return false;
    std::u16string_view text(path);
    size_t sep = text.find(u'\\');
    if (sep == std::u16string_view::npos) return false;
    rootName = Utf16ToUtf8(text.substr(0, sep));
    bool known = false;
    for (const char* root : kRootNames) known = known || rootName == root;
    if (!known) return false;
    std::u16string_view rest = text.substr(sep + 1);
    if (!rest.empty() && rest.back() == u'\\') rest.remove_suffix(1);
    keys.clear();
    while (!rest.empty()) {
        size_t next = rest.find(u'\\');
        std::u16string_view part = rest.substr(0, next);
        if (part.empty() || part.size() > kMaxKeyNameUnits || keys.size() >= kMaxKeyDepth) return false;
        keys.emplace_back(part);
        rest = next == std::u16string_view::npos ? std::u16string_view() : rest.substr(next + 1);
    }
    return true;
}

// Runs one operation on the key at path under the root's file lock. op gets
// the key (created with its parents when missing) and sets changed when it
// modified the tree; the tree is written back when anything changed.
int RunOnKey(const WCHAR* path, const std::function<int(RegKey& key, bool& changed)>& op) {
    std::string rootName;
    std::vector<std::u16string> keys;
    if (!SplitKeyPath(path, rootName, keys)) {
        TraceLog2File(__PRETTY_FUNCTION__, __LINE__, (u"registry path refused: " + std::u16string(path ? path : u"(null)")).c_str());
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::string folder = CWinRegControl::GetRegistryFolder().ToUtf8();
    if (!MakeFolders(folder)) {
        SetLastErrorFromErrno();
        return 0;
    }
    const std::string file = folder + "/" + rootName + ".reg";
    const std::string lockPath = folder + "/" + rootName + ".lock";
    // The lock is on a file of its own: the data file is replaced by rename,
    // so a lock on it would be lost with the old inode.
    const zrfile::LockFileHold hold(lockPath, 0600);
    if (!hold.Held()) {
        SetLastErrorFromErrno();
        return 0;
    }
    int result = 0;
    std::string text;
    bool missing = false;
    RegKey root;
    if (ReadWhole(file, text, missing) && (missing || ParseFile(text, root))) {
        bool changed = false;
        RegKey* key = &root;
        for (const std::u16string& name : keys) {
            RegKey* sub = key->FindSub(name);
            if (!sub) {
                key->subkeys.push_back(std::make_unique<RegKey>());
                sub = key->subkeys.back().get();
                sub->name = name;
                changed = true;
            }
            key = sub;
        }
        result = op(*key, changed);
        if (changed) {
            std::string out = std::string(kFileTag) + "\n";
            WriteKey(out, root, std::string());
            if (out.size() > kMaxFileBytes) {
                // The reader refuses a larger file as damaged, which would
                // lose every value of the root: the change is refused instead.
                SetLastError(ERROR_FILE_TOO_LARGE);
                TraceLog2File(__PRETTY_FUNCTION__, __LINE__,
                              ("registry change refused: the file would exceed its bound: " + file).c_str());
                result = 0;
            } else if (!WriteAtomically(file, out)) {
                SetLastErrorFromErrno();
                result = 0;
            }
        }
    } else {
        SetLastError(kErrorInvalidData);
        TraceLog2File(__PRETTY_FUNCTION__, __LINE__, ("registry file unreadable or damaged: " + file).c_str());
    }
    return result;
}

std::u16string ValueName(const WCHAR* name) { return name ? std::u16string(name) : std::u16string(); }

}  // namespace

CString CWinRegControl::GetRegistryFolder() {
    const char* dir = std::getenv("ZR_REGISTRY_DIR");
    if (dir && *dir) {
        std::string folder(dir);
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        return CString(folder.c_str());
    }
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && *config == '/') return CString((std::string(config) + "/zr/registry").c_str());
    std::string home;
    if (const char* h = std::getenv("HOME"); h && *h) {
        home = h;
    } else {
        struct passwd pw {}, *found = nullptr;
        char buffer[4096];
        if (::getpwuid_r(::getuid(), &pw, buffer, sizeof(buffer), &found) == 0 && found) home = found->pw_dir;
    }
    // Without a home folder: this user's own runtime folder, never the shared
    // /tmp, where another user could make the folders first and own the keys.
    if (home.empty()) home = zrproc::RuntimeFolder();
    return CString((home + "/.config/zr/registry").c_str());
}

int CWinRegControl::GetRegKeyValue(const WCHAR* path, const WCHAR* valueName, void* data, DWORD dataCapacity,
                                   DWORD& dataSize, DWORD& type) {
    const std::u16string name = ValueName(valueName);
    return RunOnKey(path, [&](RegKey& key, bool&) {
        const RegValue* value = key.FindValue(name);
        if (!value) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return 0;
        }
        if (data) {
            if (value->data.size() > dataCapacity) {
                SetLastError(kErrorMoreData);
                return 0;
            }
            std::memcpy(data, value->data.data(), value->data.size());
        }
        dataSize = static_cast<DWORD>(value->data.size());
        type = value->type;
        return 1;
    });
}

int CWinRegControl::SetRegKeyValue(const WCHAR* path, const WCHAR* valueName, const void* data, DWORD dataSize,
                                   DWORD type) {
    if (!data && dataSize != 0) return 0;
    const std::u16string name = ValueName(valueName);
    return RunOnKey(path, [&](RegKey& key, bool& changed) {
        RegValue* value = key.FindValue(name);
        if (!value) {
            key.values.push_back(RegValue{});
            value = &key.values.back();
            value->name = name;
        }
        value->type = type;
        value->data.assign(static_cast<const char*>(data), dataSize);
        changed = true;
        return 1;
    });
}

int CWinRegControl::DeleteRegKeyValue(const WCHAR* path, const WCHAR* valueName) {
    const std::u16string name = ValueName(valueName);
    return RunOnKey(path, [&](RegKey& key, bool& changed) {
        for (auto it = key.values.begin(); it != key.values.end(); ++it) {
            if (WStrICmp(it->name.c_str(), name.c_str()) == 0) {
                key.values.erase(it);
                changed = true;
                return 1;
            }
        }
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    });
}

int CWinRegControl::DeleteRegKeyTree(const WCHAR* path, const WCHAR* subkey) {
    std::vector<std::u16string> parts;
    if (subkey && *subkey) {
        std::string ignored;
        // The subkey is a path below the key: split it with the same rules.
        if (!SplitKeyPath((u"HKEY_USERS\\" + std::u16string(subkey)).c_str(), ignored, parts) || parts.empty())
            return 0;
    }
    return RunOnKey(path, [&](RegKey& key, bool& changed) {
        if (parts.empty()) {
            changed = changed || !key.values.empty() || !key.subkeys.empty();
            key.values.clear();
            key.subkeys.clear();
            return 1;
        }
        RegKey* parent = &key;
        for (size_t i = 0; i + 1 < parts.size(); ++i) {
            parent = parent->FindSub(parts[i]);
            if (!parent) {
                SetLastError(ERROR_FILE_NOT_FOUND);
                return 0;
            }
        }
        for (auto it = parent->subkeys.begin(); it != parent->subkeys.end(); ++it) {
            if (WStrICmp((*it)->name.c_str(), parts.back().c_str()) == 0) {
                parent->subkeys.erase(it);
                changed = true;
                return 1;
            }
        }
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    });
}

int CWinRegControl::GetRegValueNameFromIndex(const WCHAR* path, int index, CString& name, DWORD* type) {
    return RunOnKey(path, [&](RegKey& key, bool&) {
        if (index < 0 || static_cast<size_t>(index) >= key.values.size()) {
            SetLastError(kErrorNoMoreItems);
            return 0;
        }
        const RegValue& value = key.values[static_cast<size_t>(index)];
        if (value.name.size() > 1023) return 0;
        name = CString(value.name);
        if (type) *type = value.type;
        return 1;
    });
}
