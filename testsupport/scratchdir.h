// A folder of one test's own files: created fresh under $TMPDIR (/tmp when
// unset) and removed with everything in it when the object ends, so a test
// that fails half-way leaves nothing behind either. Keep it in the test body
// or as a fixture member; a test program that runs to the end leaves the
// temporary folder as it found it.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "testsupport/scopedenv.h"

namespace zrtest {

// The folder temporary folders go into: $TMPDIR when it is an absolute path,
// else /tmp; without a closing '/'.
inline std::string TempBase() {
    const char* tmp = std::getenv("TMPDIR");
    std::string base = (tmp != nullptr && *tmp == '/') ? tmp : "/tmp";
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    return base;
}

class ScratchDir {
public:
    // The folder is named "<prefix>_XXXXXX".
    explicit ScratchDir(const std::string& prefix = "zr_test") {
        std::string templ = TempBase() + "/" + prefix + "_XXXXXX";
        if (::mkdtemp(templ.data()) != nullptr)
            m_path = templ;
        else
            ADD_FAILURE() << "cannot create the scratch folder " << templ;
    }
    ~ScratchDir() {
        if (m_path.empty()) return;
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    // The folder, without a closing '/'; empty when it could not be made.
    const std::string& Path() const { return m_path; }
    // A name inside the folder.
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// A scratch folder that is $TMPDIR while it lives. A child process started
// meanwhile makes its temporary folders inside it, so they go with it even
// when the child ends without its teardown: a death test's child, which runs
// the fixture afresh and is ended by the code under test, is one.
class ScratchTmpDir {
public:
    explicit ScratchTmpDir(const std::string& prefix = "zr_child") : m_dir(prefix), m_env("TMPDIR", m_dir.Path()) {}
    const std::string& Path() const { return m_dir.Path(); }

private:
    ScratchDir m_dir;
    ScopedEnv m_env;
};

// Where a test writes a picture it renders (a window, a canvas): inside the
// test's scratch folder, so it goes with it, unless ZR_TEST_PICTURES names a
// folder to keep the pictures in for a person to look at.
inline std::string PicturePath(const ScratchDir& scratch, const std::string& name) {
    const char* keep = std::getenv("ZR_TEST_PICTURES");
    if (keep != nullptr && *keep != '\0') {
        std::error_code ec;
        std::filesystem::create_directories(keep, ec);
        return std::string(keep) + "/" + name;
    }
    return scratch / name;
}

}  // namespace zrtest
