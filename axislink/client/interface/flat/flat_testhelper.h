// The fixture of the flat-interface tests: no controller at the start and at
// the end, message boxes captured.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>

#include "axislink/client/interface/flat/axislink_flat.h"
#include "platform/win/msgbox.h"

class FlatFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ZR_Controler::ReleaseDevice();
        SetMessageBoxCapture(true);
        TakeCapturedMessageBoxes();
    }
    void TearDown() override {
        ZR_Controler::ReleaseDevice();
        TakeCapturedMessageBoxes();
        SetMessageBoxCapture(false);
    }
};

// The message signatures as the boxes must quote them, by export name.
inline const std::map<std::string, std::string>& FlatSignatures() {
    static const std::map<std::string, std::string> rows = {
#define ZR_FLAT_SIG(name, text) {#name, text},
#include "axislink/client/interface/flat/flatsignatures.inc"
#undef ZR_FLAT_SIG
    };
    return rows;
}

// Calls an export with value-initialised arguments (references bind to locals).
template <typename T>
struct FlatZeroArg {
    T value{};
};
template <typename T>
struct FlatZeroArg<T&> {
    T value{};
};
template <typename R, typename... A>
void FlatCallWithZeros(R (*f)(A...)) {
    std::tuple<FlatZeroArg<A>...> args;
    std::apply([&](auto&... a) { f(a.value...); }, args);
}
