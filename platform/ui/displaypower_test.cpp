#include "platform/ui/displaypower.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <iterator>
#include <string>

#include "basekit/system/tracelog.h"
#include "basekit/threads/basebindthread.h"
#include "testsupport/tracelogsince.h"
#include "testsupport/xvfb.h"

namespace {

// Counts the lines of the trace log traced since the mark that hold the text.
int TraceLinesAfter(const zrtest::TraceLogSince& since, const std::string& text) {
    return static_cast<int>(since.Count(text));
}

// Sets DISPLAY for one test and restores it.
class DisplayVariable {
public:
    explicit DisplayVariable(const char* value) {
        const char* old = getenv("DISPLAY");
        m_bHad = old != nullptr;
        if (old) m_sOld = old;
        if (value)
            setenv("DISPLAY", value, 1);
        else
            unsetenv("DISPLAY");
    }
    ~DisplayVariable() {
        if (m_bHad)
            setenv("DISPLAY", m_sOld.c_str(), 1);
        else
            unsetenv("DISPLAY");
    }

private:
    bool m_bHad = false;
    std::string m_sOld;
};

}  // namespace

// Without an X display nothing is switched: one trace line says why.
TEST(DisplayPower, WithoutAnXDisplayTheRequestIsOneTraceLine) {
    DisplayVariable none(nullptr);
    std::string why;
    EXPECT_EQ(UiSwitchMonitorsOff(why), 0);
    EXPECT_EQ(why, "no X display");
    const zrtest::TraceLogSince from(TraceLogPath());
    CBaseBindThread::SetDisplayClose();
    EXPECT_EQ(TraceLinesAfter(from, "the monitors were not switched off: no X display"), 1);
}

// On an X server the monitors go off through DPMS, and the server's DPMS
// state reads Off afterwards; a server without DPMS is said to lack it.
TEST(DisplayPower, AnXServerWithDpmsSwitchesTheMonitorsOff) {
    zrtest::Xvfb server;
    const std::string started = server.Start();
    if (!started.empty()) GTEST_SKIP() << started;
    DisplayVariable display(server.Display().c_str());
    CUiX11Connection keep;  // the test server ends with its last client
    ASSERT_TRUE(keep.Open());
    int level = -1, enabled = -1;
    std::string why;
    if (!UiGetMonitorPowerLevel(level, enabled, why)) {
        EXPECT_EQ(why, "the X display has no DPMS");
        const zrtest::TraceLogSince from(TraceLogPath());
        CBaseBindThread::SetDisplayClose();
        EXPECT_EQ(TraceLinesAfter(from, "the monitors were not switched off: the X display has no DPMS"), 1);
        GTEST_SKIP() << "this X server has no DPMS: only the refusal was checked";
    }
    EXPECT_EQ(level, kDpmsOn);
    const zrtest::TraceLogSince from(TraceLogPath());
    CBaseBindThread::SetDisplayClose();
    EXPECT_EQ(TraceLinesAfter(from, "the monitors were not switched off"), 0);
    ASSERT_EQ(UiGetMonitorPowerLevel(level, enabled, why), 1) << why;
    EXPECT_EQ(level, kDpmsOff);
    EXPECT_EQ(enabled, 1);
}
