#include "axisplus/remote/my7zip.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/win/textconv.h"

namespace {

namespace fs = std::filesystem;

struct Dir {
    Dir() {
        char name[] = "/tmp/my7zip_test_XXXXXX";
        path = ::mkdtemp(name);
    }
    ~Dir() { fs::remove_all(path); }
    std::string path;
};

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::u16string W(const std::string& s) { return Utf8ToUtf16(s); }

// A path that would break out of double quotes and run a command.
const std::string kNasty = "we ird \"$(touch PWNED)\" `touch PWNED` 'q'";

TEST(My7zip, CommandLinesQuoteEveryPathAndRunNothingElse) {
    Dir dir;
    // A recording interpreter: it writes its command and runs nothing.
    const std::string sh = dir.path + "/sh";
    std::ofstream(sh) << "#!/bin/sh\nprintf '%s\\n' \"$2\" >> \"$(dirname \"$0\")/record.txt\"\necho recorded\n";
    ::chmod(sh.c_str(), 0755);
    CMy_7zip zip;
    ASSERT_EQ(1, zip.SetCmdExeFilePath(W(dir.path).c_str()));
    const std::string p = "/data/" + kNasty + "/logs.txt";
    CMyStringW out;
    EXPECT_EQ(1, zip.DoZipToSameDir(W(p).c_str(), out));
    EXPECT_EQ(std::u16string(u"recorded\n"), std::u16string(out.GetBuffer(), static_cast<size_t>(out.GetLength())));
    EXPECT_EQ(1, zip.UnZipToSameDir(W("/in/pack.7z").c_str(), out));
    EXPECT_EQ(1, zip.UnZipToSameDir(W("pack.7z").c_str(), out));
    EXPECT_EQ(1, zip.MyDeleteFile(W(p).c_str(), out));
    EXPECT_EQ(1, zip.ReBootTarget(out));
    const std::string q = "'/data/we ird \"$(touch PWNED)\" `touch PWNED` '\\''q'\\''/";
    EXPECT_EQ("/usr/bin/7z a -t7z  -y -ssw -mx1  " + q + "logs.7z'  " + q + "logs.txt'\n"
              "/usr/bin/7z x  -y -ssw  '/in/pack.7z' -o'/in/'\n"
              "/usr/bin/7z x  -y -ssw  'pack.7z' -o'./'\n"
              "rm -f -- " + q + "logs.txt'\n"
              "shutdown -r now\n",
              Read(dir.path + "/record.txt"));
}

TEST(My7zip, PacksUnpacksAndDeletesPathsWithShellCharacters) {
    Dir dir;
    // Back to the program's folder before the scratch folder goes, so that the
    // tests after this one in the same program still have a working folder.
    struct WorkingFolderBack {
        std::string was = fs::current_path().string();
        ~WorkingFolderBack() { EXPECT_EQ(0, ::chdir(was.c_str())); }
    } back;
    ASSERT_EQ(0, ::chdir(dir.path.c_str()));
    const std::string folder = dir.path + "/" + kNasty;
    fs::create_directories(folder + "/sub");
    std::ofstream(folder + "/a.txt") << "alpha";
    std::ofstream(folder + "/sub/b.txt") << "beta";
    CMy_7zip zip;
    CMyStringW out;
    EXPECT_EQ(1, zip.DoZipToSameDir(W(folder).c_str(), out));
    const std::string archive = folder + ".7z";
    ASSERT_TRUE(fs::is_regular_file(archive));
    const std::string dest = dir.path + "/out $HOME";
    EXPECT_EQ(1, zip.UnZip(W(archive).c_str(), W(dest).c_str(), out));
    EXPECT_EQ("alpha", Read(dest + "/" + kNasty + "/a.txt"));
    EXPECT_EQ("beta", Read(dest + "/" + kNasty + "/sub/b.txt"));
    EXPECT_EQ(1, zip.MyDeleteFile(W(archive).c_str(), out));
    EXPECT_FALSE(fs::exists(archive));
    // A missing tool or archive still gives 1; the output tells.
    EXPECT_EQ(1, zip.UnZip(W(dir.path + "/none.7z").c_str(), W(dest).c_str(), out));
    EXPECT_GT(out.GetLength(), 0);
    EXPECT_FALSE(fs::exists(dir.path + "/PWNED"));
    EXPECT_FALSE(fs::exists("PWNED"));
}

}  // namespace
