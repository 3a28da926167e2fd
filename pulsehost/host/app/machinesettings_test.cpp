#include "pulsehost/host/app/machinesettings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdlib.h>

#include "platform/win/cstring.h"

TEST(MachineSettings, DefaultsAndRefusedValues) {
    char tmpl[] = "/tmp/machinesettings_test_XXXXXX";
    const std::string folder = mkdtemp(tmpl);
    const CString path((folder + "/PulseHost_PCIE.dat").c_str());
    CVovoziVuzodoverPCMainDlgSettings s;
    EXPECT_EQ(s.LoadAndCheck(path.GetString(), 0), 0);  // no file: the defaults, and the file is written
    EXPECT_EQ(s.m_fContorlerSt, 0.002);
    EXPECT_EQ(s.m_nMAX_AXIS_NUM, 32);
    EXPECT_EQ(s.m_nMAX_PHYSIC_AXIS_NUM, 16);
    EXPECT_EQ(s.m_nMaxThreadNum, 32);
    EXPECT_EQ(s.m_nCriticalThreadOccupyMode, 0);
    EXPECT_EQ(s.m_beSimOuputToFile, 1);
    EXPECT_TRUE(s.m_cExitStr.IsEmpty());
    EXPECT_TRUE(std::filesystem::exists(folder + "/PulseHost_PCIE.dat"));

    CVovoziVuzodoverPCMainDlgSettings bad;
    bad.m_fContorlerSt = 0;
    bad.m_nMaxThreadNum = 0;
    bad.m_nCriticalThreadOccupyMode = 4;
    bad.m_nMAX_AXIS_NUM = 8;
    bad.SaveAllClassParameterToHashOpt(path.GetString(), 0);
    CVovoziVuzodoverPCMainDlgSettings loaded;
    EXPECT_EQ(loaded.LoadAndCheck(path.GetString(), 0), 3);
    EXPECT_EQ(loaded.m_fContorlerSt, 0.002);
    EXPECT_EQ(loaded.m_nMaxThreadNum, 32);
    EXPECT_EQ(loaded.m_nCriticalThreadOccupyMode, 0);
    EXPECT_EQ(loaded.m_nMAX_AXIS_NUM, 8);  // a good value is kept
    std::filesystem::remove_all(folder);
}
