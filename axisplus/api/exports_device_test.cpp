// Device initialisation, debug collection and the extended axis state.
//
// The program's folder is where the collection looks, so the cases that
// collect run in a child: this test program linked (or copied) into a
// temporary folder holding the files to collect. The case that starts the
// local server runs that child in its own process and network namespaces,
// where the server listens on port 3233, with a private runtime folder.
#include <dlfcn.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "axislink/client/interface/flat/axislink_flat.h"
#include "axisplus/api/axisplus_api.h"
#include "axisplus/api/exports_testhelper.h"
#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "axisplus/remote/hostbinding.h"
#include "basekit/persist/serialize_table.h"
#include "basekit/system/filetest_testhelper.h"
#include "platform/win/textconv.h"
#include "testsupport/boxcapture.h"
#include "testsupport/childprocess.h"
#include "testsupport/netns.h"

namespace fs = std::filesystem;

namespace zrplus {
namespace {

namespace X = ZR_Controler_Extend;

std::string SelfPath() {
    char exe[4096] = {};
    EXPECT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    return exe;
}

std::string ProgramFolder() { return fs::path(SelfPath()).parent_path().string() + "/"; }

void Write(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << text;
}

std::string Read(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// AxisLink's global controller exists: a flat call does not ask for the
// initialisation first.
bool HasController() {
    zrtest::BoxCapture boxes;
    try {
        ZR_Controler::SET_REG_VAL(0, 1, 2.0);
    } catch (const CMy_Assert_Exception&) {
    }
    for (const std::u16string& t : boxes.Texts())
        if (t.find(u"先调用InitDevice函数初始化") != std::u16string::npos) return false;
    return true;
}

// The parent of a process, 0 when it is gone or not a process folder.
int ParentOf(const fs::path& proc) {
    std::string stat;
    std::getline(std::ifstream(proc / "stat"), stat);
    const size_t close = stat.rfind(')');  // the name in brackets may hold blanks
    if (close == std::string::npos) return 0;
    char state = 0;
    int parent = 0;
    return std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) == 2 ? parent : 0;
}

bool StartedBelowThisProcess(const fs::path& proc) {
    for (int pid = ParentOf(proc), hops = 0; pid > 1 && hops < 64; pid = ParentOf("/proc/" + std::to_string(pid)), ++hops)
        if (pid == ::getpid()) return true;
    return false;
}

// The PulseHost processes this process sees; with belowThisProcess only those
// it started (other test programs running beside start and end their own).
int PulseHostCount(bool belowThisProcess = false) {
    int found = 0;
    for (const fs::directory_entry& e : fs::directory_iterator("/proc")) {
        std::string comm;
        std::getline(std::ifstream(e.path() / "comm"), comm);
        if (comm == "pulsehost" && (!belowThisProcess || StartedBelowThisProcess(e.path()))) ++found;
    }
    return found;
}

int TaskCount() {
    int n = 0;
    for ([[maybe_unused]] const fs::directory_entry& e : fs::directory_iterator("/proc/self/task")) ++n;
    return n;
}

std::string TaskNames() {
    std::string names;
    for (const fs::directory_entry& e : fs::directory_iterator("/proc/self/task")) {
        std::string comm;
        std::getline(std::ifstream(e.path() / "comm"), comm);
        names += comm + ",";
    }
    return names;
}

// This test program in a temporary folder of its own (a hard link when the
// folder is on the same file system, else a copy), run with one filter.
class ChildProgram {
public:
    ChildProgram() {
        const std::string self = SelfPath();
        m_sFolder = fs::path(self).parent_path().string() + "/device_child_" + std::to_string(getpid()) + "/";
        fs::create_directories(m_sFolder);
        std::error_code ec;
        fs::create_hard_link(self, m_sFolder + "axisplus_api_test", ec);
        if (ec) fs::copy_file(self, m_sFolder + "axisplus_api_test", fs::copy_options::overwrite_existing);
    }
    ~ChildProgram() {
        std::error_code ec;
        fs::remove_all(m_sFolder, ec);
    }
    // Runs one child case; its exit code (0: the case passed).
    int Run(const std::string& filter, bool namespaces) {
        const std::string exe = m_sFolder + "axisplus_api_test";
        pid_t child;
        if (namespaces)
            child = zrtest::Spawn("/usr/bin/unshare",
                                  {"unshare", "--pid", "--fork", "--kill-child", "--mount-proc", exe, "--gtest_filter=" + filter},
                                  {"ZR_DEVICE_CHILD=1"});
        else
            child = zrtest::Spawn(exe, {exe, "--gtest_filter=" + filter}, {"ZR_DEVICE_CHILD=1"});
        EXPECT_GT(child, 0);
        return zrtest::WaitChild(child, 120000);
    }

private:
    std::string m_sFolder;
};

// A child works in its own folder (which the parent removes): the engine it
// starts writes its feedback file below the current folder, which was the
// parent's (the checkout, when the program ran from there).
#define ZR_CHILD_ONLY()                                                                 \
    if (!std::getenv("ZR_DEVICE_CHILD")) GTEST_SKIP() << "runs as the child of DeviceInit"; \
    ASSERT_EQ(::chdir(ProgramFolder().c_str()), 0)

TEST(DeviceInit, WithoutInitOnlyTheControllerIsMadeAndTheCollectionCopiesEveryKind) {
    ChildProgram child;
    EXPECT_EQ(child.Run("DeviceChild.WithoutInitNothingStartsOrIsCollected", false), 0);
    EXPECT_EQ(child.Run("DeviceChild.TheCollectionCopiesLogsDumpsAndInstructionOutput", false), 0);
}

TEST(DeviceChild, WithoutInitNothingStartsOrIsCollected) {
    ZR_CHILD_ONLY();
    const std::string app = ProgramFolder();
    Write(app + "a.log", "A");
    Write(app + "b.dmp", "B");
    ZR_Controler::ReleaseDevice();
    ASSERT_FALSE(HasController());
    std::u16string dir = u"/nonexistent";
    EXPECT_EQ(X::InitDevice_PC_Controler(0, const_cast<WCHAR*>(u""), dir.data()), 1);
    EXPECT_TRUE(HasController());
    EXPECT_FALSE(fs::exists(app + "zrfeedback")) << "nothing collected";
    EXPECT_EQ(Read(app + "b.dmp"), "B");
    EXPECT_EQ(PulseHostCount(true), 0) << "nothing started";
    ZR_Controler::ReleaseDevice();
}

TEST(DeviceChild, TheCollectionCopiesLogsDumpsAndInstructionOutput) {
    ZR_CHILD_ONLY();
    const std::string app = ProgramFolder();
    Write(app + "a.log", "A");
    Write(app + "b.dmp", "B");
    Write(app + "ControlerInstructionsOutput/Thread_0.log", "T");
    zrtest::BoxCapture boxes;
    EXPECT_EQ(X::Collect_Controller_DebugMsg(const_cast<WCHAR*>(u"")), 1);
    const std::string img = app + "zrfeedback/LocalDirImg/";
    EXPECT_EQ(Read(img + "a.log"), "A");
    EXPECT_EQ(Read(img + "b.dmp"), "B");
    EXPECT_EQ(Read(img + "ControlerInstructionsOutput/Thread_0.log"), "T");
    EXPECT_TRUE(fs::exists(app + "a.log"));
    EXPECT_FALSE(fs::exists(app + "b.dmp")) << "a dump is deleted once copied";
    EXPECT_TRUE(boxes.Texts().empty());
}

// A remote host takes the manager's remote path: an unreachable one gives
// that path's failure (and its message), and the local folder is left alone.
TEST(DeviceInit, ARemoteHostTakesTheRemotePath) {
    SetVireoHostFile(Utf8ToUtf16(VIREO_HOST_PATH).c_str());
    zrtest::BoxCapture boxes;
    std::u16string host = u"127.0.0.2";
    const std::u16string unreachable =
        u"无法连接远程主机 \n\"127.0.0.2\"\n的部署服务 DeployAgent.exe\n或者当前服务版本低于20210310";
    EXPECT_EQ(X::Collect_Controller_DebugMsg(host.data()), 0);
    EXPECT_EQ(boxes.Texts(), std::vector<std::u16string>{unreachable});
    // The collection first, then the start: both take the remote path.
    EXPECT_EQ(X::InitDevice_PC_Controler(1, host.data(), const_cast<WCHAR*>(u"")), 0);
    EXPECT_EQ(boxes.Texts(), (std::vector<std::u16string>{unreachable, unreachable}));
    EXPECT_FALSE(fs::exists(ProgramFolder() + "zrfeedback/RemoteDirImg/x")) << "nothing fetched";
    SetVireoHostFile(nullptr);
    ZR_Controler::ReleaseDevice();
}

TEST(DeviceInit, TheLocalStartCollectsFirstAndTheUnloadEndsTheEngine) {
    if (geteuid() != 0) GTEST_SKIP() << "process and network namespaces need root";
    // Started from a folder of its own, which the run leaves empty: the
    // engine's feedback file landed in the current folder, and from there in
    // the checkout when the program ran in it.
    filetest::TempDir cwd;
    const std::string before = fs::current_path().string();
    ASSERT_EQ(::chdir(cwd.path().c_str()), 0);
    ChildProgram child;
    EXPECT_EQ(child.Run("DeviceChild.TheLocalStartCollectsFirstAndTheUnloadEndsTheEngine", true), 0);
    std::vector<std::string> written;
    for (const auto& entry : fs::recursive_directory_iterator(cwd.path())) written.push_back(entry.path().string());
    EXPECT_EQ(written, std::vector<std::string>{}) << "written into the current folder";
    ASSERT_EQ(::chdir(before.c_str()), 0);
}

// A record of this program whose listing keeps the process-wide save queue
// busy for a while, so that a save the engine queues behind it is still
// waiting when the library is unloaded.
struct CQueueHolder : CStructSerialize_Base {
    int n = 0;
    void PackStruct2Serializer(CStructSerializeMethod_Base& m) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        m.Pack_Var("n", n);
    }
};

TEST(DeviceChild, TheLocalStartCollectsFirstAndTheUnloadEndsTheEngine) {
    ZR_CHILD_ONLY();
    zrtest::NetNamespaceThread ns;
    ASSERT_TRUE(ns.Made()) << ns.WhyNot();
    const std::string app = ProgramFolder();
    Write(app + "a.log", "A");
    Write(app + "b.dmp", "B");
    filetest::TempDir tmp;
    const std::string server = tmp / "server";
    fs::create_directories(server);
    fs::copy_file(PULSEHOST_BIN, server + "/pulsehost");
    std::ofstream(server + "/pulsehost.conf") << "realtime = off\nfile_transfer_port = 0\n";
    setenv("XDG_RUNTIME_DIR", tmp.path().c_str(), 1);
    ASSERT_EQ(PulseHostCount(), 0);
    zrtest::BoxCapture boxes;
    int connected = 0;
    ns.Run([&] {
        std::u16string dir = Utf8ToUtf16(server);
        EXPECT_EQ(X::InitDevice_PC_Controler(1, const_cast<WCHAR*>(u""), dir.data()), 1);
        // The logs and dumps of the last run were gathered before the start.
        EXPECT_EQ(Read(app + "zrfeedback/LocalDirImg/b.dmp"), "B");
        EXPECT_FALSE(fs::exists(app + "b.dmp"));
        std::u16string ip = u"127.0.0.1";
        WCHAR* why = nullptr;
        zrtest::WaitUntil([&] { return (connected = ZR_Controler::ConnectControlServer(ip.data(), 0, &why)) == 1; },
                          20000, 100);
    });
    EXPECT_EQ(connected, 1);
    EXPECT_EQ(PulseHostCount(), 1);
    EXPECT_TRUE(boxes.Texts().empty());

    // The library itself, its engine's loop on the started server, then
    // unloaded: the library leaves and none of the engine's threads is left.
    // The first round may start a service thread of ZR_BaseKit that lives as
    // long as the process; the second round must end where the first did.
    // The loop of each round's engine runs on after the unload, on the last
    // thread; the next round's engine takes it over (a higher generation in
    // its register 2) without a report from the controller.
    int nLogic = 0, nGroups = 0, nInterpAxes = 0, nPhysic = 0, nAxes = 0, nThreads = 0, nThreadRegs = 0, nGlobalRegs = 0,
        nCanIds = 0, nFreq = 0, nSlots = 0;
    if (connected == 1) {
        EXPECT_EQ(ZR_Controler::GetControlServerSupportProperty(nLogic, nGroups, nInterpAxes, nPhysic, nAxes, nThreads,
                                                                nThreadRegs, nGlobalRegs, nCanIds, nFreq, nSlots),
                  1);
    }
    auto generation = [&] {
        double g = 0.0;
        return ZR_Controler::ReadControlerRegVal(nThreads - 1, 2, 2, &g) == 1 ? g : -1.0;
    };
    if (connected == 1 && nThreads > 0) {
        int after[2] = {0, 0};
        double left = 0.0;
        for (int round = 0; round < 2; ++round) {
            const int tasks = TaskCount();
            void* lib = dlopen(ZR_AXISPLUS_LIBRARY, RTLD_NOW | RTLD_LOCAL);
            ASSERT_NE(lib, nullptr) << dlerror();
            auto start = reinterpret_cast<void (*)(int)>(dlsym(lib, "Start_Buffer_Sync"));
            auto refresh = reinterpret_cast<int (*)(int)>(dlsym(lib, "Refresh_Buffer"));
            ASSERT_NE(start, nullptr);
            ASSERT_NE(refresh, nullptr);
            // The engine's loop queues a save of its configuration behind
            // this one; the unload must not leave that save (whose listing
            // and release are the library's code) to the queue.
            CQueueHolder holder;
            CStructSerializeMethod_Table table;
            CStructSerializeMethod_Base::SaveRecordTask(table, holder, Utf8ToUtf16(tmp.path() + "/holder").c_str(), 0, 0);
            start(-1);
            EXPECT_EQ(refresh(5000), 1) << "the engine's worker runs";
            EXPECT_TRUE(zrtest::WaitUntil([&] { return generation() >= left + 1.0; }, 10000))
                << "round " << round << ": the loop handed over, register 2 holds " << generation() << " after " << left;
            left = generation();
            EXPECT_GE(TaskCount(), tasks + 6) << "the engine's six workers";
            ASSERT_EQ(dlclose(lib), 0);
            EXPECT_EQ(dlopen(ZR_AXISPLUS_LIBRARY, RTLD_NOW | RTLD_NOLOAD), nullptr) << "the library is still loaded";
            zrtest::WaitUntil([&] { return TaskCount() <= tasks + 1; }, 10000);
            after[round] = TaskCount();
        }
        EXPECT_EQ(after[1], after[0]) << TaskNames();
        int thread = -1, len = 0, code = 0;
        long long pointer = 0;
        WCHAR* text = nullptr;
        const bool error = ZR_Controler::GetError(thread, pointer, text, len, code) == 1 && text != nullptr;
        EXPECT_FALSE(error) << Utf16ToUtf8(text ? std::u16string(text) : std::u16string());
        ZR_Controler::CloseVovoziVuzodoverServer();
    }
    ZR_Controler::ReleaseDevice();
}

// The extended state: 2 while an extended move waits for the loop to take
// it up, then the state register's value; an ID outside the engine's axes
// gives 0 and writes nothing.
TEST_F(ExportsOnMachine, TheExtendedStateIsTwoUntilTheLoopTakesTheMoveUp) {
    constexpr int kAxis = 4, kThread = 2;
    MapAxis(kAxis);
    X::Start_Buffer_Sync(-1);
    ASSERT_TRUE(StepUntil([&] { return LoopGeneration() >= 1.0; }, 5000));
    object->TILLTIME(kThread, 300);  // the thread reaches the move later
    Engine()->SGO_Extend(kThread, kAxis, 1.0);
    int axis[1] = {kAxis}, state[1] = {-1};
    ASSERT_EQ(X::Get_Cur_Axis_State_Extend(1, axis, state), 1);
    EXPECT_EQ(state[0], 2);
    ASSERT_TRUE(StepUntil([&] { return X::Get_Cur_Axis_State_Extend(1, axis, state) == 1 && state[0] != 2; }, 5000));
    const int runReg = Engine()->ConfigForTest().gcAxis[kAxis].nReg_RunState;
    ASSERT_TRUE(WaitIdle(kThread));
    // The axis may still be ending its move, so its state register may
    // change at any period: the state read between two equal reads of the
    // register is that value.
    double before = -1, after = -2;
    ASSERT_TRUE(StepUntil(
        [&] {
            before = Reg(ScanThread(), runReg);
            if (X::Get_Cur_Axis_State_Extend(1, axis, state) != 1) return false;
            after = Reg(ScanThread(), runReg);
            return before == after;
        },
        5000));
    EXPECT_EQ(state[0], static_cast<int>(after));

    int bad[2] = {kAxis, 32}, untouched[2] = {-5, -5};
    EXPECT_EQ(X::Get_Cur_Axis_State_Extend(2, bad, untouched), 0);
    EXPECT_EQ(untouched[0], -5);
    int negative[1] = {-1};
    EXPECT_EQ(X::Get_Cur_Axis_State_Extend(1, negative, untouched), 0);
    EXPECT_EQ(untouched[0], -5);
    EXPECT_TRUE(Reports([&] { X::Get_Cur_Axis_State_Extend(1, nullptr, untouched); }));
    EXPECT_TRUE(Reports([&] { X::Get_Cur_Axis_State_Extend(-1, axis, untouched); }));
    EXPECT_EQ(CLockImpUse::GetOpenScopeCount(), 0);
}

}  // namespace
}  // namespace zrplus
