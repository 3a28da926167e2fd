// The trace log line format and the message log file.
#include "basekit/system/tracelog.h"

#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/win/textconv.h"

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string TempPath(const char* name) { return "/tmp/zr_tracelog_" + std::to_string(::getpid()) + "_" + name; }

}  // namespace

TEST(TraceLog, LineFormatLeavesPlaceAndTextUnescaped) {
    std::string log = TraceLogPath();
    EXPECT_NE(log.find("basekit_system_test.log"), std::string::npos);
    size_t before = ReadFile(log).size();
    TraceLog2File("int Place(int)", 42, "a \"quoted\", two\nlines");
    TraceLog2File("w", 7, u"中文");
    std::string added = ReadFile(log).substr(before);
    // Other test processes may append to the same log meanwhile: search, do not anchor.
    const char* stamp = R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}:\d{3},)";
    EXPECT_TRUE(std::regex_search(added, std::regex(std::string(stamp) + R"("int Place\(int\):42","a "quoted", two
lines"\r
)"))) << added;
    EXPECT_TRUE(std::regex_search(added, std::regex(std::string(stamp) + "\"w:7\",\"中文\"\r\n"))) << added;
}

TEST(MsgFileLog, OpenModesAndResults) {
    std::string path = TempPath("modes.txt");
    std::u16string wide = Utf8ToUtf16(path);
    ::unlink(path.c_str());
    {
        CMsgFileLog log(wide.c_str(), true);  // append on a missing file creates it
        ASSERT_TRUE(log.IsFileOpen());
        EXPECT_EQ(log.LogMsg("abc"), 1);
        EXPECT_EQ(log.LogMsg(""), 1);  // writes nothing, succeeds
    }
    {
        CMsgFileLog log(wide.c_str(), true);
        EXPECT_EQ(log.LogMsg(u"%d-%d", 1, 2), 1);
        EXPECT_EQ(log.LogMsg(u" %.2f", 0.5), 1);
    }
    EXPECT_EQ(ReadFile(path), "abc1-2 0.50");
    {
        CMsgFileLog log(wide.c_str(), false);  // not append: emptied
        EXPECT_EQ(log.LogFile("xy", 2), 1);
        EXPECT_EQ(log.FlushFile(), 1);
        EXPECT_EQ(log.CloseFileLog(), 1);
        EXPECT_EQ(log.CloseFileLog(), 0);
        EXPECT_EQ(log.FlushFile(), 0);
        EXPECT_EQ(log.LogMsg("lost"), 0);
    }
    EXPECT_EQ(ReadFile(path), "xy");
    CMsgFileLog missing(u"/nonexistent-folder/x.log", true);
    EXPECT_FALSE(missing.IsFileOpen());
    ::unlink(path.c_str());
}
