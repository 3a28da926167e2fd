// Test helpers for calls that must fail with the assertion report (the
// planning library's run-time errors end in it too).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "axislink/planning/core/failuretext_testhelper.h"
#include "basekit/system/vcdumpmessage.h"

// Runs f with standard error captured; true when it raised the report. The
// captured text goes to *err when given.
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

// What a call that must fail wrote to standard error (a test failure when it
// returned normally).
template <typename F>
std::string RtFailureText(F&& f) {
    return PlanningFailureText(f);
}
