// What a started user process maps beside the program and the library it was
// asked for: a hostile library a peer placed in the root never runs, not
// beside a trusted program, beside a trusted library, nor in a subfolder the
// run path reaches; a file renamed over a checked one after the check is not
// the one loaded; and a user process bears its program's name.
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dlfcn.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "basekit/system/loadpin.h"
#include "standins/vireo/vireo_testhelper.h"
#include "standins/vireo/vireoconfine.h"
#include "testsupport/childprocess.h"
#include "testsupport/scopedenv.h"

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
    // So for the program: a file renamed over it after the check is not the
    // one started.
    const std::string other = dir.path + "/other";
    std::ofstream(other) << "#!/bin/sh\nexit 5\n";
    fs::permissions(other, fs::perms(0755));
    fs::rename(other, p + "/Vireo_x64");
    EXPECT_EQ(5, run(p + "/Vireo_x64", plain));
    EXPECT_EQ(2, run(pin.ProgramPath(), pin.Environment(environ)));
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

// A small 64-bit x86 shared object (or program) for the walk, never run:
// one load segment that holds the whole file, its dynamic section with the
// given entries (a text entry's string goes into the string table), and an
// interpreter when one is named; for the given machine.
struct ElfEntry {
    int64_t tag;
    std::string text;
    bool outsideTable = false;  // the entry names a string past the table's end
};
void WriteElf(const std::string& path, const std::vector<ElfEntry>& entries, const std::string& interp = "",
              uint16_t machine = EM_X86_64) {
    fs::create_directories(fs::path(path).parent_path());
    const size_t phnum = interp.empty() ? 2 : 3;
    std::string strings(1, '\0');
    std::vector<Elf64_Dyn> dyn;
    for (const ElfEntry& e : entries) {
        Elf64_Dyn d{};
        d.d_tag = e.tag;
        d.d_un.d_val = e.outsideTable ? 1u << 20 : strings.size();
        if (!e.outsideTable) strings += e.text + '\0';
        dyn.push_back(d);
    }
    const uint64_t interpAt = sizeof(Elf64_Ehdr) + phnum * sizeof(Elf64_Phdr);
    const uint64_t stringsAt = interpAt + interp.size() + 1;
    const uint64_t dynAt = (stringsAt + strings.size() + 7) & ~uint64_t{7};
    dyn.push_back({DT_STRTAB, {stringsAt}});
    dyn.push_back({DT_STRSZ, {strings.size()}});
    dyn.push_back({DT_NULL, {0}});
    const uint64_t size = dynAt + dyn.size() * sizeof(Elf64_Dyn);
    std::string file(size, '\0');
    Elf64_Ehdr eh{};
    std::memcpy(eh.e_ident, ELFMAG, SELFMAG);
    eh.e_ident[EI_CLASS] = ELFCLASS64;
    eh.e_ident[EI_DATA] = ELFDATA2LSB;
    eh.e_ident[EI_VERSION] = EV_CURRENT;
    eh.e_type = ET_DYN;
    eh.e_machine = machine;
    eh.e_version = EV_CURRENT;
    eh.e_phoff = sizeof(Elf64_Ehdr);
    eh.e_ehsize = sizeof(Elf64_Ehdr);
    eh.e_phentsize = sizeof(Elf64_Phdr);
    eh.e_phnum = static_cast<uint16_t>(phnum);
    std::memcpy(file.data(), &eh, sizeof eh);
    Elf64_Phdr ph[3]{};
    ph[0].p_type = PT_LOAD;
    ph[0].p_flags = PF_R;
    ph[0].p_filesz = ph[0].p_memsz = size;
    ph[0].p_align = 4096;
    ph[1].p_type = PT_DYNAMIC;
    ph[1].p_flags = PF_R;
    ph[1].p_offset = ph[1].p_vaddr = dynAt;
    ph[1].p_filesz = ph[1].p_memsz = dyn.size() * sizeof(Elf64_Dyn);
    ph[2].p_type = PT_INTERP;
    ph[2].p_flags = PF_R;
    ph[2].p_offset = ph[2].p_vaddr = interpAt;
    ph[2].p_filesz = ph[2].p_memsz = interp.size() + 1;
    std::memcpy(file.data() + sizeof eh, ph, phnum * sizeof(Elf64_Phdr));
    std::memcpy(file.data() + interpAt, interp.c_str(), interp.size());
    std::memcpy(file.data() + stringsAt, strings.data(), strings.size());
    std::memcpy(file.data() + dynAt, dyn.data(), dyn.size() * sizeof(Elf64_Dyn));
    std::ofstream(path, std::ios::binary) << file;
}

