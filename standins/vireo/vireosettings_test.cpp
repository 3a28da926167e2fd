// The settings file: a missing file and missing keys keep the defaults,
// every key is read, and a file that does not parse or names a value out of
// its range is refused with the file named.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "standins/vireo/vireo_testhelper.h"
#include "standins/vireo/vireosettings.h"

namespace {

using namespace vireotest;
namespace fs = std::filesystem;

TEST(VireoSettings, MissingFilesAndKeysKeepTheDefaultsAndEveryKeyIsRead) {
    TempDir dir;
    const std::string path = dir.path + "/Vireo_x64.json";
    vireo::Settings s;
    std::string why;
    ASSERT_EQ(1, vireo::LoadSettings(path, s, why)) << why;
    EXPECT_EQ("127.0.0.1", vireo::Narrow(s.ListenAddress));
    EXPECT_EQ(55668, s.Port);
    EXPECT_EQ(1LL << 30, s.MaxDeployBytes);
    EXPECT_EQ(256, s.MaxLinks);
    EXPECT_EQ(60000, s.IdleCloseMs);
    EXPECT_EQ(0, s.LoadedIdleCloseMs);
    EXPECT_EQ(0, s.AdmittedPeers.GetSize());
    EXPECT_EQ(0, s.TargetList.GetSize());
    EXPECT_TRUE(s.RootFolder.IsEmpty());
    EXPECT_TRUE(s.TrustFile.IsEmpty());

    std::ofstream(path) << "{\"Port\": 7}\n";
    vireo::Settings partial;
    ASSERT_EQ(1, vireo::LoadSettings(path, partial, why)) << why;
    EXPECT_EQ(7, partial.Port);
    EXPECT_EQ(256, partial.MaxLinks);
    EXPECT_EQ(60000, partial.IdleCloseMs);
    EXPECT_EQ(1LL << 30, partial.MaxDeployBytes);

    std::ofstream(path) << "{\"ListenAddress\": \"0.0.0.0\", \"Port\": 1, \"AdmittedPeers\": [\"10.0.0.1\"], "
                           "\"RootFolder\": \"/r\", \"TrustFile\": \"/t\", \"MaxDeployBytes\": 5, \"MaxLinks\": 2, "
                           "\"IdleCloseMs\": 3, \"LoadedIdleCloseMs\": 4, \"TargetList\": [\"a\", \"b\"]}\n";
    vireo::Settings full;
    ASSERT_EQ(1, vireo::LoadSettings(path, full, why)) << why;
    EXPECT_EQ("0.0.0.0", vireo::Narrow(full.ListenAddress));
    EXPECT_EQ(1, full.Port);
    ASSERT_EQ(1, full.AdmittedPeers.GetSize());
    EXPECT_EQ("10.0.0.1", vireo::Narrow(full.AdmittedPeers[0]));
    EXPECT_EQ("/r", vireo::Narrow(full.RootFolder));
    EXPECT_EQ("/t", vireo::Narrow(full.TrustFile));
    EXPECT_EQ(5, full.MaxDeployBytes);
    EXPECT_EQ(2, full.MaxLinks);
    EXPECT_EQ(3, full.IdleCloseMs);
    EXPECT_EQ(4, full.LoadedIdleCloseMs);
    ASSERT_EQ(2, full.TargetList.GetSize());
    EXPECT_EQ("b", vireo::Narrow(full.TargetList[1]));
}

TEST(VireoSettings, ValuesOutOfRangeAndFilesThatDoNotParseAreRefusedWithTheFileNamed) {
    TempDir dir;
    const std::string path = dir.path + "/Vireo_x64.json";
    struct Case {
        std::string text;
        int accepted;
    };
    const std::vector<Case> cases = {
        {"{\"Port\": -1}", 0},           {"{\"Port\": 65536}", 0},          {"{\"Port\": 65535}", 1},
        {"{\"Port\": 0}", 1},            {"{\"MaxDeployBytes\": -1}", 0},   {"{\"MaxDeployBytes\": 0}", 1},
        {"{\"MaxLinks\": 0}", 0},        {"{\"MaxLinks\": 1}", 1},          {"{\"IdleCloseMs\": 0}", 0},
        {"{\"IdleCloseMs\": 1}", 1},     {"{\"LoadedIdleCloseMs\": -1}", 0}, {"{\"LoadedIdleCloseMs\": 0}", 1},
        {"{\"Port\": ", 0},              {"{\"Port\": \"seven\"}", 0},       {"not settings", 0},
    };
    for (const Case& c : cases) {
        std::ofstream(path, std::ios::trunc) << c.text << "\n";
        vireo::Settings s;
        std::string why;
        EXPECT_EQ(c.accepted, vireo::LoadSettings(path, s, why)) << c.text;
        if (!c.accepted) {
            EXPECT_NE(std::string::npos, why.find("the settings file " + path)) << c.text << ": " << why;
        }
    }
    // A path that names no readable file but exists is no missing file.
    fs::remove(path);
    fs::create_directory(path);
    vireo::Settings s;
    std::string why;
    EXPECT_EQ(0, vireo::LoadSettings(path, s, why));
}

}  // namespace
