#include "basekit/persist/classtext.h"

#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <typeinfo>
#include <unordered_map>

#include "basekit/hooks/vcdumpmessage.h"

namespace {

// Keyed and valued by copies: a library that declares class texts may be
// unloaded (and loaded again) while this library stays, so the map keeps
// neither its type_info objects nor its text literals. Types are keyed by
// the mangled name, except a type of one translation unit alone, which only
// the address of its name identifies. GCC marks such a raw name with '*';
// clang marks none (and its type_info takes two same-named classes of
// anonymous namespaces in two files for one), so a name that holds an
// anonymous namespace (_GLOBAL__N_, a reserved name) counts as one too.
struct ClassTextMap {
    std::mutex lock;
    std::unordered_map<std::string, std::string> texts;
};

// Filled during static construction of every library and read until the
// process ends: created on first use and never destroyed (nor is any entry
// removed, so the texts handed out stay valid).
ClassTextMap& Map() {
    static ClassTextMap* map = new ClassTextMap;
    return *map;
}

// Reads the raw name, '*' mark included, that type_info::name() leaves out.
struct RawTypeName : std::type_info {
    static const char* Of(const std::type_info& type) {
        constexpr const char* std::type_info::*name = &RawTypeName::__name;
        return type.*name;
    }
};

std::string TypeKey(const std::type_info& type) {
    const char* raw = RawTypeName::Of(type);
    std::string key = type.name();
    const bool ownFile = raw[0] == '*' || std::strstr(raw, "_GLOBAL__N_") != nullptr;
    if (ownFile) key += "@" + std::to_string(reinterpret_cast<std::uintptr_t>(raw));
    return key;
}

}  // namespace

int ZrRegisterClassText(const std::type_info& type, const char* text) {
    ClassTextMap& m = Map();
    std::string key = TypeKey(type);
    std::lock_guard<std::mutex> g(m.lock);
    m.texts.emplace(std::move(key), text);
    return 1;
}

const char* ZrFindClassText(const std::type_info& type) {
    ClassTextMap& m = Map();
    const std::string key = TypeKey(type);
    std::lock_guard<std::mutex> g(m.lock);
    auto it = m.texts.find(key);
    return it == m.texts.end() ? nullptr : it->second.c_str();
}

const char* ZrDynamicClassText(const std::type_info& type) {
    const char* text = ZrFindClassText(type);
    MY_ASSERT(text != nullptr, "a class that saves class data has no declared class text (ZR_DECLARE_CLASS_TEXT)");
    return text;
}

int ZrTypeTextEqual(const char* stored, const char* program) {
    if (std::strcmp(stored, program) == 0) return 1;
    if (std::strcmp(stored, "long") == 0 && std::strcmp(program, "int") == 0) return 1;
    if (std::strcmp(stored, "unsigned long") == 0 && std::strcmp(program, "unsigned int") == 0) return 1;
    return 0;
}