// The walk refuses every way the loader would take a file of the root that
// no link can stand in for, or look in the root before the checked files;
// a file outside the root is the system's and passes. Each case walks the
// test program and one library whose entries lead there.
TEST(LoadPin, TheWalkRefusesWhatTheLoaderWouldFindInTheRootBeforeTheLinks) {
    TempDir dir;
    const std::string base = fs::canonical(dir.path).string();
    const std::string root = base + "/root";
    // A trusted library in the root, and one beside the root whose folder
    // name begins with the root's.
    WriteElf(root + "/sub/libin.so", {});
    WriteElf(root + "2/libbeside.so", {});
    // A library outside the root, found on the library path after the run
    // path, and a folder outside the root that leads into it.
    WriteElf(base + "/outside/libout.so", {});
    // A broken library first on the library path, a sound one of the same
    // name after it: the loader takes the first.
    WriteElf(base + "/outside/libbroken.so", {{DT_NEEDED, "", true}});
    WriteElf(root + "/sub/libbroken.so", {});
    fs::create_directory_symlink(root + "/sub", base + "/into-root");
    // And a folder outside the root that leads to the root itself.
    fs::create_directory_symlink(root, base + "/to-root");
    zrtest::ScopedEnv libraryPath("LD_LIBRARY_PATH", base + "/outside:" + base + "/into-root:" + base + "/to-root");
    struct Case {
        const char* what;
        std::vector<ElfEntry> entries;
        std::string interp;
        std::string refusal;  // part of the reason; empty: the walk passes
    };
    const std::vector<Case> cases = {
        {"a need named by its path in the root", {{DT_NEEDED, root + "/sub/libin.so"}}, "", "is named by a path in the root"},
        {"a run-path entry that leads into the root", {{DT_RPATH, root + "/sub"}, {DT_NEEDED, "libout.so"}}, "",
         "leads into the root"},
        {"a run-path entry that is the root", {{DT_RPATH, root}, {DT_NEEDED, "libout.so"}}, "", "leads into the root"},
        {"a run-path token other than $ORIGIN", {{DT_RPATH, "$LIB"}, {DT_NEEDED, "libout.so"}}, "",
         "holds a token this check does not follow"},
        {"an audit library", {{DT_AUDIT, "libaudit.so"}}, "", "names an audit library"},
        {"a default audit library", {{DT_DEPAUDIT, "libaudit.so"}}, "", "names an audit library"},
        {"a broken library the loader would take", {{DT_NEEDED, "libbroken.so"}}, "",
         "names a string outside its table"},
        {"a folder beside the root", {{DT_RPATH, root + "2"}, {DT_NEEDED, "libbeside.so"}}, "", ""},
        // The library is opened through the private folder, which its
        // "$ORIGIN" stands for.
        {"a library's DT_RPATH \"$ORIGIN\"", {{DT_RPATH, "$ORIGIN"}, {DT_NEEDED, "libout.so"}}, "", ""},
    };
    for (const Case& c : cases) {
        WriteElf(root + "/lib.so", c.entries, c.interp);
        CLoadPin pin(root, root, [](int, std::string&) { return true; });
        const int self = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
        const int lib = ::open((root + "/lib.so").c_str(), O_RDONLY | O_CLOEXEC);
        std::string why;
        EXPECT_TRUE(pin.AddProgram(self, why)) << why;
        const bool added = pin.AddLibrary(lib, why);
        ::close(self);
        ::close(lib);
        if (c.refusal.empty()) {
            EXPECT_TRUE(added) << c.what << ": " << why;
        } else {
            EXPECT_FALSE(added) << c.what;
            EXPECT_NE(std::string::npos, why.find(c.refusal)) << c.what << ": " << why;
        }
    }

    // A program whose interpreter lies in the root, or is named relative to
    // the working folder: the kernel opens it by its path.
    for (const std::string& interp : {root + "/ld.so", std::string("ld.so")}) {
        WriteElf(root + "/prog", {}, interp);
        CLoadPin pin(root, root, [](int, std::string&) { return true; });
        const int prog = ::open((root + "/prog").c_str(), O_RDONLY | O_CLOEXEC);
        std::string why;
        EXPECT_FALSE(pin.AddProgram(prog, why)) << interp;
        EXPECT_NE(std::string::npos, why.find("lies in the root")) << interp << ": " << why;
        ::close(prog);
    }

    // Every way the loader takes a file of the root finds it checked: a need
    // found through a folder outside the root that leads into it is a file of
    // the root all the same, and so are a filter, an auxiliary library, a
    // need of a need, one preloaded, one on a "${ORIGIN}" run path and one
    // the loader reaches after passing over a file of another machine; and a
    // link of the root to a file outside it.
    // The check here refuses the files named "libin*".
    WriteElf(base + "/outside/libmid.so", {{DT_NEEDED, "libin.so"}});
    WriteElf(root + "/sub2/libinner.so", {});
    // Links in the root to a file outside it, reached through the folder
    // that leads into the root, through the one that leads to the root
    // itself and by the root's own path: a peer can replace a link of the
    // root after the check.
    WriteElf(base + "/outside/libinsys.so", {});
    fs::create_symlink(base + "/outside/libinsys.so", root + "/sub/liblinked.so");
    fs::create_symlink(base + "/outside/libinsys.so", root + "/liblinkedtop.so");
    fs::create_directories(root + "/sub3");
    fs::create_symlink(base + "/outside/libinsys.so", root + "/sub3/liblinked3.so");
    // One of another machine first on the library path: the loader passes over it.
    WriteElf(base + "/outside/libinx.so", {}, "", EM_AARCH64);
    WriteElf(root + "/sub/libinx.so", {});
    struct Need {
        const char* what;
        std::vector<ElfEntry> entries;
        std::string refused;  // the path as the walk names it
        const char* preload = "";
    };
    const std::vector<Need> needs = {
        {"a need", {{DT_NEEDED, "libin.so"}}, base + "/into-root/libin.so (needed by " + root + "/lib.so)"},
        {"a filter", {{DT_FILTER, "libin.so"}}, base + "/into-root/libin.so (needed by " + root + "/lib.so)"},
        {"an auxiliary library", {{DT_AUXILIARY, "libin.so"}}, base + "/into-root/libin.so (needed by " + root + "/lib.so)"},
        {"a need of a need", {{DT_NEEDED, "libmid.so"}}, base + "/into-root/libin.so (needed by " + base + "/outside/libmid.so)"},
        {"a \"${ORIGIN}\" run path", {{DT_RUNPATH, "${ORIGIN}/sub2"}, {DT_NEEDED, "libinner.so"}},
         root + "/sub2/libinner.so (needed by " + root + "/lib.so)"},
        {"a need behind a library of another machine", {{DT_NEEDED, "libinx.so"}},
         base + "/into-root/libinx.so (needed by " + root + "/lib.so)"},
        {"a link in the root to a file outside", {{DT_NEEDED, "liblinked.so"}},
         base + "/into-root/liblinked.so (needed by " + root + "/lib.so)"},
        {"a link in the root reached through a folder that leads to the root", {{DT_NEEDED, "liblinkedtop.so"}},
         base + "/to-root/liblinkedtop.so (needed by " + root + "/lib.so)"},
        {"a link in the root on the run path", {{DT_RUNPATH, "$ORIGIN/sub3"}, {DT_NEEDED, "liblinked3.so"}},
         root + "/sub3/liblinked3.so (needed by " + root + "/lib.so)"},
        {"a preloaded library", {}, base + "/into-root/libin.so (needed by " + fs::canonical("/proc/self/exe").string() + ")",
         "libin.so"},
    };
    for (const Need& c : needs) {
        zrtest::ScopedEnv preload("LD_PRELOAD", c.preload);
        WriteElf(root + "/lib.so", c.entries);
        CLoadPin pin(root, root, [&](int fd, std::string& why) {
            why = "not listed";
            char real[PATH_MAX] = {};
            const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), real, sizeof(real) - 1);
            return n > 0 && fs::path(std::string(real, static_cast<size_t>(n))).filename().string().rfind("libin", 0) != 0;
        });
        const int self = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
        const int lib = ::open((root + "/lib.so").c_str(), O_RDONLY | O_CLOEXEC);
        std::string why;
        const bool added = pin.AddProgram(self, why) && pin.AddLibrary(lib, why);
        EXPECT_FALSE(added) << c.what;
        EXPECT_NE(std::string::npos, why.find(c.refused + " is not trusted")) << c.what << ": " << why;
        ::close(self);
        ::close(lib);
    }

    // The program's DT_RPATH serves its libraries' needs too (when they
    // have no DT_RUNPATH); one that leads into the root is refused, also as
    // "$ORIGIN", which stands for the program's real folder.
    struct Program {
        const char* what;
        std::vector<ElfEntry> entries;
        bool programAdded;
    };
    const std::vector<Program> programs = {
        {"a DT_RPATH \"$ORIGIN\" with a need", {{DT_RPATH, "$ORIGIN"}, {DT_NEEDED, "libout.so"}}, false},
        {"a DT_RPATH into the root without needs", {{DT_RPATH, root + "/sub"}}, true},
    };
    WriteElf(root + "/lib.so", {{DT_NEEDED, "libout.so"}});
    for (const Program& c : programs) {
        WriteElf(root + "/prog", c.entries);
        CLoadPin pin(root, root, [](int, std::string&) { return true; });
        const int prog = ::open((root + "/prog").c_str(), O_RDONLY | O_CLOEXEC);
        const int lib = ::open((root + "/lib.so").c_str(), O_RDONLY | O_CLOEXEC);
        std::string why;
        EXPECT_EQ(c.programAdded, pin.AddProgram(prog, why)) << c.what << ": " << why;
        if (c.programAdded) {
            EXPECT_FALSE(pin.AddLibrary(lib, why)) << c.what;
        }
        EXPECT_NE(std::string::npos, why.find("of " + root + "/prog leads into the root")) << c.what << ": " << why;
        ::close(prog);
        ::close(lib);
    }
}

