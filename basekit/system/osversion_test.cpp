// Operating-system version comparisons, bitness and the .NET probes.
#include "basekit/system/osversion.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "basekit/system/processtest_testhelper.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/system/winregcontrol.h"

namespace {

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        const char* old = std::getenv(name);
        m_had = old != nullptr;
        if (old) m_old = old;
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (m_had) ::setenv(m_name.c_str(), m_old.c_str(), 1);
        else ::unsetenv(m_name.c_str());
    }

private:
    std::string m_name, m_old;
    bool m_had = false;
};

TEST(OSVersion, ComparesWithTheConfiguredVersion) {
    ScopedEnv version("ZR_WINDOWS_VERSION", "6.1");
    EXPECT_TRUE(COSVersion::IsWinVersionEqual(OST_6_1_A));
    EXPECT_TRUE(COSVersion::IsWinVersionEqual(OST_6_1_B));
    EXPECT_FALSE(COSVersion::IsWinVersionEqual(OST_6_0_A));
    EXPECT_TRUE(COSVersion::IsWinVersionGreaterThan(OST_6_0_A));
    EXPECT_TRUE(COSVersion::IsWinVersionGreaterThan(OST_5_2_A));
    EXPECT_FALSE(COSVersion::IsWinVersionGreaterThan(OST_6_1_A));
    EXPECT_TRUE(COSVersion::IsWinVersionLessThan(OST_6_2_A));
    EXPECT_TRUE(COSVersion::IsWinVersionLessThan(OST_10_0_A));  // minor 1 > 0, but major lower
    EXPECT_FALSE(COSVersion::IsWinVersionLessThan(OST_6_1_A));
    EXPECT_TRUE(COSVersion::IsWinVersionLessThanAndEqual(OST_6_1_B));
    EXPECT_TRUE(COSVersion::IsWinVersionGreaterThanAndEqual(OST_6_1_B));
    EXPECT_FALSE(COSVersion::IsWinVersionGreaterThanAndEqual(OST_6_2_B));
}

TEST(OSVersion, EveryTypeHasItsVersion) {
    struct Case {
        OPERATION_SYSTEM_TYPE type;
        const char* version;
    } cases[] = {{OST_6_0_A, "6.0"}, {OST_4_0_A, "4.0"},  {OST_4_10, "4.10"},  {OST_4_90, "4.90"},
                 {OST_4_0_B, "4.0"}, {OST_5_0, "5.0"},    {OST_5_1, "5.1"},    {OST_5_2_A, "5.2"},
                 {OST_5_2_B, "5.2"}, {OST_5_2_C, "5.2"},  {OST_6_0_B, "6.0"},  {OST_6_0_C, "6.0"},
                 {OST_6_1_A, "6.1"}, {OST_6_1_B, "6.1"},  {OST_6_2_A, "6.2"},  {OST_6_2_B, "6.2"},
                 {OST_6_3_A, "6.3"}, {OST_6_3_B, "6.3"},  {OST_10_0_A, "10.0"}, {OST_10_0_B, "10.0"}};
    for (const Case& c : cases) {
        ScopedEnv version("ZR_WINDOWS_VERSION", c.version);
        EXPECT_TRUE(COSVersion::IsWinVersionEqual(c.type)) << c.type;
    }
    ScopedEnv version("ZR_WINDOWS_VERSION", "5.2");
    EXPECT_FALSE(COSVersion::IsWinVersionEqual(OST_5_1));
}

TEST(OSVersion, DefaultAndUnreadableConfigurationGiveTen) {
    for (const char* text : {static_cast<const char*>(nullptr), "", "ten", "6", "6.x", "6.1.2"}) {
        ScopedEnv version("ZR_WINDOWS_VERSION", text);
        EXPECT_TRUE(COSVersion::IsWinVersionEqual(OST_10_0_A)) << (text ? text : "(unset)");
    }
}

TEST(OSVersion, TypesWithoutVersionRaiseTheReport) {
    for (int value : {10, 13, 22, 31}) {  // values the type can hold (up to 31)
        auto type = static_cast<OPERATION_SYSTEM_TYPE>(value);
        EXPECT_THROW(COSVersion::IsWinVersionEqual(type), CMy_Assert_Exception) << value;
        EXPECT_THROW(COSVersion::IsWinVersionLessThan(type), CMy_Assert_Exception) << value;
    }
    _OSVERSIONINFOW info{};
    EXPECT_THROW(COSVersion::GetSystemTypeInfo(info), CMy_Assert_Exception);
}

TEST(OSVersion, BitnessFromTheRealArchitecture) {
    struct Case {
        const char* machine;
        int bits;
    } cases[] = {{"x86_64", 64}, {"aarch64", 64}, {"ppc64le", 64}, {"riscv64", 64}, {"s390x", 64},
                 {"i686", 32},   {"armv7l", 32},  {"", 32},        {nullptr, 32}};
    for (const Case& c : cases) EXPECT_EQ(COSVersion::BitsOfMachine(c.machine), c.bits) << (c.machine ? c.machine : "null");
    EXPECT_EQ(COSVersion::GetWinBit(), 64);  // this build machine
}

TEST(OSVersion, NetProbesReadTheRegistry) {
    proctest::TempFolder dir;
    ScopedEnv folder("ZR_REGISTRY_DIR", dir.Path().c_str());
    EXPECT_EQ(COSVersion::IsNetfx40Supported(), 0);
    EXPECT_EQ(COSVersion::IsNetfx45Supported(), 0);

    CWinRegControl reg;
    const WCHAR* full = u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v4\\Full";
    ASSERT_EQ(reg.SetRegKeyValue(full, u"Version", u"4.8", 8, REG_SZ), 1);
    EXPECT_EQ(COSVersion::IsNetfx45Supported(), 0);  // key present, "Release" missing
    const DWORD release = 528040;
    ASSERT_EQ(reg.SetRegKeyValue(full, u"Release", &release, 4, REG_DWORD), 1);
    EXPECT_EQ(COSVersion::IsNetfx45Supported(), 1);

    const WCHAR* client = u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v4\\Client";
    ASSERT_EQ(reg.SetRegKeyValue(client, u"Version", std::u16string(150, u'9').c_str(), 300, REG_SZ), 1);
    EXPECT_EQ(COSVersion::IsNetfx40Supported(), 0);  // larger than the 200-byte buffer
    ASSERT_EQ(reg.SetRegKeyValue(client, u"Version", u"4.8.0", 12, REG_SZ), 1);
    EXPECT_EQ(COSVersion::IsNetfx40Supported(), 1);
}

}  // namespace
