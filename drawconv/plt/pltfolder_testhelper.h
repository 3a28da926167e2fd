// Shared by the tests of the PLT road's threads: a bounded wait for a state,
// and a fixture with a fresh root folder and its drop folder "HPGLFILE" path.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/win/msgbox.h"

// Waits, bounded, for cond; true when it held in time.
template <class F>
bool WaitFor(F cond, int ms = 5000) {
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
