// The convertor side of the conversion chain tests: a recording double of
// the convertor calls and the memory form of a conversion slot.
#pragma once

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "axislink/client/interface/dezuvavevuzavurodu.h"
#include "axisplus/coordconv/convertorcalls.h"
#include "axisplus/coordconv/coordconv_testhelper.h"

namespace coordconv_test {

// Logs every call (its name, and its arguments as text: numbers, "ptr" or
// "null") and forwards it to a controller object, or to nothing when none
// is given (then a conversion reports success with no point).
class CRecordingCalls final : public CConvertorCalls {
public:
    explicit CRecordingCalls(DEZUvavevUzavurodu& controller) : m_pInner(new CObjectConvertorCalls(controller)) {}
    CRecordingCalls() = default;
    std::vector<std::string> log;   // call names
    std::vector<std::string> args;  // per call: its arguments
    int Count(const std::string& name) const {
        int k = 0;
        for (const std::string& s : log) k += s == name;
        return k;
    }
#define ZR_CONVERTOR_CALL(ret, name, params, args_)     \
    ret name params override {                        \
        log.push_back(#name);                         \
        args.push_back(Text args_);                   \
        if (m_pInner) return m_pInner->name args_;    \
        return Default<ret>();                        \
    }
#include "axisplus/coordconv/convertorcalls.inc"
#undef ZR_CONVERTOR_CALL

private:
    template <class R>
    static R Default() {
        if constexpr (std::is_void_v<R>)
            return;
        else
            return 1;
    }
    static std::string One(int v) { return std::to_string(v); }
    static std::string One(const void* p) { return p ? "ptr" : "null"; }
    template <class... T>
    static std::string Text(const T&... v) {
        std::string s;
        ((s += (s.empty() ? "" : ",") + One(v)), ...);
        return s;
    }
    std::unique_ptr<CObjectConvertorCalls> m_pInner;
};

// The memory form of conversion slot 0 of a controller object.
inline std::vector<unsigned char> SlotBytes(DEZUvavevUzavurodu& c) {
    void* p = nullptr;
    int n = 0;
    c.SaveSpaceCoordinateConversionStructToMem(0, p, n);
    const unsigned char* b = static_cast<const unsigned char*>(p);
    return std::vector<unsigned char>(b, b + n);
}

}  // namespace coordconv_test
