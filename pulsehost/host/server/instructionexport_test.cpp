#include "pulsehost/host/server/instructionexport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <stdlib.h>
#include <thread>

#include "basekit/containers/mypool.h"
#include "platform/win/wprintf.h"
#include "protocol/record/interpolationproperty.h"
#include "protocol/record/motioncodestruct.h"
#include "pulsehost/host/server/servertest_testhelper.h"
#include "testsupport/childprocess.h"
#include "testsupport/filesizelimit.h"

namespace {

CMotionCodeStruct* Nop() {
    const int flat[2] = {93, 0};  // NOP, empty argument block
    auto* ins = new CMotionCodeStruct;
    ins->TranslateFlatData2CurrentObject(flat);
    return ins;
}

std::string ReadAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(InstructionExport, FilesPerThreadAndTheFileListImage) {
    CServerTestBed bed;
    CTestServer& s = bed.Server();
    s.AppendMotionCode(1, Nop());
    s.AppendMotionCode(1, Nop());
    char tmpl[] = "/tmp/instructionexport_test_XXXXXX";
    const std::string folder = mkdtemp(tmpl);
    const std::filesystem::path dir = std::filesystem::path(folder) / "Controler_0";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "Thread_3.log") << "stale";

    CBuffer image;
    ASSERT_EQ(DumpVovoziVuzodovInstructionInfo(s, folder, 30000, "状态", &image), 1);
    EXPECT_FALSE(std::filesystem::exists(dir / "Thread_3.log"));  // the earlier export is gone
    EXPECT_FALSE(std::filesystem::exists(dir / "Thread_0.log"));  // no instructions, no file
    EXPECT_EQ(ReadAll(dir / "MainDlgInfo.log"), std::string("状态") + '\0');
    const std::string thread1 = ReadAll(dir / "Thread_1.log");
    ASSERT_FALSE(thread1.empty());
    EXPECT_EQ(thread1.back(), '\0');
    EXPECT_EQ(std::count(thread1.begin(), thread1.end(), '\r'), 2);
    EXPECT_EQ(thread1.find('\n'), std::string::npos);
    EXPECT_EQ(thread1.rfind("指令位置:", 0), 0u);
    EXPECT_NE(thread1.find("NOP"), std::string::npos);

    CFilePathContentStruct list;
    list.LoadAllClassParameterFromHashOptInMem(image);
    ASSERT_EQ(list.m_cContentList.GetSize(), 2);
    EXPECT_EQ(list.m_cContentList[0].m_cPathStr.ToUtf8(), (dir / "MainDlgInfo.log").string());
    EXPECT_EQ(list.m_cContentList[1].m_cPathStr.ToUtf8(), (dir / "Thread_1.log").string());
    EXPECT_EQ(list.m_cContentList[1].m_cFileContentBuffer.GetLogicalBufferSize(), static_cast<int>(thread1.size()));
    std::filesystem::remove_all(folder);
}

// The lines are made from copies taken while the controller thread's FIFO is
// held; an interpolation run record lends a pool's property to its block, so
// it is formatted in place and never copied (a copy would give the property
// back to the pool when it goes).
TEST(InstructionExport, LinesOfCopiedRecordsLeaveARunRecordItsProperty) {
    CMyPool<CInterpolationProperty> pool;  // outlives the records
    CServerTestBed bed;
    CTestServer& s = bed.Server();
    s.StopProcess(2, 1);
    CInterpolationProperty* property = pool.GetPoolData();
    property->m_nInstructionKind = CInterpolationProperty::kKindLine;
    property->nUserDefineLineID = 7;
    auto* run = new CMotionCodeStruct;
    run->Create_INS_TILL_INTERPOLATION_S_RUNCODE(property, &pool);
    s.AppendMotionCode(2, Nop());
    s.AppendMotionCode(2, run);
    s.AppendMotionCode(2, Nop());

    int selected = -2;
    const std::vector<std::string> lines = GenInstructionLines(s, 2, 10, &selected);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(selected, 0);
    EXPECT_EQ(lines[1], "指令位置:1 , 偏移1 : TILL_INTERPOLATION_LINE(UserID:7) , 执行次数:0");
    for (int i : {0, 2}) {
        EXPECT_EQ(lines[i].rfind(AFormat("指令位置:%d , 偏移%d : NOP", i, i), 0), 0u) << lines[i];
        EXPECT_NE(lines[i].find(", 执行次数:0"), std::string::npos) << lines[i];
    }
    EXPECT_EQ(pool.GetUsedPoolDataCount(), 1);  // still lent to the run record
}

// The export's files are written through descriptors that a program started
// meanwhile (by another thread of the server) does not inherit: it would hold
// an open, writable descriptor of an export file for its whole run.
TEST(InstructionExport, FilesBeingWrittenAreNotInheritedByProgramsStartedMeanwhile) {
    CServerTestBed bed;
    CTestServer& s = bed.Server();
    for (int i = 0; i < 200; ++i) s.AppendMotionCode(1, Nop());
    char tmpl[] = "/tmp/instructionexport_test_XXXXXX";
    const std::string folder = mkdtemp(tmpl);
    const std::string dir = folder + "/Controler_0/";
    std::atomic<bool> stop{false};
    std::thread exporter([&] {
        while (!stop.load()) DumpVovoziVuzodovInstructionInfo(s, folder, 30000, "状态", nullptr);
    });
    bool held = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    for (int i = 0; i < 3000 && !held && std::chrono::steady_clock::now() < end; ++i) {
        const pid_t child = zrtest::Spawn("/bin/sleep", {"sleep", "30"});
        if (child < 0) continue;
        const std::string fds = "/proc/" + std::to_string(child) + "/fd";
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(fds, ec)) {
            if (std::filesystem::read_symlink(e.path(), ec).string().rfind(dir, 0) == 0) held = true;
        }
        zrtest::KillChild(child);
    }
    stop.store(true);
    exporter.join();
    EXPECT_FALSE(held) << "a program started during the export holds one of its files";
    std::filesystem::remove_all(folder);
}

// A disk that cannot take the files (the file-size limit here, as a full
// disk): the short texts are written into the stream's buffer and reach the
// file only when it is closed, so the failure shows there. The export gives 0.
TEST(InstructionExport, FilesThatCannotBeWrittenWholeMakeTheExportFail) {
    CServerTestBed bed;
    CTestServer& s = bed.Server();
    s.AppendMotionCode(1, Nop());
    char tmpl[] = "/tmp/instructionexport_test_XXXXXX";
    const std::string folder = mkdtemp(tmpl);
    CBuffer image;
    int r = -1;
    {
        zrtest::FileSizeLimit limit(4);
        ASSERT_TRUE(limit.set());
        r = DumpVovoziVuzodovInstructionInfo(s, folder, 30000, "状态", &image);
    }
    EXPECT_EQ(r, 0);
    std::filesystem::remove_all(folder);
}
