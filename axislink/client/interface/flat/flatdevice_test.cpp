// Device initialisation and release of the flat interface, through the shared
// library: the server-program search over temporary folder trees holding small
// marked programs (copies of a system program with the marker appended).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "axislink/client/interface/flat/axislink_flat.h"
#include "axislink/client/interface/flat/flat_testhelper.h"
#include "basekit/system/filetest_testhelper.h"
#include "basekit/system/vcdumpmessage.h"
#include "platform/win/msgbox.h"
#include "platform/win/textconv.h"

namespace {

using namespace ZR_Controler;
namespace fs = std::filesystem;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A copy of a system program with the marker's UTF-16LE bytes appended;
// optionally its interpreter path renamed to one that does not exist.
void WriteMarkedProgram(const std::string& path, mode_t mode, bool bMissingInterpreter = false) {
    std::string image = ReadAll("/bin/true");
    ASSERT_FALSE(image.empty());
    if (bMissingInterpreter) {
        const std::string interp = "/lib64/ld-linux-x86-64.so.2";
        const size_t at = image.find(interp);
        ASSERT_NE(at, std::string::npos);
        image.replace(at, interp.size(), "/lib64/zz-linux-x86-64.so.2");
    }
    const std::u16string marker = u"PulseHost指纹识别";
    image.append(reinterpret_cast<const char*>(marker.data()), marker.size() * 2);
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << image;
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

// A running PulseHost anywhere on the machine turns the search off.
bool PulseHostRuns() {
    for (const fs::directory_entry& e : fs::directory_iterator("/proc")) {
        std::string comm;
        std::getline(std::ifstream(e.path() / "comm"), comm);
        if (comm == "pulsehost") return true;
    }
    return false;
}

class FlatDevice : public FlatFixture {
protected:
    static std::vector<std::u16string> Boxes() {
        std::vector<std::u16string> texts;
        for (const MessageBoxRecord& r : TakeCapturedMessageBoxes()) texts.push_back(r.text);
        return texts;
    }
    // Without a controller an instruction export fails in the frame, whose box
    // names InitDevice (with one, an unconnected send is refused otherwise).
    static bool HasController() {
        bool frameFailed = false;
        try {
            SET_REG_VAL(0, 1, 2.0);
        } catch (const CMy_Assert_Exception&) {
        }
        for (const MessageBoxRecord& r : TakeCapturedMessageBoxes())
            frameFailed |= r.text.find(u"先调用InitDevice函数初始化") != std::u16string::npos;
        return !frameFailed;
    }
    filetest::TempDir tmp;
};

TEST_F(FlatDevice, ReleaseWithoutControllerDoesNothingAndInitCreatesOneWithoutSearching) {
    ReleaseDevice();
    ReleaseDevice();
    EXPECT_FALSE(HasController());
    // A marked program in the folder is not started when bStartServer is 0.
    WriteMarkedProgram(tmp / "a/b/server", 0755);
    std::u16string folder = Utf8ToUtf16(tmp.path());
    InitDevice_PC_Local_Controler(0, folder.data());
    EXPECT_TRUE(Boxes().empty());
    EXPECT_TRUE(HasController());
    InitDevice_PC_Local_Controler(0, nullptr);  // keeps the controller
    EXPECT_TRUE(HasController());
    ReleaseDevice();
    EXPECT_FALSE(HasController());
    InitDevice_ARM_Local_Controler();
    EXPECT_TRUE(HasController());
}

struct SearchCase {
    const char* name;
    std::vector<std::pair<std::string, mode_t>> programs;  // relative path, mode
    std::u16string expectedBoxStart;                        // empty: no box
};

TEST_F(FlatDevice, TheSearchStartsOnlyTheOneSafeMarkedProgram) {
    if (PulseHostRuns()) GTEST_SKIP() << "a pulsehost process runs on this machine: no search is made";
    const SearchCase cases[] = {
        {"nothing marked", {}, u"找不到控制器服务文件"},
        {"two levels down", {{"x/y/srv", 0755}}, u""},
        {"two programs", {{"one", 0755}, {"d/two", 0700}}, u"存在多个控制器服务文件 : \n\""},
        {"not executable", {{"p", 0644}}, u"找不到控制器服务文件"},
        {"writable by others", {{"p", 0757}}, u"找不到控制器服务文件"},
        {"writable by group", {{"p", 0775}}, u"找不到控制器服务文件"},
    };
    for (const SearchCase& c : cases) {
        SCOPED_TRACE(c.name);
        filetest::TempDir dir;
        for (const auto& [rel, mode] : c.programs) WriteMarkedProgram(dir / rel, mode);
        std::u16string folder = Utf8ToUtf16(dir.path());
        InitDevice_PC_Local_Controler(1, folder.data());
        if (PulseHostRuns()) GTEST_SKIP() << "a pulsehost process started meanwhile: no search was made";
        const std::vector<std::u16string> boxes = Boxes();
        if (c.expectedBoxStart.empty()) {
            EXPECT_TRUE(boxes.empty());
        } else {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].substr(0, c.expectedBoxStart.size()), c.expectedBoxStart);
            if (c.programs.size() > 1) {
                for (const auto& [rel, mode] : c.programs)
                    EXPECT_NE(boxes[0].find(u"\"" + Utf8ToUtf16(dir / rel) + u"\""), std::u16string::npos);
            }
        }
        EXPECT_TRUE(HasController());
        ReleaseDevice();
    }
}

TEST_F(FlatDevice, AProgramThatCannotStartIsReportedAndNoControllerIsMade) {
    if (PulseHostRuns()) GTEST_SKIP() << "a pulsehost process runs on this machine: no search is made";
    WriteMarkedProgram(tmp / "srv", 0755, true);
    std::u16string folder = Utf8ToUtf16(tmp.path());
    EXPECT_THROW(InitDevice_PC_Local_Controler(1, folder.data()), CMy_Assert_Exception);
    const std::vector<std::u16string> boxes = Boxes();
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes[0], u"无法打开服务端程序:" + Utf8ToUtf16(tmp / "srv"));
    EXPECT_FALSE(HasController());
}

}  // namespace
