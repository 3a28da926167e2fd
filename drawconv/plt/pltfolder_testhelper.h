// Shared by the tests of the PLT road's threads: a bounded wait for a state,
// and a fixture with a fresh root folder and its drop folder "HPGLFILE" path.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "drawconv/dxf/my2dfiletranslate_if.h"
#include "platform/win/msgbox.h"

// The square "PU0,0;PD4000,0,4000,4000,0,4000,0,0;" with pen 1, in millimetres.
inline void ExpectSquareMm(const CMyArray<IC_My2DFileTranslate::t2DCurve>& curves) {
    ASSERT_EQ(curves.GetSize(), 1);
    EXPECT_EQ(curves[0].iCraft, 1);
    const double want[5][2] = {{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}};
    ASSERT_EQ(curves[0].cPoints.GetSize(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(curves[0].cPoints[i].m_Val[0], want[i][0], 1e-9);
        EXPECT_NEAR(curves[0].cPoints[i].m_Val[1], want[i][1], 1e-9);
    }
}

// Waits, bounded, for cond; true when it held in time. The bound is
// generous: on a loaded machine the workers can be kept off a processor for
// seconds, and only a fault holds the state off for long.
template <class F>
bool WaitFor(F cond, int ms = 30000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class PltFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/zr_pltroad_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_root = tmpl;
        m_dir = m_root + "/HPGLFILE";
        SetMessageBoxCapture(true);
    }
    void TearDown() override {
        TakeCapturedMessageBoxes();
        SetMessageBoxCapture(false);
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
    }
    std::string m_root, m_dir;
};

// A root folder with the work folder "work/" (ZR_DRAWCONV_WORKDIR points at
// it during the test) and a folder "in/" for the callers' files.
class WorkFolderTest : public PltFolderTest {
protected:
    void SetUp() override {
        PltFolderTest::SetUp();
        m_work = m_root + "/work/";
        setenv("ZR_DRAWCONV_WORKDIR", m_work.c_str(), 1);
        std::filesystem::create_directories(m_root + "/in");
    }
    void TearDown() override {
        unsetenv("ZR_DRAWCONV_WORKDIR");
        PltFolderTest::TearDown();
    }
    std::string m_work;
};