// What the process mapped at its start counts as its own code, and so does an
// exact copy of such a file; a file of the same size with other bytes does not.
TEST(LoadPin, OnlyTheOwnObjectsAndTheirExactCopiesCountAsOwn) {
    TempDir dir;
    CLoadPin::RememberOwnObjects();
    const std::string copy = dir.path + "/copy", changed = dir.path + "/changed";
    Place("/proc/self/exe", copy);
    Place("/proc/self/exe", changed);
    {
        std::fstream f(changed, std::ios::in | std::ios::out | std::ios::binary);
        f.seekg(0, std::ios::end);
        const std::streamoff middle = f.tellg() / 2;
        f.seekg(middle);
        const char byte = static_cast<char>(f.get());
        f.seekp(middle);
        f.put(static_cast<char>(byte ^ 0x5a));
    }
    const auto own = [](const std::string& path) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        const bool result = fd >= 0 && CLoadPin::IsOwnObject(fd);
        if (fd >= 0) ::close(fd);
        return result;
    };
    EXPECT_TRUE(own("/proc/self/exe"));
    EXPECT_TRUE(own(copy));
    EXPECT_EQ(fs::file_size(changed), fs::file_size("/proc/self/exe"));
    EXPECT_FALSE(own(changed));
    EXPECT_FALSE(own(VIREO_EVIL_PATH));

    // A mapped file whose path now names another file: a copy of that other
    // file is no copy of the mapped one.
    const std::string mapped = dir.path + "/mapped/libvireo_dep.so", other = dir.path + "/other.so";
    Place(VIREO_DEP_PATH, mapped);
    ASSERT_NE(nullptr, ::dlopen(mapped.c_str(), RTLD_NOW | RTLD_LOCAL)) << ::dlerror();
    CLoadPin::RememberOwnObjects();
    Place(VIREO_DEP_PATH, other);
    {
        std::fstream f(other, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(0, std::ios::end);
        const std::streamoff last = f.tellp() - std::streamoff(1);
        f.seekg(last);
        const char byte = static_cast<char>(f.get());
        f.seekp(last);
        f.put(static_cast<char>(byte ^ 0x5a));
    }
    const std::string otherCopy = dir.path + "/other-copy.so";
    Place(other, otherCopy);
    Place(other, dir.path + "/other2.so");
    fs::rename(other, mapped);
    EXPECT_FALSE(own(otherCopy));
    // One replaced before it is recorded: the file now at its path is not its own.
    const std::string mapped2 = dir.path + "/mapped2/libvireo_dep.so";
    Place(VIREO_DEP_PATH, mapped2);
    ASSERT_NE(nullptr, ::dlopen(mapped2.c_str(), RTLD_NOW | RTLD_LOCAL)) << ::dlerror();
    fs::rename(dir.path + "/other2.so", mapped2);
    CLoadPin::RememberOwnObjects();
    EXPECT_FALSE(own(mapped2));
    EXPECT_TRUE(own("/proc/self/exe"));
}

