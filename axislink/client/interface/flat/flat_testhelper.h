// The fixture of the flat-interface tests: no controller at the start and at
// the end, message boxes captured.
#pragma once

#include <gtest/gtest.h>

#include <future>
#include <map>
#include <string>
#include <tuple>

#include "axislink/client/core/fakeserver_testhelper.h"
#include "axislink/client/interface/flat/axislink_flat.h"
#include "platform/win/msgbox.h"
#include "testsupport/netns.h"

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

// Connects the library's controller (made before) to server, a fake
// PulseHost listening on the controller's fixed port inside ns; the
// connection's result.
inline int ConnectFlatInside(zrtest::NetNamespaceThread& ns, CFakePulseHost& server) {
    int connected = 0;
    ns.Run([&] {
        auto result = std::async(std::launch::async, [] {
            std::u16string ip = u"127.0.0.1";
            return ZR_Controler::ConnectControlServer(ip.data(), 0, nullptr);
        });
        server.AcceptOne();
        connected = result.get();
    });
    return connected;
}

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
