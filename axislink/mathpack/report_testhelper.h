// Test helper: runs a call that must raise the assertion report and returns
// the report's message line (UTF-8; "" for an empty message).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "basekit/system/vcdumpmessage.h"
#include "platform/win/textconv.h"

template <typename F>
std::string ReportMessage(F&& f) {
    testing::internal::CaptureStderr();
    bool thrown = false;
    try {
        f();
    } catch (const CMy_Assert_Exception&) {
        thrown = true;
    }
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(thrown) << "no report was raised";
    if (!thrown) return "<none>";
    const std::string report = Utf16ToUtf8(CVCDumpMessage::m_cErrorMsg.GetString());
    return report.substr(0, report.find('\n'));
}
