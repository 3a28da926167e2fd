#include "basekit/persist/classtext.h"

#include <cstring>
#include <mutex>
#include <typeindex>
#include <unordered_map>

#include "basekit/hooks/vcdumpmessage.h"

namespace {

struct ClassTextMap {
    std::mutex lock;
    std::unordered_map<std::type_index, const char*> texts;
};

// Filled during static construction of every library and read until the
// process ends: created on first use and never destroyed.
ClassTextMap& Map() {
    static ClassTextMap* map = new ClassTextMap;
    return *map;
}

}  // namespace

int ZrRegisterClassText(const std::type_info& type, const char* text) {
    ClassTextMap& m = Map();
    std::lock_guard<std::mutex> g(m.lock);
    m.texts.emplace(std::type_index(type), text);
    return 1;
}

const char* ZrFindClassText(const std::type_info& type) {
    ClassTextMap& m = Map();
    std::lock_guard<std::mutex> g(m.lock);
    auto it = m.texts.find(std::type_index(type));
    return it == m.texts.end() ? nullptr : it->second;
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
