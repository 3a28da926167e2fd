// Test support of the machine profile: a temporary folder, hand-written
// profile files (UTF-8 with mark, one of the encodings the CSV reader
// takes) and the message boxes a load shows.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "axisplus/machine/mechine_easytrim.h"
#include "basekit/persist/csvfile.h"
#include "basekit/persist/sheet.h"
#include "basekit/system/filetest_testhelper.h"
#include "testsupport/boxcapture.h"

namespace zrprofile {

using Trim = CMechine_EasyTrim;

inline std::u16string U(const CMyStringW& s) { return std::u16string(s.GetBuffer()); }

class ProfileFiles : public ::testing::Test {
protected:
    // Writes text (UTF-8) as the file name in the folder; its path.
    CMyStringW File(const std::string& text, const std::string& name = "p.csv") {
        filetest::Write(dir / name, "\xEF\xBB\xBF" + text);
        return dir.W(name);
    }
    // Loads text into p; the result. The boxes shown go to boxes.
    int Load(Trim::CParam& p, const std::string& text) {
        const CMyStringW path = File(text);
        const int r = p.Load_Profile(path);
        boxes = capture.Texts();
        return r;
    }
    // The saved file of p as a sheet.
    CSheet Saved(const Trim::CParam& p, const std::string& name = "s.csv") {
        const CMyStringW path = dir.W(name);
        EXPECT_EQ(p.Save_Profile(path), 1);
        CSheet sheet;
        EXPECT_EQ(C_CSV_File::File2Sheet(path, sheet), 1);
        return sheet;
    }
    // The cells of one row of a sheet.
    static std::vector<std::u16string> Row(CSheet& sheet, int r) {
        std::vector<std::u16string> out;
        for (int c = 0; c < sheet.Get_Cell_Count(r); ++c) out.push_back(U(sheet.Get_Cell(r, c)));
        return out;
    }

    filetest::TempDir dir;
    zrtest::BoxCapture capture;
    std::vector<std::u16string> boxes;
};

}  // namespace zrprofile
