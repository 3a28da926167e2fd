// The pulsehost program; see pulsehostapp.h.
#include "pulsehost/host/app/pulsehostapp.h"

#include <signal.h>
#include <spawn.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <cstring>
#include <fstream>
#include <memory>
#include <functional>
#include <mutex>
#include <stdlib.h>

#include "basekit/dialogs/mydlgbase.h"
#include "basekit/system/processsnapshot.h"
#include "basekit/system/tracelog.h"
#include "basekit/system/vcdumpmessage.h"
#include "basekit/threads/eventobject.h"
#include "basekit/threads/basebindfiber.h"
#include "basekit/threads/processmutex.h"
#include "platform/win/threadprio.h"
#include "platform/win/wprintf.h"
#include "pulsehost/engine/process/engineconfig.h"
#include "pulsehost/host/app/runstatistics.h"
#include "basekit/net/filetransfer.h"
#include "platform/card/ch367.h"
#include "platform/card/simcard.h"
#include "platform/card/simcontrol.h"
#include "pulsehost/host/app/machinesettings.h"
#include "pulsehost/host/app/maindlg.h"
#include "pulsehost/host/app/insviewdlg.h"
#include "pulsehost/host/server/instructionexport.h"
#include "pulsehost/host/app/regviewdlg.h"
#include "platform/win/msgbox.h"
#include "pulsehost/host/app/statusviewdlg.h"
#include "pulsehost/host/app/statustext.h"
#include "pulsehost/host/app/systemwatch.h"
#include "basekit/threads/cpuinsdetect.h"
#include "pulsehost/host/app/servercontainer.h"
#include "pulsehost/host/card/pci_e_v1.h"
#include "pulsehost/host/server/localcardserver.h"

extern char** environ;

namespace {

// AxisLink's device set-up finds the server program by this text in its image.
extern "C" const char16_t g_szPulseHostMarker[] = u"PulseHost指纹识别";

void Trace(const std::string& text) { TraceLog2File("CPulseHostApp", 0, text.c_str()); }

// The unexpected-exit record: opened at start, closed by every confirmed
// exit (the window's cancel, SIGTERM/SIGINT, a client's message 70), so a
// record still open names an exit nobody asked for.
std::atomic<int> g_bExitRecordOpen{0};
std::atomic<int> g_nExitRecordError{0};
void OpenExitRecord() {
    int error = 0;
    g_bExitRecordOpen = CProcessAndThreadSnapShot::OpenCurProcessExistSystemDmpRecord(error);
    g_nExitRecordError = error;
    if (!g_bExitRecordOpen) Trace(AFormat("unexpected-exit record not opened, error %d", error));
}
// Closes the record, flushes the logs and ends the process at once
// (destructors do not run).
[[noreturn]] void NormalExit() {
    if (g_bExitRecordOpen.exchange(0)) {
        int error = 0;
        if (!CProcessAndThreadSnapShot::CloseCurProcessExitSystemDmpRecord(error))
            Trace(AFormat("unexpected-exit record not closed, error %d", error));
        else
            Trace("unexpected-exit record closed: normal exit");
    }
    std::fflush(nullptr);
    _exit(0);
}

std::atomic<int> g_nExitSignal{0};
std::shared_ptr<CSimCardSystem> s_pSimulation;
static_assert(std::atomic<int>::is_always_lock_free);
void OnExitSignal(int sig) { g_nExitSignal.store(sig); }

std::string ProgramFolder() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0) return ".";
    path[n] = '\0';
    std::string p(path);
    const size_t slash = p.rfind('/');
    return slash == std::string::npos ? "." : p.substr(0, slash);
}

