// The fixture of the flat-interface tests: no controller at the start and at
// the end, message boxes captured.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>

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
