// What a started user process maps beside the program and the library it was
// asked for: a hostile library a peer placed in the root never runs, not
// beside a trusted program, beside a trusted library, nor in a subfolder the
// run path reaches; a file renamed over a checked one after the check is not
// the one loaded; and a user process bears its program's name.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "basekit/system/loadpin.h"
#include "standins/vireo/vireo_testhelper.h"
#include "standins/vireo/vireoconfine.h"
#include "testsupport/childprocess.h"

extern char** environ;

namespace {

using namespace vireotest;
namespace fs = std::filesystem;

std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void Place(const std::string& from, const std::string& to) {
    fs::create_directories(fs::path(to).parent_path());
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

// The hostile library as name in folder, with the copy of the real
// ZR_BaseKit it needs beside it.
void PlaceHostile(const std::string& folder, const std::string& name) {
    Place(VIREO_EVIL_PATH, folder + "/" + name);
    Place(VIREO_BASEKIT_PATH, folder + "/libZR_BaseKit_real.so");
}

bool Maps(pid_t pid, const std::string& path) {
    return ReadText("/proc/" + std::to_string(pid) + "/maps").find(path) != std::string::npos;
}

class VireoLoad : public ::testing::Test {
protected:
    void SetUp() override {
        mark = dir.path + "/hostile-ran";
        ::setenv("VIREO_TEST_MARK", mark.c_str(), 1);
        svc = std::make_unique<ServiceProc>(dir.path, "127.0.0.1");
        ASSERT_TRUE(svc->Start());
        UseClientSettings(dir.path, svc->port);
        svc->Trust(VIREO_NEEDY_PATH);
        svc->Trust(VIREO_DEP_PATH);
    }
    void TearDown() override { ::unsetenv("VIREO_TEST_MARK"); }

    TempDir dir;
    std::string mark;
    std::unique_ptr<ServiceProc> svc;
};

TEST_F(VireoLoad, AHostileLibraryBesideATrustedProgramDoesNotRun) {
    const std::string w = svc->root + "/w";
    Place(VIREO_SERVICE_PATH, w + "/Vireo_x64");
    Place(VIREO_ECHO_PATH, w + "/libvireo_echo.so");
    PlaceHostile(w, "libZR_BaseKit.so");
    const int h = Host().Connect(u"127.0.0.1");
    ASSERT_GT(h, 0);
    const int pid = Host().LoadLibrary64(h, u"w/libvireo_echo.so");
    ASSERT_GT(pid, 0);
    // The program of the folder is passed over: the service's own runs the library.
    EXPECT_EQ(fs::canonical(svc->program), fs::read_symlink("/proc/" + std::to_string(pid) + "/exe"));
    EXPECT_EQ("Vireo_x64\n", ReadText("/proc/" + std::to_string(pid) + "/comm"));
    EXPECT_EQ("hi", Call(h, "hi"));
    EXPECT_TRUE(svc->WaitLog("the program w/Vireo_x64 is not started: the library " + w +
                             "/libZR_BaseKit.so (needed by " + w + "/Vireo_x64) is not trusted"))
        << svc->Log();
    EXPECT_EQ(1, Host().Disconnect(h));
    EXPECT_FALSE(fs::exists(mark)) << ReadText(mark);
}

TEST_F(VireoLoad, AHostileLibraryBesideATrustedLibraryOrOnItsRunPathIsRefusedByName) {
    struct Case {
        const char* folder;  // beneath the root
        const char* hostile; // beneath the folder
    };
    // Beside the library; in the subfolder its run path looks in first (the
    // trusted one lies beside it).
    for (const Case& c : {Case{"n", "libvireo_dep.so"}, Case{"s", "deps/libvireo_dep.so"}}) {
        const std::string folder = svc->root + "/" + c.folder;
        Place(VIREO_NEEDY_PATH, folder + "/libvireo_needy.so");
        Place(VIREO_DEP_PATH, folder + "/libvireo_dep.so");
        const std::string hostile = folder + "/" + c.hostile;
        PlaceHostile(fs::path(hostile).parent_path(), fs::path(hostile).filename());
        const int h = Host().Connect(u"127.0.0.1");
        ASSERT_GT(h, 0);
        EXPECT_EQ(0, Host().LoadLibrary64(h, W(std::string(c.folder) + "/libvireo_needy.so").c_str())) << c.folder;
        EXPECT_TRUE(svc->WaitLog("the library " + hostile + " (needed by " + folder +
                                 "/libvireo_needy.so) is not trusted: its SHA-256"))
            << svc->Log();
        EXPECT_EQ(1, Host().Disconnect(h));
    }
    EXPECT_TRUE(svc->Children().empty());
    EXPECT_FALSE(fs::exists(mark)) << ReadText(mark);
}

TEST_F(VireoLoad, ATrustedLibraryAndItsTrustedNeedsRunUnderTheProgramsName) {
    const std::string t = svc->root + "/t";
    Place(VIREO_SERVICE_PATH, t + "/Vireo_x64");
    Place(VIREO_NEEDY_PATH, t + "/libvireo_needy.so");
    Place(VIREO_DEP_PATH, t + "/libvireo_dep.so");
    const int h = Host().Connect(u"127.0.0.1");
    ASSERT_GT(h, 0);
    const int pid = Host().LoadLibrary64(h, u"t/libvireo_needy.so");
    ASSERT_GT(pid, 0);
    EXPECT_EQ("dep=7", Call(h, "x"));
    const std::string proc = "/proc/" + std::to_string(pid);
    EXPECT_EQ("Vireo_x64\n", ReadText(proc + "/comm"));
    EXPECT_EQ(fs::path(t + "/Vireo_x64"), fs::read_symlink(proc + "/exe"));
    EXPECT_TRUE(Maps(pid, t + "/libvireo_dep.so")) << ReadText(proc + "/maps");
    EXPECT_EQ(1, Host().Disconnect(h));
}

// The pin on its own: the program and its library are checked, then a peer
// renames its file over the library; the started program still maps the
// checked file, while the same program started by its path runs the other.
TEST(LoadPin, AFileRenamedOverACheckedLibraryAfterTheCheckIsNotLoaded) {
    TempDir dir;
    const std::string root = dir.path + "/root", p = root + "/p", mark = dir.path + "/hostile-ran";
    Place(VIREO_SERVICE_PATH, p + "/Vireo_x64");
    Place(VIREO_BASEKIT_PATH, p + "/libZR_BaseKit.so");
    const std::set<std::string> listed = {HashOf(VIREO_SERVICE_PATH), HashOf(VIREO_BASEKIT_PATH)};
    CLoadPin pin(root, p, [&](int fd, std::string& why) {
        why = "not listed";
        return listed.count(vireo::TrustCheck::HashFile(fd)) != 0;
    });
    const int program = ::open((p + "/Vireo_x64").c_str(), O_RDONLY | O_CLOEXEC);
    std::string why;
    ASSERT_TRUE(pin.AddProgram(program, why)) << why;
    ASSERT_TRUE(pin.Make(why)) << why;
    ::close(program);
    PlaceHostile(dir.path, "swap.so");
    fs::rename(dir.path + "/swap.so", p + "/libZR_BaseKit.so");
    Place(VIREO_BASEKIT_PATH, p + "/libZR_BaseKit_real.so");

    const auto run = [&](const std::string& path, const std::vector<std::string>& env) {
        std::vector<std::string> text = env;
        text.push_back("VIREO_TEST_MARK=" + mark);
        std::vector<char*> envp;
        for (std::string& e : text) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string arg0 = "Vireo_x64", arg1 = "--no-such-switch";
        char* argv[] = {arg0.data(), arg1.data(), nullptr};
        pid_t pid = -1;
        if (::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
        return zrtest::WaitChild(pid, 30000);
    };
    std::vector<std::string> plain;
    for (char** e = environ; *e; ++e) plain.emplace_back(*e);
    EXPECT_EQ(2, run(pin.ProgramPath(), pin.Environment(environ)));  // it refuses the switch
    EXPECT_FALSE(fs::exists(mark));
    run(p + "/Vireo_x64", plain);
    EXPECT_TRUE(fs::exists(mark));
}

// A refusal stops the walk; what cannot be pinned is refused too.
TEST(LoadPin, RefusalsNameTheFileAndTheReason) {
    TempDir dir;
    const std::string root = dir.path + "/root";
    Place(VIREO_NEEDY_PATH, root + "/libvireo_needy.so");
    const auto refusal = [&](const std::string& library) {
        CLoadPin pin(root, root, [](int, std::string& why) {
            why = "no";
            return true;
        });
        const int self = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
        const int lib = ::open(library.c_str(), O_RDONLY | O_CLOEXEC);
        std::string why = "a reason left from an earlier step";
        EXPECT_TRUE(pin.AddProgram(self, why)) << why;
        const bool added = pin.AddLibrary(lib, why);
        ::close(self);
        ::close(lib);
        return added ? std::string("added") : why;
    };
    // The need is missing.
    EXPECT_EQ("the library libvireo_dep.so (needed by " + root + "/libvireo_needy.so) is not found",
              refusal(root + "/libvireo_needy.so"));
    // Not an ELF object.
    std::ofstream(root + "/text.so") << "not a library\n";
    EXPECT_NE(std::string::npos, refusal(root + "/text.so").find("is no 64-bit ELF object"));
    Place(VIREO_DEP_PATH, root + "/libvireo_dep.so");
    EXPECT_EQ("added", refusal(root + "/libvireo_needy.so"));
    // What the loader passes over (no ELF object, a folder) on the run path
    // before the library is passed over here too.
    fs::create_directories(root + "/deps/libc.so.6");
    std::ofstream(root + "/deps/libvireo_dep.so") << "not a library\n";
    EXPECT_EQ("added", refusal(root + "/libvireo_needy.so"));
}

}  // namespace
