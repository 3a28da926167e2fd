// Test helper: runs a call that must fail through the run-time error path and
// returns what it wrote to standard error.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "basekit/system/vcdumpmessage.h"

template <typename F>
std::string PlanningFailureText(F&& f) {
    testing::internal::CaptureStderr();
    bool thrown = false;
    try {
        f();
    } catch (const CMy_Assert_Exception&) {
        thrown = true;
    }
    const std::string text = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(thrown) << "no failure; stderr: " << text;
    return text;
}

inline bool StartsWith(const std::string& s, const std::string& p) { return s.rfind(p, 0) == 0; }