// Takes "PulseHost_<port>"; 0 (with the already-running message) when
// another instance holds it.
bool TakeInstanceName(CProcessMutex& instance, int nPort) {
    instance.Set_Mutex_Name(WFormat(u"PulseHost_%d", nPort).c_str());
    if (instance.Try_Lock()) return true;
    const std::string text = AFormat("服务端已经在运行，不能重复启动 (PulseHost_%d)", nPort);
    std::fprintf(stderr, "%s\n", text.c_str());
    Trace(text);
    return false;
}

class CProgramOwner : public ICVovoziVuzodoverServer_CallBack {
public:
    explicit CProgramOwner(const CPulseHostSettings& s) : m_cSettings(s) {}
    void OnClientCloseServer() override {
        // Ends at once, as the client asked: destructors do not run.
        Trace("exit requested by the client; normal exit");
        NormalExit();
    }
    void OnRemotePowerOffRequest() override {
        if (!m_cSettings.allow_remote_poweroff) {
            Trace("remote power-off refused: allow_remote_poweroff is 0");
            return;
        }
        Trace("remote power-off: systemctl poweroff");
        char arg0[] = "systemctl", arg1[] = "poweroff";
        char* argv[] = {arg0, arg1, nullptr};
        pid_t pid = 0;
        if (posix_spawnp(&pid, "systemctl", nullptr, nullptr, argv, environ) == 0) waitpid(pid, nullptr, 0);
    }
    void OnSetControlerPriority(int nServer, int nPriority) override {
        Trace(AFormat("controller %d priority %d requested", nServer, nPriority));
        if (CVovoziVuzodoverServerContainer* container = m_pContainer.load()) container->SetCurControlerPriority(nServer, nPriority);
    }
    std::atomic<CVovoziVuzodoverServerContainer*> m_pContainer{nullptr};  // set once the container exists

private:
    CPulseHostSettings m_cSettings;
};

// The kernel's name and release, and the architecture word.
std::string OperatingSystemText() {
    utsname u{};
    if (uname(&u) != 0) return std::string();
    std::string text = std::string(u.sysname) + " " + u.release;
#if defined(__x86_64__)
    text += " x64";
#elif defined(__i386__)
    text += " x86";
#endif
    return text;
}

std::string CpuBrandText() {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("model name", 0) == 0) {
            const size_t start = line.find_first_not_of(" \t", line.find(':') == std::string::npos ? line.size() : line.find(':') + 1);
            return start == std::string::npos ? std::string() : line.substr(start);
        }
    return std::string();
}

// The register viewer's source: a thread's local registers (0..), the
// global registers (-1) or the bank shared by all controllers.
constexpr int kShareRegisters = -2;

// Locks the program's memory (current and future, each page once touched)
// where that cannot make a later allocation fail: with CAP_IPC_LOCK or an
// unlimited memlock limit.
// Under a finite limit, MCL_FUTURE would fail every allocation past it.
// Returns "" when locked, else why not.
std::string LockAllMemory() {
    bool mayLock = false;
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("CapEff:", 0) == 0) mayLock = (std::stoull(line.substr(7), nullptr, 16) >> 14) & 1;  // CAP_IPC_LOCK
    rlimit limit{};
    if (!mayLock && getrlimit(RLIMIT_MEMLOCK, &limit) == 0) {
        if (limit.rlim_cur != RLIM_INFINITY)
            return AFormat("memory not locked (memlock limit %llu KB)", static_cast<unsigned long long>(limit.rlim_cur / 1024));
        mayLock = true;
    }
    // Locked as touched (MCL_ONFAULT): the libraries' large reservations
    // (the BLAS threads' buffers, thread stacks) stay unbacked until used,
    // while every page the program touches stays resident once it is.
    if (mayLock && mlockall(MCL_CURRENT | MCL_FUTURE | MCL_ONFAULT) == 0) return std::string();
    return AFormat("memory not locked (%s)", std::strerror(errno));
}

bool IsRealTimeThread(int tid) {
    const int policy = tid > 0 ? sched_getscheduler(tid) : -1;
    return policy == SCHED_FIFO || policy == SCHED_RR;
}

}  // namespace

