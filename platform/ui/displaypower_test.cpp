#include "platform/ui/displaypower.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <string>

#include "basekit/system/tracelog.h"
#include "basekit/threads/basebindthread.h"
#include "testsupport/xvfb.h"

namespace {

std::string ReadTraceLog() {
    std::ifstream in(TraceLogPath(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Counts the lines of the trace log after `from` that hold the text.
int TraceLinesAfter(size_t from, const std::string& text) {
    const std::string log = ReadTraceLog();
    int n = 0;
    for (size_t at = log.find(text, from); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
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
    const size_t from = ReadTraceLog().size();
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
        const size_t from = ReadTraceLog().size();
        CBaseBindThread::SetDisplayClose();
        EXPECT_EQ(TraceLinesAfter(from, "the monitors were not switched off: the X display has no DPMS"), 1);
        GTEST_SKIP() << "this X server has no DPMS: only the refusal was checked";
    }
    EXPECT_EQ(level, kDpmsOn);
    const size_t from = ReadTraceLog().size();
    CBaseBindThread::SetDisplayClose();
    EXPECT_EQ(TraceLinesAfter(from, "the monitors were not switched off"), 0);
    ASSERT_EQ(UiGetMonitorPowerLevel(level, enabled, why), 1) << why;
    EXPECT_EQ(level, kDpmsOff);
    EXPECT_EQ(enabled, 1);
}
