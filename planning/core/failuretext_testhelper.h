// Test helper: runs a call that must fail through the run-time error path and
// returns what it wrote to standard error.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "basekit/hooks/vcdumpmessage.h"

// Runs f with standard error captured; true when it raised the report (the
// run-time errors end in it too). The captured text goes to *err when given.
template <typename F>
bool RaisesReport(F&& f, std::string* err = nullptr) {
    testing::internal::CaptureStderr();
    bool thrown = false;
    try {
        f();
    } catch (const CMy_Assert_Exception&) {
        thrown = true;
    }
    const std::string text = testing::internal::GetCapturedStderr();
    if (err) *err = text;
    return thrown;
}

template <typename F>
std::string PlanningFailureText(F&& f) {
    std::string text;
    const bool thrown = RaisesReport(f, &text);
    EXPECT_TRUE(thrown) << "no failure; stderr: " << text;
    return text;
}

inline bool StartsWith(const std::string& s, const std::string& p) { return s.rfind(p, 0) == 0; }