// A private folder a process inherited in LD_LIBRARY_PATH is no folder of its
// own: it is dropped, and the other folders are kept in their order.
TEST(LoadPin, InheritedPinFoldersAreDroppedFromTheLibraryPath) {
    zrtest::ScopedEnv libraryPath("LD_LIBRARY_PATH", "/a:/tmp/zr-pinned-Ab12Cd:/b::/c");
    CLoadPin::DropInheritedPins();
    const char* dropped = std::getenv("LD_LIBRARY_PATH");
    EXPECT_EQ("/a:/b::/c", std::string(dropped ? dropped : "<unset>"));
    ::setenv("LD_LIBRARY_PATH", "/tmp/zr-pinned-Ab12Cd", 1);
    CLoadPin::DropInheritedPins();
    EXPECT_EQ(nullptr, std::getenv("LD_LIBRARY_PATH"));
    ::setenv("LD_LIBRARY_PATH", "/a", 1);
    CLoadPin::DropInheritedPins();
    EXPECT_STREQ("/a", std::getenv("LD_LIBRARY_PATH"));
}

// The started process's environment holds one LD_LIBRARY_PATH: the private
// folder first, then this process's own entries; the folder and its links
// go with the pin.
TEST(LoadPin, TheEnvironmentLeadsWithThePrivateFolderWhichGoesWithThePin) {
    TempDir dir;
    zrtest::ScopedEnv libraryPath("LD_LIBRARY_PATH", "/a:/b");
    std::string folder;
    {
        CLoadPin pin(dir.path + "/root", dir.path, [](int, std::string&) { return true; });
        const int self = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
        std::string why;
        ASSERT_TRUE(pin.AddProgram(self, why)) << why;
        ::close(self);
        // A need named by a path outside the root is opened by that path: no link stands in for it.
        WriteElf(dir.path + "/outside/libout.so", {});
        WriteElf(dir.path + "/root/lib.so", {{DT_NEEDED, dir.path + "/outside/libout.so"}});
        const int lib = ::open((dir.path + "/root/lib.so").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_TRUE(pin.AddLibrary(lib, why)) << why;
        ::close(lib);
        ASSERT_TRUE(pin.Make(why)) << why;
        folder = fs::path(pin.ProgramPath()).parent_path().parent_path().string();
        ASSERT_TRUE(fs::is_directory(folder)) << folder;
        std::string a = "A=1", old = "LD_LIBRARY_PATH=/old", b = "B=2";
        char* env[] = {a.data(), old.data(), b.data(), nullptr};
        EXPECT_EQ((std::vector<std::string>{"A=1", "B=2", "LD_LIBRARY_PATH=" + folder + ":/a:/b"}), pin.Environment(env));
    }
    EXPECT_FALSE(fs::exists(folder)) << folder;
}

// The links lead to this process's descriptors, which a started process can
// open only while this process is dumpable: otherwise no links are made.
TEST(LoadPin, ANonDumpableProcessMakesNoLinks) {
    TempDir dir;
    CLoadPin pin(dir.path, dir.path, [](int, std::string&) { return true; });
    const int self = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    std::string why;
    ASSERT_TRUE(pin.AddProgram(self, why)) << why;
    ::close(self);
    ASSERT_EQ(0, ::prctl(PR_SET_DUMPABLE, 0));
    const bool made = pin.Make(why);
    ::prctl(PR_SET_DUMPABLE, 1);
    EXPECT_FALSE(made);
    EXPECT_NE(std::string::npos, why.find("not dumpable")) << why;
}

// The links must stay until the started program has mapped every object
// that was checked: a program stopped at its start, before the loader ran,
// has mapped none of its libraries, and the wait for it ends only at its bound.
TEST(LoadPin, TheWaitEndsOnlyWhenTheStartedProgramMappedTheCheckedObjects) {
    TempDir dir;
    const std::string root = dir.path + "/root", p = root + "/p";
    Place(VIREO_SERVICE_PATH, p + "/Vireo_x64");
    Place(VIREO_BASEKIT_PATH, p + "/libZR_BaseKit.so");
    CLoadPin pin(root, p, [](int, std::string&) { return true; });
    const int program = ::open((p + "/Vireo_x64").c_str(), O_RDONLY | O_CLOEXEC);
    std::string why;
    ASSERT_TRUE(pin.AddProgram(program, why)) << why;
    ASSERT_TRUE(pin.Make(why)) << why;
    ::close(program);
    std::vector<std::string> env = pin.Environment(environ);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string path = pin.ProgramPath();
    std::string arg0 = "Vireo_x64", arg1 = "--no-such-switch";
    char* argv[] = {arg0.data(), arg1.data(), nullptr};
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Stopped by its tracer right after the exec, before the loader runs.
        ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        ::execve(path.c_str(), argv, envp.data());
        ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    ASSERT_TRUE(WIFSTOPPED(status)) << status;
    EXPECT_FALSE(pin.WaitMapped(child, 200));
    ASSERT_EQ(0, ::ptrace(PTRACE_DETACH, child, nullptr, nullptr));
    EXPECT_TRUE(pin.WaitMapped(child, 30000));
    EXPECT_EQ(2, zrtest::WaitChild(child, 30000));  // it refuses the switch
}

}  // namespace
