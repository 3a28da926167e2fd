// The file-backed registry: keys, values, roots, enumeration, damaged files
// and writers in two processes.
#include "basekit/system/winregcontrol.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "basekit/system/processtest_testhelper.h"
#include "basekit/system/processutil.h"
#include "platform/win/winerror.h"
#include "testsupport/filesizelimit.h"
#include "testsupport/otheruser.h"
#include "testsupport/powercutcopies.h"
#include "testsupport/storagefaults.h"

namespace {

class Registry : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_dir.Path().empty());
        const char* old = std::getenv("ZR_REGISTRY_DIR");
        m_hadOld = old != nullptr;
        if (old) m_old = old;
        ::setenv("ZR_REGISTRY_DIR", m_dir.Path().c_str(), 1);
    }
    void TearDown() override {
        if (m_hadOld) ::setenv("ZR_REGISTRY_DIR", m_old.c_str(), 1);
        else ::unsetenv("ZR_REGISTRY_DIR");
    }
    std::string FileText(const char* root) {
        std::ifstream in(m_dir.Path() + "/" + root + ".reg", std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // 1 when the key exists: deleting it as a subtree of its parent succeeds
    // (the test re-creates nothing afterwards).
    int KeyExists(const WCHAR* parent, const WCHAR* name) { return m_reg.DeleteRegKeyTree(parent, name); }

    proctest::TempFolder m_dir;
    CWinRegControl m_reg;
    bool m_hadOld = false;
    std::string m_old;
};

TEST_F(Registry, ReadingAMissingValueCreatesTheKeyAndFails) {
    char data[8];
    DWORD size = 77, type = 77;
    EXPECT_EQ(m_reg.GetRegKeyValue(u"HKEY_CURRENT_USER\\Soft\\Missing", u"Nothing", data, sizeof(data), size, type), 0);
    EXPECT_EQ(size, 77u);
    EXPECT_EQ(type, 77u);
    EXPECT_EQ(KeyExists(u"HKEY_CURRENT_USER\\Soft", u"Missing"), 1);
    EXPECT_EQ(KeyExists(u"HKEY_CURRENT_USER\\Soft", u"Missing"), 0);
}

TEST_F(Registry, SetCreatesParentsAndReadsBack) {
    const WCHAR* key = u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Product\\Deep";
    const DWORD number = 0x12345678;
    ASSERT_EQ(m_reg.SetRegKeyValue(key, u"Number", &number, sizeof(number), REG_DWORD), 1);
    const char bytes[] = {'a', 0, 'b', '\n', '"'};
    ASSERT_EQ(m_reg.SetRegKeyValue(key, u"Bytes", bytes, sizeof(bytes), REG_BINARY), 1);

    DWORD read = 0, size = 0, type = 0;
    EXPECT_EQ(m_reg.GetRegKeyValue(key, u"Number", &read, sizeof(read), size, type), 1);
    EXPECT_EQ(read, number);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));

    // Null data: size and type only. Too small a buffer: 0, size not reported.
    size = type = 0;
    EXPECT_EQ(m_reg.GetRegKeyValue(key, u"Bytes", nullptr, 0, size, type), 1);
    EXPECT_EQ(size, sizeof(bytes));
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    char small[4];
    size = 99;
    EXPECT_EQ(m_reg.GetRegKeyValue(key, u"Bytes", small, sizeof(small), size, type), 0);
    EXPECT_EQ(size, 99u);
    char whole[5];
    EXPECT_EQ(m_reg.GetRegKeyValue(key, u"Bytes", whole, sizeof(whole), size, type), 1);
    EXPECT_EQ(std::memcmp(whole, bytes, sizeof(bytes)), 0);

    // Key and value names compare without ASCII case; every parent exists.
    EXPECT_EQ(m_reg.GetRegKeyValue(u"HKEY_LOCAL_MACHINE\\software\\VENDOR\\product\\deep", u"NUMBER", &read,
                                   sizeof(read), size, type),
              1);
    EXPECT_EQ(KeyExists(u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor", u"Product"), 1);
}

TEST_F(Registry, UnknownRootsAreRefusedAndWriteNothing) {
    const WCHAR* paths[] = {u"hkey_local_machine\\A", u"HKEY_LOCAL_MACHINEX\\A", u"HKEY_CURRENT_USER", u"NoRoot",
                            u"", u"\\A", u"HKEY_USERS\\A\\\\B", nullptr};
    const DWORD one = 1;
    for (const WCHAR* path : paths) {
        DWORD size = 0, type = 0;
        EXPECT_EQ(m_reg.SetRegKeyValue(path, u"V", &one, 4, REG_DWORD), 0);
        EXPECT_EQ(m_reg.GetRegKeyValue(path, u"V", nullptr, 0, size, type), 0);
        EXPECT_EQ(m_reg.DeleteRegKeyTree(path, nullptr), 0);
    }
    // Nothing landed under any root, in particular not under the classes root.
    for (const auto& entry : std::filesystem::directory_iterator(m_dir.Path()))
        EXPECT_NE(entry.path().extension(), ".reg") << entry.path();
}

TEST_F(Registry, DeleteTreeWithNullSubkeyEmptiesTheKey) {
    const WCHAR* key = u"HKEY_CURRENT_USER\\Tree";
    const DWORD one = 1;
    ASSERT_EQ(m_reg.SetRegKeyValue(key, u"Top", &one, 4, REG_DWORD), 1);
    ASSERT_EQ(m_reg.SetRegKeyValue(u"HKEY_CURRENT_USER\\Tree\\A\\B", u"Deep", &one, 4, REG_DWORD), 1);
    ASSERT_EQ(m_reg.SetRegKeyValue(u"HKEY_CURRENT_USER\\Tree\\C", u"Side", &one, 4, REG_DWORD), 1);

    EXPECT_EQ(m_reg.DeleteRegKeyTree(key, u"A\\B"), 1);
    EXPECT_EQ(KeyExists(u"HKEY_CURRENT_USER\\Tree", u"A\\B"), 0);
    EXPECT_EQ(m_reg.DeleteRegKeyTree(key, u"Nope"), 0);

    EXPECT_EQ(m_reg.DeleteRegKeyTree(key, nullptr), 1);
    CString name;
    EXPECT_EQ(m_reg.GetRegValueNameFromIndex(key, 0, name, nullptr), 0);
    EXPECT_EQ(KeyExists(key, u"C"), 0);
    EXPECT_EQ(KeyExists(key, u"A"), 0);
    EXPECT_EQ(KeyExists(u"HKEY_CURRENT_USER\\", u"Tree"), 1);  // the key itself stayed
}

TEST_F(Registry, EnumeratesValuesInOrderAndDeletes) {
    const WCHAR* key = u"HKEY_USERS\\Enum";
    const WCHAR* names[] = {u"First", u"with \"quote\" = and % and \\", u"", u"Last"};
    const DWORD types[] = {REG_DWORD, REG_SZ, REG_BINARY, REG_QWORD};
    for (int i = 0; i < 4; ++i) ASSERT_EQ(m_reg.SetRegKeyValue(key, names[i], "x", 1, types[i]), 1);
    ASSERT_EQ(m_reg.SetRegKeyValue(key, u"FIRST", "yy", 2, REG_DWORD), 1);  // replaces, keeps the place
    for (int i = 0; i < 4; ++i) {
        CString name(u"?");
        DWORD type = 99;
        ASSERT_EQ(m_reg.GetRegValueNameFromIndex(key, i, name, &type), 1) << i;
        EXPECT_EQ(name, CString(i == 0 ? u"First" : names[i]));
        EXPECT_EQ(type, types[i]);
    }
    CString name(u"kept");
    EXPECT_EQ(m_reg.GetRegValueNameFromIndex(key, 4, name, nullptr), 0);
    EXPECT_EQ(m_reg.GetRegValueNameFromIndex(key, -1, name, nullptr), 0);
    EXPECT_EQ(name, CString(u"kept"));

    EXPECT_EQ(m_reg.DeleteRegKeyValue(key, u"first"), 1);
    EXPECT_EQ(m_reg.DeleteRegKeyValue(key, u"first"), 0);
    EXPECT_EQ(m_reg.GetRegValueNameFromIndex(key, 0, name, nullptr), 1);
    EXPECT_EQ(name, CString(names[1]));
}

TEST_F(Registry, DamagedFileIsRefusedAndLeftAsItWas) {
    const DWORD one = 1;
    ASSERT_EQ(m_reg.SetRegKeyValue(u"HKEY_CURRENT_CONFIG\\K", u"V", &one, 4, REG_DWORD), 1);
    const std::string damaged = "ZR registry 1\n[K]\n\"V\"=4:0100000\n";  // odd hex
    {
        std::ofstream out(m_dir.Path() + "/HKEY_CURRENT_CONFIG.reg", std::ios::binary | std::ios::trunc);
        out << damaged;
    }
    DWORD size = 0, type = 0;
    EXPECT_EQ(m_reg.GetRegKeyValue(u"HKEY_CURRENT_CONFIG\\K", u"V", nullptr, 0, size, type), 0);
    EXPECT_EQ(m_reg.SetRegKeyValue(u"HKEY_CURRENT_CONFIG\\K", u"W", &one, 4, REG_DWORD), 0);
    EXPECT_EQ(FileText("HKEY_CURRENT_CONFIG"), damaged);
}

// A key path deeper than a registry tree may be (512 levels) is refused: in
// a file (a million levels on one line, whose tree would be torn down one
// call frame per level) as a damaged file, left as it was; from a caller as
// an invalid path. A tree 512 levels deep still reads and writes. In a
// child: an overflow is a crash.
TEST_F(Registry, KeyPathsDeeperThanATreeMayBeAreRefused) {
    std::string deep = "ZR registry 1\n[K";
    for (int i = 0; i < 1000000; ++i) deep += "\\K";
    deep += "]\n\"V\"=4:01000000\n";
    {
        std::ofstream out(m_dir.Path() + "/HKEY_CURRENT_CONFIG.reg", std::ios::binary | std::ios::trunc);
        out << deep;
    }
    const pid_t child = proctest::SpawnSelf("RegistryChild.ReadsADeepFile", {"ZR_REGISTRY_DIR=" + m_dir.Path(), "ZR_TEST_REG_DEEP=1"});
    ASSERT_GT(child, 0);
    EXPECT_EQ(proctest::WaitChild(child, 60000), 0);
    EXPECT_EQ(FileText("HKEY_CURRENT_CONFIG"), deep);

    std::u16string path = u"HKEY_CURRENT_USER";
    for (int i = 0; i < 512; ++i) path += u"\\K";
    const DWORD one = 1;
    EXPECT_EQ(m_reg.SetRegKeyValue(path.c_str(), u"V", &one, 4, REG_DWORD), 1);
    DWORD value = 0, size = 0, type = 0;
    EXPECT_EQ(m_reg.GetRegKeyValue(path.c_str(), u"V", &value, sizeof value, size, type), 1);
    EXPECT_EQ(value, 1u);
    path += u"\\K";
    EXPECT_EQ(m_reg.SetRegKeyValue(path.c_str(), u"V", &one, 4, REG_DWORD), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(RegistryChild, ReadsADeepFile) {
    if (std::getenv("ZR_TEST_REG_DEEP") == nullptr) GTEST_SKIP() << "runs only as a child of the deep-path test";
    CWinRegControl reg;
    DWORD size = 0, type = 0;
    EXPECT_EQ(reg.GetRegKeyValue(u"HKEY_CURRENT_CONFIG\\K", u"V", nullptr, 0, size, type), 0);
}

// A file left by a power cut (empty, zeros, cut inside a value's line) is
// refused as damaged: no read answers from it and no write saves a tree made
// from part of it over the values it still holds.
TEST_F(Registry, AFileLeftByAPowerCutIsRefusedAndKept) {
    const WCHAR* key = u"HKEY_CURRENT_CONFIG\\Machine";
    const DWORD one = 1;
    const std::vector<char> bytes(3000, '\x5a');
    // The cut at 4096 lands inside the long value's hex digits after an even
    // count of them, where the digits before it still read as bytes.
    std::string good;
    size_t even = 1;
    for (const char16_t* name : {u"Long", u"Long2"}) {
        for (const char16_t* old : {u"First", u"Long", u"Last"}) m_reg.DeleteRegKeyValue(key, old);
        ASSERT_EQ(m_reg.SetRegKeyValue(key, u"First", &one, 4, REG_DWORD), 1);
        ASSERT_EQ(m_reg.SetRegKeyValue(key, name, bytes.data(), static_cast<DWORD>(bytes.size()), REG_BINARY), 1);
        ASSERT_EQ(m_reg.SetRegKeyValue(key, u"Last", &one, 4, REG_DWORD), 1);
        good = FileText("HKEY_CURRENT_CONFIG");
        const size_t lineStart = good.rfind('\n', 4095) + 1;
        const size_t digits = good.find(':', lineStart) + 1;
        ASSERT_LT(digits, 4096u);
        even = (4096 - digits) % 2;
        if (even == 0) break;
    }
    ASSERT_EQ(even, 0u);
    ASSERT_GT(good.size(), 4096u);
    for (const zrtest::PowerCutCopy& copy : zrtest::PowerCutCopies(good)) {
        SCOPED_TRACE(copy.shape);
        {
            std::ofstream out(m_dir.Path() + "/HKEY_CURRENT_CONFIG.reg", std::ios::binary | std::ios::trunc);
            out << copy.bytes;
        }
        DWORD value = 0, size = 0, type = 0;
        EXPECT_EQ(m_reg.GetRegKeyValue(key, u"First", &value, sizeof(value), size, type), 0);
        EXPECT_EQ(GetLastError(), 13u);  // the file is damaged, not the value missing
        EXPECT_EQ(m_reg.SetRegKeyValue(key, u"New", &one, 4, REG_DWORD), 0);
        EXPECT_TRUE(FileText("HKEY_CURRENT_CONFIG") == copy.bytes);
    }
}

// The loader refuses files above its bound as damaged, so a write that would
// make the file larger is refused and the values stored before stay readable.
TEST_F(Registry, AWriteThatWouldOutgrowTheFileIsRefusedAndTheRootStaysReadable) {
    const DWORD one = 1;
    ASSERT_EQ(m_reg.SetRegKeyValue(u"HKEY_CURRENT_USER\\K", u"Small", &one, 4, REG_DWORD), 1);
    const std::string before = FileText("HKEY_CURRENT_USER");
    const std::vector<char> big((32u << 20) + 1, 'x');  // two hex digits a byte: past 64 MiB of file
    EXPECT_EQ(m_reg.SetRegKeyValue(u"HKEY_CURRENT_USER\\K", u"Big", big.data(), static_cast<DWORD>(big.size()),
                                   REG_BINARY),
              0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_TOO_LARGE));
    EXPECT_TRUE(FileText("HKEY_CURRENT_USER") == before);
    DWORD value = 0, size = 0, type = 0;
    EXPECT_EQ(m_reg.GetRegKeyValue(u"HKEY_CURRENT_USER\\K", u"Small", &value, sizeof(value), size, type), 1);
    EXPECT_EQ(value, one);
    EXPECT_EQ(m_reg.GetRegKeyValue(u"HKEY_CURRENT_USER\\K", u"Big", nullptr, 0, size, type), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// A value that cannot be written (the file-size limit here, as a full disk):
// 0 with the system's reason, and the file keeps the values it had.
TEST_F(Registry, AWriteThatCannotReachTheDiskFailsAndKeepsTheFile) {
    const WCHAR* key = u"HKEY_CURRENT_USER\\Soft\\Full";
    const DWORD number = 7;
    ASSERT_EQ(m_reg.SetRegKeyValue(key, u"Kept", &number, sizeof(number), REG_DWORD), 1);
    const std::string before = FileText("HKEY_CURRENT_USER");
    const std::vector<char> big(64 * 1024, 'b');
    int r = -1;
    DWORD error = 0;
    {
        zrtest::FileSizeLimit limit(before.size() + 64);
        ASSERT_TRUE(limit.set());
        SetLastError(0);
        r = m_reg.SetRegKeyValue(key, u"Big", big.data(), static_cast<DWORD>(big.size()), REG_BINARY);
        error = GetLastError();
    }
    EXPECT_EQ(r, 0);
    EXPECT_NE(error, 0u);
    EXPECT_EQ(FileText("HKEY_CURRENT_USER"), before);
    DWORD read = 0, size = 0, type = 0;
    EXPECT_EQ(m_reg.GetRegKeyValue(key, u"Kept", &read, sizeof(read), size, type), 1);
    EXPECT_EQ(read, number);
    EXPECT_FALSE(std::filesystem::exists(m_dir.Path() + "/HKEY_CURRENT_USER.reg.tmp"));
}

// A worn medium: a root file whose open or read fails (half-way) answers no
// read and takes no write, and is kept as it was; a medium that returns a
// few bytes per read gives every value; a write whose fsync or close fails
// gives 0 and the file keeps the values it had.
TEST_F(Registry, AWornMediumFailsTheCallAndKeepsTheFile) {
    const WCHAR* key = u"HKEY_CURRENT_USER\\Soft\\Worn";
    const DWORD number = 7;
    const std::vector<char> bytes(3000, '\x5a');  // a file of more than one 4096-byte block
    ASSERT_EQ(m_reg.SetRegKeyValue(key, u"Long", bytes.data(), static_cast<DWORD>(bytes.size()), REG_BINARY), 1);
    ASSERT_EQ(m_reg.SetRegKeyValue(key, u"Kept", &number, sizeof(number), REG_DWORD), 1);
    const std::string file = m_dir.Path() + "/HKEY_CURRENT_USER.reg";
    const std::string before = FileText("HKEY_CURRENT_USER");
    ASSERT_GT(before.size(), 4096u);
    const struct {
        const char* name;
        zrtest::StorageFaults faults;
        bool reads, writes;
    } cases[] = {
        {"read error", zrtest::ReadFailsFrom(file, 4096), false, false},
        {"open error", zrtest::OpenFails(file), false, false},
        {"short reads", zrtest::ShortReads(file, 3), true, true},
        {"fsync error", zrtest::FsyncFails(m_dir.Path()), true, false},
        {"close error", zrtest::CloseFails(m_dir.Path()), true, false},
    };
    for (const auto& c : cases) {
        const int r = zrtest::RunWithStorageFaults(c.faults, nullptr, [&]() -> int {
            DWORD read = 0, size = 0, type = 0;
            if (m_reg.GetRegKeyValue(key, u"Kept", &read, sizeof(read), size, type) != (c.reads ? 1 : 0)) return 1;
            if (read != (c.reads ? number : 0u)) return 2;
            const DWORD other = 8;
            if (m_reg.SetRegKeyValue(key, u"New", &other, sizeof(other), REG_DWORD) != (c.writes ? 1 : 0)) return 3;
            if (zrtest::StorageFaultsGiven() == 0) return 4;
            return 0;
        });
        if (r == zrtest::kNoStorageFaults) GTEST_SKIP() << "no seccomp filter here";
        EXPECT_EQ(r, 0) << c.name;
        if (!c.writes) EXPECT_TRUE(FileText("HKEY_CURRENT_USER") == before) << c.name;
        m_reg.DeleteRegKeyValue(key, u"New");
        EXPECT_TRUE(FileText("HKEY_CURRENT_USER") == before) << c.name;
        EXPECT_FALSE(std::filesystem::exists(file + ".tmp")) << c.name;
    }
}

TEST_F(Registry, FolderFromTheEnvironment) {
    EXPECT_EQ(CWinRegControl::GetRegistryFolder().ToUtf8(), m_dir.Path());
    ::unsetenv("ZR_REGISTRY_DIR");
    const char* oldConfig = std::getenv("XDG_CONFIG_HOME");
    std::string saved = oldConfig ? oldConfig : "";
    ::setenv("XDG_CONFIG_HOME", "/some/config", 1);
    EXPECT_EQ(CWinRegControl::GetRegistryFolder().ToUtf8(), "/some/config/zr/registry");
    if (oldConfig) ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else ::unsetenv("XDG_CONFIG_HOME");
    ::setenv("ZR_REGISTRY_DIR", m_dir.Path().c_str(), 1);
}

// Child mode: writes ZR_TEST_REG_COUNT values named "<prefix><n>".
TEST(RegistryChild, WriteValues) {
    const char* prefix = std::getenv("ZR_TEST_REG_PREFIX");
    if (!prefix) GTEST_SKIP() << "runs only as a child of TwoProcessesKeepBothWrites";
    CWinRegControl reg;
    for (int i = 0; i < 150; ++i) {
        std::u16string name = CString(prefix).str() + CString(std::to_string(i).c_str()).str();
        ASSERT_EQ(reg.SetRegKeyValue(u"HKEY_CURRENT_USER\\Shared", name.c_str(), &i, sizeof(i), REG_DWORD), 1)
            << "error " << GetLastError();
    }
}

TEST_F(Registry, TwoProcessesKeepBothWrites) {
    pid_t a = proctest::SpawnSelf("RegistryChild.*", {"ZR_TEST_REG_PREFIX=a"});
    pid_t b = proctest::SpawnSelf("RegistryChild.*", {"ZR_TEST_REG_PREFIX=b"});
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    EXPECT_EQ(proctest::WaitChild(a, 60000), 0);
    EXPECT_EQ(proctest::WaitChild(b, 60000), 0);
    for (const char* prefix : {"a", "b"}) {
        for (int i = 0; i < 150; ++i) {
            std::u16string name = CString(prefix).str() + CString(std::to_string(i).c_str()).str();
            int value = -1;
            DWORD size = 0, type = 0;
            EXPECT_EQ(m_reg.GetRegKeyValue(u"HKEY_CURRENT_USER\\Shared", name.c_str(), &value, 4, size, type), 1)
                << prefix << i;
            EXPECT_EQ(value, i);
        }
    }
}

// A user without a home folder (no $HOME, no entry in the user list) keeps
// the registry in the runtime folder of its own, not in the shared /tmp,
// where another user could make the folders first.
TEST(RegistryFolder, WithoutAHomeIsInTheUsersOwnRuntimeFolder) {
    ZR_SKIP_UNLESS_ROOT();
    const zrtest::SharedTmp shared;
    const int result = zrtest::RunAsUser(zrtest::kOtherUid - 1, [] {
        for (const char* name : {"ZR_REGISTRY_DIR", "XDG_CONFIG_HOME", "HOME"}) ::unsetenv(name);
        const std::string folder = CWinRegControl::GetRegistryFolder().ToUtf8();
        return folder.rfind(zrproc::RuntimeFolder() + "/", 0) == 0 ? 0 : 1;
    });
    EXPECT_EQ(result, 0);
}

}  // namespace
