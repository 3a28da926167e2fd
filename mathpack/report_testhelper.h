// Test helper: runs a call that must raise the assertion report and returns
// the report's message line (UTF-8; "" for an empty message).
#pragma once

#include <string>

#include "planning/core/failuretext_testhelper.h"
#include "platform/win/textconv.h"
#include "testsupport/assertreport.h"

template <typename F>
std::string ReportMessage(F&& f) {
    if (!RaisesReport(f)) {
        ADD_FAILURE() << "no report was raised";
        return "<none>";
    }
    const std::string report = Utf16ToUtf8(zrtest::LastReport());
    return report.substr(0, report.find('\n'));
}
