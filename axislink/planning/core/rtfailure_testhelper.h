// Test helper: runs a call that must end in the planning library's run-time
// error and returns what it wrote to standard error ("" and a test failure
// when it returned normally).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "basekit/system/vcdumpmessage.h"

template <typename F>
std::string RtFailureText(F&& f) {
    testing::internal::CaptureStderr();
    bool thrown = false;
    try {
        f();
    } catch (const CMy_Assert_Exception&) {
        thrown = true;
    }
    const std::string text = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(thrown) << "the call returned normally";
    return text;
}
