// Makes a folder the current folder for the lifetime of the object and puts
// the previous one back afterwards. Tests whose code writes relative to the
// current folder (the extension engine's feedback file "zrfeedback/...") run
// in a temporary folder of their own this way, so that a test program run
// from the checkout leaves nothing there.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace zrtest {

class ScopedCwd {
public:
    explicit ScopedCwd(const std::string& folder) {
        std::error_code ec;
        m_old = std::filesystem::current_path(ec).string();
        EXPECT_EQ(::chdir(folder.c_str()), 0) << folder;
    }
    ~ScopedCwd() {
        if (!m_old.empty()) {
            EXPECT_EQ(::chdir(m_old.c_str()), 0) << m_old;
        }
    }
    ScopedCwd(const ScopedCwd&) = delete;  // one restore per change
    ScopedCwd& operator=(const ScopedCwd&) = delete;

private:
    std::string m_old;
};

}  // namespace zrtest