int CPulseHostApp::InitInstance(const std::vector<std::string>& args) {
    // Keep the marker in the image.
    volatile const char16_t* marker = g_szPulseHostMarker;
    (void)marker;

    CPulseHostSettings settings;
    std::string error;
    if (!LoadPulseHostSettings(args, ProgramFolder() + "/pulsehost.conf", settings, error)) {
        std::fprintf(stderr, "pulsehost: %s\n", error.c_str());
        return 2;
    }

    // SIGTERM and SIGINT are a confirmed exit: a handler (on whichever
    // thread the signal meets) records it and the loop below exits.
    struct sigaction action {};
    action.sa_handler = OnExitSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);

    // One instance per listen port. With port 0 the name is taken with the
    // chosen port once listening (no other instance can have chosen it).
    CProcessMutex instance;
    if (settings.listen_port != 0 && !TakeInstanceName(instance, settings.listen_port)) return 0;

    CVovoziVuzodoverPCMainDlgSettings machine;
    machine.LoadAndCheck(u"PulseHost_PCIE.dat", 1);
    machine.ApplyToEngine();

    // The main window lives in the window model; only "ui = window" lets the
    // display backend show it.
    if (settings.ui != "window") setenv("ZR_UI", "headless", 1);
    // Real time: asked for once here, and what was not permitted said in
    // one trace line. Without the permission (and with realtime = off) the
    // threads' priorities stay on normal scheduling and nothing more is asked.
    if (settings.realtime == "auto") {
        std::string denied;
        denied = LockAllMemory();
        if (!ProbeRealTimeScheduling()) {
            SetRealTimeSchedulingAllowed(0);
            denied += std::string(denied.empty() ? "" : ", ") + "real-time scheduling not permitted; running with normal scheduling";
        }
        if (!denied.empty()) Trace("real-time: " + denied);
    } else {
        SetRealTimeSchedulingAllowed(0);
    }

    if (settings.card == "sim") {
        std::string why;
        s_pSimulation = InstallSimulatedCards(settings.scenario, why);
        if (!s_pSimulation) {
            std::fprintf(stderr, "pulsehost: scenario %s refused: %s\n", settings.scenario.c_str(), why.c_str());
            return 2;
        }
    } else {
        SetCardBridgeBackend(nullptr);
    }
    // The simulator's control socket (fault injection): "default" takes its usual place.
    CSimControlServer control;
    if (s_pSimulation && !settings.sim_control.empty()) {
        const std::string path =
            settings.sim_control == "default" ? CSimControlServer::DefaultSocketPath() : settings.sim_control;
        std::string why;
        if (!control.Start(s_pSimulation, path, why)) Trace("simulator control socket not started: " + why);
    }
    if (!settings.firmware_package.empty() || !settings.firmware_key_file.empty())
        SetCardFirmwareFiles(CString(settings.firmware_package.c_str()), CString(settings.firmware_key_file.c_str()));
    SetCardSystemActionHook([allow = settings.allow_remote_poweroff](const CString& action) {
        Trace("card set asks for the system action: " + action.ToUtf8());
        if (!allow) Trace("system action refused: allow_remote_poweroff is 0");
    });

    // The file-transfer server serves "ControlerUserFile" beside the program,
    // on the listen address; its admitted peers are its own setting.
    FileTransferSettings transfer;
    transfer.ListenAddress = CString(settings.listen_address.c_str());
    transfer.Port = static_cast<unsigned int>(settings.file_transfer_port);
    size_t from = 0;
    while (from <= settings.file_transfer_allow.size()) {
        size_t comma = settings.file_transfer_allow.find(',', from);
        if (comma == std::string::npos) comma = settings.file_transfer_allow.size();
        const std::string peer = settings.file_transfer_allow.substr(from, comma - from);
        if (!peer.empty()) transfer.AdmittedPeers.Add(CString(peer.c_str()));
        from = comma + 1;
    }
    SetFileTransferSettings(transfer);

    CVovoziVuzodoverServer_X86LocalCard::SetDefaultExportFolder(ProgramFolder() + "/ControlerInstructionsOutput");
    CProgramOwner owner(settings);
    CVovoziVuzodoverServerContainer container(&owner, CString(settings.listen_address.c_str()),
                                              static_cast<unsigned int>(settings.listen_port), 1);
    if (settings.realtime == "auto") {
        CBaseBindFiber::SetFiberBindThreadPriority(0, 15);
        container.SetCardWorkerPriority(15);
    }
    container.SetCriticalThreadOccupyMode(machine.m_nCriticalThreadOccupyMode);
    owner.m_pContainer = &container;
    if (!container.GetServer()->BeListening()) {
        std::fprintf(stderr, "pulsehost: cannot listen on %s:%d\n", settings.listen_address.c_str(),
                     settings.listen_port);
        std::fflush(nullptr);
        _exit(1);
    }
    const unsigned int port = container.GetServer()->GetListenPort();
    if (settings.listen_port == 0) TakeInstanceName(instance, static_cast<int>(port));
    OpenExitRecord();
    std::printf("listening %s:%u\n", settings.listen_address.c_str(), port);
    std::fflush(stdout);

    // The server may be rebuilt (request 68) on this thread; the main
    // window's status reads take the same lock.
    std::mutex serverLock;
    CVovoziVuzodoverPCMainDlg::Hooks hooks;
    // The machine figures of the status text: read once, and watched by
    // the background tasks.
    const double startMs = static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                   std::chrono::steady_clock::now().time_since_epoch())
                                                   .count());
    CPulseHostStatusFigures machineFigures;
    machineFigures.sOs = OperatingSystemText();
    machineFigures.nSwapBytes = CProcessAndThreadSnapShot::GetSwapMemerySize();
    machineFigures.sCpuBrand = CpuBrandText();
    {
        int packages = 0;
        CCPUInsDetect().GetCPUNumCountInformation(packages, machineFigures.nCores, machineFigures.nLogicalCpus);
    }
    // A client's debug-dump request (the named event the client library
    // signals) writes the crash report beside the program, once.
    // The event's name is shared by every program of the machine; test runs
    // give theirs a name of its own (ZR_PULSEHOST_DUMP_EVENT).
    const char* dumpEvent = getenv("ZR_PULSEHOST_DUMP_EVENT");
    const CString dumpEventName = dumpEvent && *dumpEvent ? CString(dumpEvent) : CString(u"CVovoziVuzodoverDmp_31562407");
    std::thread([dumpEventName] {
        CEventObject request(0, dumpEventName.GetString(), 1);
        if (request.WaitForEvent(-1) != 0) return;
        Trace("debug dump requested by a client");
        CVCDumpMessage::WriteDumpFile("debug dump requested by a client");
    }).detach();
    static CPulseHostSystemWatch s_cWatch;
    const int mainLoopTid = CBaseBindFiber::GetFiberBindThreadID(0);
    // MainLoopThread takes the policy at its next turn; the watch keeps it there.
    const bool realTimeHeld = settings.realtime == "auto" && GetRealTimeSchedulingAllowed();
    s_cWatch.Start(
        [realTimeHeld, mainLoopTid] {
            // MainLoopThread lost the real-time policy it had: put it back.
            if (realTimeHeld && !IsRealTimeThread(mainLoopTid)) {
                Trace("MainLoopThread lost its real-time policy; set again");
                CBaseBindFiber::SetFiberBindThreadPriority(0, 15);
            }
        },
        [&container] { container.UpdateiChannel2DevicePackCountStatic(GetEngineConfig().fControlPeriod * 10 * 1000); });
    auto fillMachine = [machineFigures, startMs](CPulseHostStatusFigures& f) {
        f.sOs = machineFigures.sOs;
        f.nSwapBytes = machineFigures.nSwapBytes;
        f.sCpuBrand = machineFigures.sCpuBrand;
        f.nCores = machineFigures.nCores;
        f.nLogicalCpus = machineFigures.nLogicalCpus;
        const double nowMs = static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                     std::chrono::steady_clock::now().time_since_epoch())
                                                     .count());
        f.nUptimeS = static_cast<long long>((nowMs - startMs) / 1000.0);
        f.fMaxOsIntervalMs = s_cWatch.GetMaxOsIntervalMs();
        f.nCpuPercent = s_cWatch.GetCpuPercent();
        f.nTotalMemBytes = s_cWatch.GetTotalMemoryBytes();
        f.nFreeMemBytes = s_cWatch.GetFreeMemoryBytes();
        f.realTimeProcesses = s_cWatch.GetRealTimeProcesses();
        f.leakingProcesses = s_cWatch.GetLeakingProcesses();
        f.bExitMonitorFailed = g_bExitRecordOpen.load() ? 0 : 1;
        f.nExitMonitorError = g_nExitRecordError.load();
    };
    // The error export writes the same text (with its own limits).
    container.SetMachineFigures(fillMachine);
    hooks.statusText = [&container, &serverLock, fillMachine] {
        CPulseHostStatusFigures f;
        {
            std::lock_guard<std::mutex> lock(serverLock);
            container.CollectStatusFigures(f);
        }
        fillMachine(f);
        return GenPulseHostStatusText(f);
    };
    hooks.watchedState = [&] {
        std::lock_guard<std::mutex> lock(serverLock);
        CVovoziVuzodoverServer_X86LocalCard* server = container.GetServer();
        return static_cast<long long>(server->BeConnect() ? 2 : 0) + (server->BeControlerError() ? 1 : 0);
    };
    hooks.cutOffState = [&container, &serverLock] {
        CPulseHostStatusFigures f;
        {
            std::lock_guard<std::mutex> lock(serverLock);
            container.CollectStatusFigures(f);
        }
        std::string text;
        for (const auto& c : f.cutOffs) text += AFormat("%d:%d:%f;", c.nCanID, c.nCount, c.fLongestMs);
        return text;
    };
    hooks.peakInstructions = [&container, &serverLock] {
        CPulseHostStatusFigures f;
        std::lock_guard<std::mutex> lock(serverLock);
        CollectThreadRunFigures(*container.GetServer(), f);
        return static_cast<long long>(f.nPeakPool);
    };
    hooks.exitProcess = [] { NormalExit(); };
    // The window hides into the notification area (with the program's icon).
    hooks.hideToTray = CVovoziVuzodoverPCMainDlg::InstallProgramIcon(ProgramFolder()) == 1;
    // Viewer windows run on their own threads, at most 10 at a time.
    static std::atomic<int> s_nViewers{0};
    auto openViewer = [](std::function<void()> body) {
        if (s_nViewers.fetch_add(1) >= 10) {
            s_nViewers.fetch_sub(1);
            MessageBoxW(nullptr, WFormat(u"最大允许开 %d 个窗口，当前的窗口数目超过最大值，请关闭一些窗口", 10).c_str(),
                        u"PulseHost", MB_OK);
            return;
        }
        std::thread([body] {
            body();
            s_nViewers.fetch_sub(1);
        }).detach();
    };
    auto registerViewer = [&container, &serverLock, openViewer](CString caption, int thread) {
        openViewer([&container, &serverLock, caption, thread] {
            CVovoziVuzodovDispRegPageDlg viewer(
                [&container, &serverLock, thread](int first, int count, double* values) {
                    if (thread == kShareRegisters) {
                        // The shared bank lives in the container: no server lock.
                        for (int i = 0; i < count; ++i) values[i] = container.GetControlersShareRegVal(first + i);
                        return;
                    }
                    std::lock_guard<std::mutex> lock(serverLock);
                    CVovoziVuzodoverServer_X86LocalCard* server = container.GetServer();
                    for (int i = 0; i < count; ++i)
                        values[i] = thread < 0 ? server->ReadGlobalControlerRegVal(first + i)
                                               : server->ReadLocalRegVal(thread, first + i);
                },
                caption);
            viewer.init(0, thread);
        });
    };
    auto instructionViewer = [&container, &serverLock, openViewer, registerViewer] {
        openViewer([&container, &serverLock, registerViewer] {
            CVovoziVuzodovInstructionViewDlg viewer(
                GetEngineConfig().nThreadCount,
                [&container, &serverLock](int thread, int range, int& selected) {
                    std::lock_guard<std::mutex> lock(serverLock);
                    return GenInstructionLines(*container.GetServer(), thread, range, &selected);
                },
                [registerViewer](int thread) {
                    registerViewer(CString(WFormat(u"控制器 %d ， 线程 %d 的本地寄存器值", 0, thread)), thread);
                });
            viewer.Open();
        });
    };
    auto exportInstructions = [&container, &serverLock] {
        int range = 30000;
        CParameterInOutDlg ask;
        ask.AddDataEdit(u"指令显示范围", 0, 10, range, 1, 0, nullptr);
        ask.SetCaptionName(u"导出控制器所有线程的指令");
        if (ask.DoParameterDlg(0, 1, 1.0f, 1, nullptr, nullptr, 1) != 1) return;
        const std::string folder = ProgramFolder() + "/ControlerInstructionsOutput";
        {
            std::lock_guard<std::mutex> lock(serverLock);
            CVovoziVuzodoverServer_X86LocalCard* server = container.GetServer();
            DumpVovoziVuzodovInstructionInfo(*server, folder, range < 0 ? 0 : range, server->GenControlerDispStr(),
                                             nullptr);
        }
        MessageBoxW(nullptr, WFormat(u"指令导出完成, 输出目录为 %s", CString(folder.c_str()).GetString()).c_str(),
                    u"PulseHost", MB_OK);
    };
    hooks.openSettings = [&machine, &container, registerViewer, instructionViewer, exportInstructions] {
        // Runs on the main window's thread, modally over it.
        CVovoziVuzodoverStatusViewDlg settingsDlg([=](int button) {
            if (button == 0) return instructionViewer();
            if (button == 1) return registerViewer(CString(u"控制器全局寄存器"), -1);
            if (button == 2) return registerViewer(CString(u"所有控制器通道的共享寄存器"), kShareRegisters);
            if (button == 3) return exportInstructions();
            Trace(AFormat("controller status: button %d (viewer not available)", button));
        });
        if (!settingsDlg.InitDlg(machine.m_cExitStr, machine.m_fContorlerSt, machine.m_nMAX_AXIS_NUM,
                                 machine.m_nMAX_PHYSIC_AXIS_NUM, machine.m_nCriticalThreadOccupyMode,
                                 machine.m_nMaxThreadNum))
            return;
        machine.SaveAllClassParameterToHashOpt(u"PulseHost_PCIE.dat", 1);
        container.SetCriticalThreadOccupyMode(machine.m_nCriticalThreadOccupyMode);
    };
    CVovoziVuzodoverPCMainDlg mainDlg(machine, hooks);
    CMyDlgBase::InitClass();
    mainDlg.Init();
    std::thread window([&mainDlg] { mainDlg.Run(); });
    window.detach();  // the process ends through _exit
    std::thread refresh([&mainDlg] {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            mainDlg.UpdateDispInfo(nullptr);
        }
    });
    refresh.detach();

    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (g_nExitSignal.load() != 0) {
            mainDlg.UpdateDispInfo(u"手动关闭服务端");
            NormalExit();
        }
        std::lock_guard<std::mutex> lock(serverLock);
        container.CheckRebuild();
    }
}
