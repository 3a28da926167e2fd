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
#include <new>
#include <stdlib.h>
#include <string>
#include <system_error>
#include <utility>

#include "basekit/dialogs/mydlgbase.h"
#include "basekit/system/processsnapshot.h"
#include "basekit/system/stopsignals.h"
#include "basekit/system/tracelog.h"
#include "basekit/hooks/lastreport.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/threads/eventobject.h"
#include "basekit/threads/basebindfiber.h"
#include "platform/win/normalthread.h"
#include "basekit/threads/processmutex.h"
#include "platform/win/debugout.h"
#include "platform/win/textconv.h"
#include "platform/win/threadprio.h"
#include "platform/win/wprintf.h"
#include "pulsehost/engine/process/engineconfig.h"
#include "pulsehost/host/app/runstatistics.h"
#include "basekit/net/filetransfer.h"
#include "basekit/net/sharememchannel.h"
#include "standins/card/ch367.h"
#include "standins/card/simcard.h"
#include "standins/card/simcontrol.h"
#include "pulsehost/host/app/machinesettings.h"
#include "pulsehost/host/app/maindlg.h"
#include "pulsehost/host/app/insviewdlg.h"
#include "pulsehost/host/server/instructionexport.h"
#include "pulsehost/host/app/regviewdlg.h"
#include "platform/win/msgbox.h"
#include "pulsehost/host/app/statusviewdlg.h"
#include "pulsehost/host/app/statustext.h"
#include "pulsehost/host/app/systemwatch.h"
#include "pulsehost/host/app/viewerthreads.h"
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
// exit (the window's cancel, SIGTERM/SIGINT/SIGHUP, a client's message 70), so a
// record still open names an exit nobody asked for.
std::atomic<int> g_bExitRecordOpen{0};
// The record could not be opened at start (what the status text warns of). A
// record that a confirmed exit has closed is not such a failure: the status
// text is written on other threads until the process has ended.
std::atomic<int> g_bExitRecordFailed{0};
std::atomic<int> g_nExitRecordError{0};
// Whose record it is: one program may run once per listen port, and each
// instance's confirmed exit closes only its own record. The instance on the
// default port keeps the program's own keys (as records were stored before
// there were several); the one on another port has keys of its own, named
// with the port. Set before the record opens, never changed after.
std::u16string g_exitRecordInstance;
void OpenExitRecord(unsigned int port) {
    if (port != static_cast<unsigned int>(CPulseHostSettings{}.listen_port))
        g_exitRecordInstance = Utf8ToUtf16(std::to_string(port));
    int error = 0;
    const int open = CProcessAndThreadSnapShot::OpenCurProcessExistSystemDmpRecord(error, g_exitRecordInstance.c_str());
    g_nExitRecordError = error;
    g_bExitRecordFailed = open ? 0 : 1;
    g_bExitRecordOpen = open;
    if (!open) Trace(AFormat("unexpected-exit record not opened, error %d", error));
}
// The longest a confirmed exit waits for the shared-memory port's named
// objects to be removed (the listener lets go within 50 ms).
constexpr int kPortObjectsRemovalMs = 1000;
// The instance name is this prefix and the listen port ("PulseHost_3233").
constexpr char16_t kInstanceNamePrefix[] = u"PulseHost_";
// The instance name this program holds, once taken; released by a
// confirmed exit.
std::atomic<CProcessMutex*> g_pInstanceName{nullptr};

// Closes the record, removes the port's named objects, flushes the logs and
// ends the process at once (destructors do not run).
[[noreturn]] void NormalExit() {
    CShareMemStreamCommunicatorBindManager::DestroyAllBindPorts(kPortObjectsRemovalMs);
    // The instance name's lock file goes with the program (destructors do not run).
    if (CProcessMutex* instance = g_pInstanceName.exchange(nullptr))
        while (instance->Check_Lock() > 0) instance->Unlock();
    if (g_bExitRecordOpen.exchange(0)) {
        int error = 0;
        if (!CProcessAndThreadSnapShot::CloseCurProcessExitSystemDmpRecord(error, g_exitRecordInstance.c_str()))
            Trace(AFormat("unexpected-exit record not closed, error %d", error));
        else
            Trace("unexpected-exit record closed: normal exit");
    }
    std::fflush(nullptr);
    _exit(0);
}

// "pulsehost: text" on standard error (through the pipe guard: a closed or
// background terminal neither ends nor stops the program) and text in the
// trace log.
void SayAndTrace(const std::string& text) {
    const std::string line = "pulsehost: " + text + "\n";
    WriteToStandardError(line.data(), line.size());
    Trace(text);
}

// Ends the program at start-up when a part it cannot run without could not
// be started: the reason on standard error and in the trace log, exit code 1
// (as for a listener that cannot be opened). The unexpected-exit record stays
// open: nobody asked for this end. What the program named (its instance name,
// its ports' shared objects) is removed by the next start, as after a killed
// server.
[[noreturn]] void EndAtStartUp(const std::string& reason) {
    SayAndTrace(reason);
    std::fflush(nullptr);
    _exit(1);
}

// Runs a step of the start that starts threads: a thread or memory the
// system refuses there ends the program with the reason, not on an uncaught
// exception. what names the part the step starts.
template <class Step>
auto StartUpStep(const std::string& what, Step&& step) -> decltype(step()) {
    try {
        return step();
    } catch (const std::system_error& e) {
        EndAtStartUp(what + " cannot be started: its thread could not be started: " + e.what());
    } catch (const std::bad_alloc&) {
        EndAtStartUp(what + " cannot be started: its memory could not be had");
    } catch (const CMy_Assert_Exception&) {
        // The engine's workers start through BeginThread, which raises the
        // report (logged, with its box) when the system refuses a thread.
        const std::string report = LastAssertReport().ToUtf8();
        EndAtStartUp(what + " cannot be started: its start raised the report: " + report.substr(0, report.find('\n')));
    }
}

// Starts body on a thread of its own that the process never joins (it ends
// through _exit). false when the system refused the thread, with its reason
// in why.
bool StartDetached(std::function<void()> body, std::string& why) {
    try {
        StartNormalThread(std::move(body)).detach();
    } catch (const std::system_error& e) {
        why = e.what();
        return false;
    }
    return true;
}

std::atomic<int> g_nExitSignal{0};
std::shared_ptr<CSimCardSystem> s_pSimulation;
static_assert(std::atomic<int>::is_always_lock_free);
void OnExitSignal(int sig) { g_nExitSignal.store(sig); }
// SIGXCPU: a processor time limit was passed (RLIMIT_RTTIME by a real-time
// thread that ran without blocking, or RLIMIT_CPU). Its default action would
// end the program in the middle of a motion; the kernel raises the soft
// limit and signals again, and ends the program itself at the hard limit.
// Counted here, said by the main loop.
std::atomic<int> g_nTimeLimitSignals{0};
void OnTimeLimitSignal(int) { g_nTimeLimitSignals.fetch_add(1); }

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
    instance.Set_Mutex_Name(WFormat(u"%s%d", kInstanceNamePrefix, nPort).c_str());
    if (instance.Try_Lock()) {
        g_pInstanceName.store(&instance);
        return true;
    }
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


// ---- the numbers of start-up ----

// The thread priority of MainLoopThread and of the card worker when real time
// is asked for (the time-critical level, SCHED_FIFO 80 where permitted).
constexpr int kTimeCriticalPriority = 15;
// The instruction export's default range, in instructions around the pointer.
constexpr int kDefaultExportRange = 30000;
// The window's refresh period and the main loop's period.
constexpr std::chrono::milliseconds kWindowRefreshPeriod{100};
constexpr std::chrono::milliseconds kMainLoopPeriod{10};
// The device-pack statistics window, in control periods.
constexpr double kDevicePackWindowPeriods = 10;
// The debug-dump event the client library signals (ZR_PULSEHOST_DUMP_EVENT
// gives a test run a name of its own).
constexpr char16_t kDebugDumpEventName[] = u"CVovoziVuzodoverDmp_31562407";
// The machine settings file beside the program.
constexpr char16_t kMachineSettingsFile[] = u"PulseHost_PCIE.dat";

double SteadyMs() {
    return static_cast<double>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// ---- start-up steps, in order; each returns false (or an exit code) on failure ----

// Settings: the command line over pulsehost.conf. False (exit code 2) when refused.
bool LoadSettings(const std::vector<std::string>& args, CPulseHostSettings& settings) {
    std::string error;
    if (LoadPulseHostSettings(args, ProgramFolder() + "/pulsehost.conf", settings, error)) return true;
    std::fprintf(stderr, "pulsehost: %s\n", error.c_str());
    return false;
}

// The shared-memory port objects that servers which died (SIGKILL, a crash)
// left in /dev/shm: one pair per port, which only a later bind of the same
// port would otherwise remove.
// So are the instance names' lock files of servers killed while they ran.
void RemoveLeftOversOfGoneServers() {
    const int ports = CShareMemStreamCommunicatorBindManager::RemoveLeftOversOfGoneHolders();
    if (ports > 0) Trace(AFormat("removed the shared-memory objects of %d ports left by ended servers", ports));
    const int names = CProcessMutex::RemoveLeftOverLockFiles(kInstanceNamePrefix);
    if (names > 0) Trace(AFormat("removed the instance lock files of %d ended servers", names));
}

// SIGTERM, SIGINT and SIGHUP (the terminal or the ssh session the program
// was started from went away) are a confirmed exit: a handler (on whichever
// thread the signal meets) records it and the main loop exits. SIGHUP's
// default action ended the program without its exit path. A SIGINT or SIGHUP
// that the starter set to be ignored (nohup, a background job of a script)
// stays ignored: the program was started to outlive it. SIGXCPU is counted
// and reported by the main loop; the program runs on.
void InstallExitSignals() {
    TakeStopSignals(OnExitSignal);
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = OnTimeLimitSignal;
    action.sa_flags = SA_RESTART;
    sigaction(SIGXCPU, &action, nullptr);
}

// One line on standard error and in the trace log for each SIGXCPU since
// the last look.
void ReportTimeLimitSignals(int& seen) {
    const int now = g_nTimeLimitSignals.load();
    if (now == seen) return;
    seen = now;
    const std::string text = AFormat(
        "processor time limit reached (SIGXCPU, %d so far): a real-time thread ran past the real-time time limit "
        "without blocking, or the process past its CPU time limit; running on",
        now);
    SayAndTrace(text);
}

// Started as a background job of a terminal with "stty tostop", every console
// line (the "listening" line, a message box's or an assertion's text, the
// debug output) would raise SIGTTOU, whose default action stops the whole
// program, the control cycle's thread with the axes it drives. Ignored, the
// line goes to the terminal. The program reads no terminal.
void KeepRunningAsABackgroundJob() { signal(SIGTTOU, SIG_IGN); }

// Real time: asked for once here, and what was not permitted said in one
// trace line. Without the permission (and with realtime = off) the threads'
// priorities stay on normal scheduling and nothing more is asked.
void SetUpRealTime(const CPulseHostSettings& settings) {
    // The main window lives in the window model; only "ui = window" lets the
    // display backend show it.
    if (settings.ui != "window") setenv("ZR_UI", "headless", 1);
    // Started without a display (cron, a systemd unit, ssh without X
    // forwarding), a window asked for was not shown and nothing said why.
    const char* display = getenv("DISPLAY");
    if (settings.ui == "window" && (display == nullptr || *display == '\0')) {
        SayAndTrace("ui = window, but no display is named (DISPLAY is not set): running without the window");
    }
    if (settings.realtime != "auto") {
        SetRealTimeSchedulingAllowed(0);
        return;
    }
    std::string denied = LockAllMemory();
    if (!ProbeRealTimeScheduling()) {
        SetRealTimeSchedulingAllowed(0);
        denied += std::string(denied.empty() ? "" : ", ") + "real-time scheduling not permitted; running with normal scheduling";
    }
    if (!denied.empty()) Trace("real-time: " + denied);
}

// Card: the simulated card set (with its control socket) or the real bridge,
// the firmware files and the system-action hook. False when the scenario is
// refused, or the control socket cannot be opened.
bool SetUpCard(const CPulseHostSettings& settings, CSimControlServer& control) {
    if (settings.card == "sim") {
        std::string why;
        s_pSimulation = InstallSimulatedCards(settings.scenario, why);
        if (!s_pSimulation) {
            std::fprintf(stderr, "pulsehost: scenario %s refused: %s\n", settings.scenario.c_str(), why.c_str());
            return false;
        }
    } else {
        SetCardBridgeBackend(nullptr);
    }
    // The simulator's control socket (fault injection): "default" takes its usual place.
    if (s_pSimulation && !settings.sim_control.empty()) {
        const std::string path =
            settings.sim_control == "default" ? CSimControlServer::DefaultSocketPath() : settings.sim_control;
        std::string why;
        if (!control.Start(s_pSimulation, path, why)) {
            std::fprintf(stderr, "pulsehost: sim_control %s refused: %s\n", path.c_str(), why.c_str());
            return false;
        }
    }
    if (!settings.firmware_package.empty() || !settings.firmware_key_file.empty())
        SetCardFirmwareFiles(CString(settings.firmware_package.c_str()), CString(settings.firmware_key_file.c_str()));
    SetCardSystemActionHook([allow = settings.allow_remote_poweroff](const CString& action) {
        Trace("card set asks for the system action: " + action.ToUtf8());
        if (!allow) Trace("system action refused: allow_remote_poweroff is 0");
    });
    return true;
}

// The file-transfer server serves "ControlerUserFile" beside the program, on
// the listen address; its admitted peers are its own setting.
void SetUpFileTransfer(const CPulseHostSettings& settings) {
    FileTransferSettings transfer;
    transfer.ListenAddress = CString(settings.listen_address.c_str());
    transfer.Port = static_cast<unsigned int>(settings.file_transfer_port);
    for (const std::string& peer : SplitAddressList(settings.file_transfer_allow))
        transfer.AdmittedPeers.Add(CString(peer.c_str()));
    SetFileTransferSettings(transfer);
}

// The controller's client links: admitted peers and the two deadlines.
void SetUpClientLinks(const CPulseHostSettings& settings) {
    CClientLinkSettings link;
    for (const std::string& peer : SplitAddressList(settings.client_allow)) link.allow.Add(CString(peer.c_str()));
    link.nHandshakeTimeoutMs = settings.handshake_timeout * 1000;
    link.nStallTimeoutMs = settings.link_stall_timeout * 1000;
    CVovoziVuzodoverServer_X86LocalCard::SetDefaultClientLinkSettings(link);
}

// Container: priorities (its critical-thread mode came with its
// construction); then the listener must be up (else exit code 1 at once).
// With port 0 the instance name is taken with the chosen port now. Prints
// "listening <address>:<port>".
void StartListening(const CPulseHostSettings& settings, CProcessMutex& instance,
                    CVovoziVuzodoverServerContainer& container) {
    if (settings.realtime == "auto") {
        CBaseBindFiber::SetFiberBindThreadPriority(0, kTimeCriticalPriority);
        container.SetCardWorkerPriority(kTimeCriticalPriority);
    }
    if (!container.GetServer()->BeListening()) {
        std::fprintf(stderr, "pulsehost: cannot listen on %s:%d\n", settings.listen_address.c_str(),
                     settings.listen_port);
        std::fflush(nullptr);
        _exit(1);
    }
    const unsigned int port = container.GetServer()->GetListenPort();
    if (settings.listen_port == 0) TakeInstanceName(instance, static_cast<int>(port));
    OpenExitRecord(port);
    std::printf("listening %s:%u\n", settings.listen_address.c_str(), port);
    std::fflush(stdout);
}

// A client's debug-dump request (the named event the client library
// signals) writes the crash report beside the program, once. The event's
// name is shared by every program of the machine.
void StartDebugDumpWatch() {
    const char* dumpEvent = getenv("ZR_PULSEHOST_DUMP_EVENT");
    const CString dumpEventName = dumpEvent && *dumpEvent ? CString(dumpEvent) : CString(kDebugDumpEventName);
    std::string why;
    // A diagnostic aid: the machine runs without it.
    if (!StartDetached(
            [dumpEventName] {
                CEventObject request(0, dumpEventName.GetString(), 1);
                if (request.WaitForEvent(-1) != 0) return;
                Trace("debug dump requested by a client");
                CVCDumpMessage::WriteDumpFile("debug dump requested by a client");
            },
            why))
        Trace("the debug dump watch is not running: its thread could not be started: " + why);
}

CPulseHostSystemWatch& SystemWatch() {
    static CPulseHostSystemWatch s_cWatch;
    return s_cWatch;
}

// The machine watch: puts MainLoopThread's real-time policy back when it was
// lost, and refreshes the device-pack statistics.
void StartSystemWatch(const CPulseHostSettings& settings, CVovoziVuzodoverServerContainer& container) {
    const int mainLoopTid = CBaseBindFiber::GetFiberBindThreadID(0);
    // MainLoopThread takes the policy at its next turn; the watch keeps it there.
    const bool realTimeHeld = settings.realtime == "auto" && GetRealTimeSchedulingAllowed();
    // Watchers: the machine runs without them (the status text then shows
    // no measured figures).
    const int refused = SystemWatch().Start(
        [realTimeHeld, mainLoopTid] {
            if (realTimeHeld && !IsRealTimeThread(mainLoopTid)) {
                Trace("MainLoopThread lost its real-time policy; set again");
                CBaseBindFiber::SetFiberBindThreadPriority(0, kTimeCriticalPriority);
            }
        },
        [&container] {
            container.UpdateiChannel2DevicePackCountStatic(GetEngineConfig().fControlPeriod * kDevicePackWindowPeriods *
                                                           1000);
        });
    if (refused != 0)
        Trace("the system watch is not running: its threads could not be started: " + std::string(strerror(refused)));
}

// The machine figures of the status text: read once here, and watched by the
// background tasks.
std::function<void(CPulseHostStatusFigures&)> MachineFiguresFiller() {
    const double startMs = SteadyMs();
    CPulseHostStatusFigures machineFigures;
    machineFigures.sOs = OperatingSystemText();
    machineFigures.nSwapBytes = CProcessAndThreadSnapShot::GetSwapMemerySize();
    machineFigures.sCpuBrand = CpuBrandText();
    int packages = 0;
    CCPUInsDetect().GetCPUNumCountInformation(packages, machineFigures.nCores, machineFigures.nLogicalCpus);
    return [machineFigures, startMs](CPulseHostStatusFigures& f) {
        f.sOs = machineFigures.sOs;
        f.nSwapBytes = machineFigures.nSwapBytes;
        f.sCpuBrand = machineFigures.sCpuBrand;
        f.nCores = machineFigures.nCores;
        f.nLogicalCpus = machineFigures.nLogicalCpus;
        f.nUptimeS = static_cast<long long>((SteadyMs() - startMs) / 1000.0);
        CPulseHostSystemWatch& watch = SystemWatch();
        f.fMaxOsIntervalMs = watch.GetMaxOsIntervalMs();
        f.nCpuPercent = watch.GetCpuPercent();
        f.nTotalMemBytes = watch.GetTotalMemoryBytes();
        f.nFreeMemBytes = watch.GetFreeMemoryBytes();
        f.realTimeProcesses = watch.GetRealTimeProcesses();
        f.leakingProcesses = watch.GetLeakingProcesses();
        f.bExitMonitorFailed = g_bExitRecordFailed.load();
        f.nExitMonitorError = g_nExitRecordError.load();
    };
}

// The window's status hooks: the status text, the watched state, the cut-off
// devices and the instruction-pool peak, each read under the server lock.
void SetStatusHooks(CVovoziVuzodoverPCMainDlg::Hooks& hooks, CVovoziVuzodoverServerContainer& container,
                    std::mutex& serverLock, const std::function<void(CPulseHostStatusFigures&)>& fillMachine) {
    hooks.statusText = [&container, &serverLock, fillMachine] {
        CPulseHostStatusFigures f;
        {
            std::lock_guard<std::mutex> lock(serverLock);
            container.CollectStatusFigures(f);
        }
        fillMachine(f);
        return GenPulseHostStatusText(f);
    };
    hooks.watchedState = [&container, &serverLock] {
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
}

// The register viewer of a thread's locals (thread >= 0), the global bank
// (-1) or the shared bank (kShareRegisters).
void OpenRegisterViewer(CVovoziVuzodoverServerContainer& container, std::mutex& serverLock, CString caption,
                        int thread) {
    OpenViewer([&container, &serverLock, caption, thread] {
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
}

void OpenInstructionViewer(CVovoziVuzodoverServerContainer& container, std::mutex& serverLock) {
    OpenViewer([&container, &serverLock] {
        CVovoziVuzodovInstructionViewDlg viewer(
            GetEngineConfig().nThreadCount,
            [&container, &serverLock](int thread, int range, int& selected) {
                std::lock_guard<std::mutex> lock(serverLock);
                return GenInstructionLines(*container.GetServer(), thread, range, &selected);
            },
            [&container, &serverLock](int thread) {
                OpenRegisterViewer(container, serverLock,
                                   CString(WFormat(u"控制器 %d ， 线程 %d 的本地寄存器值", 0, thread)), thread);
            });
        viewer.Open();
    });
}

// Asks for the range and writes every thread's instructions beside the program.
void ExportInstructions(CVovoziVuzodoverServerContainer& container, std::mutex& serverLock) {
    int range = kDefaultExportRange;
    CParameterInOutDlg ask;
    ask.AddDataEdit(u"指令显示范围", 0, 10, range, 1, 0, nullptr);
    ask.SetCaptionName(u"导出控制器所有线程的指令");
    if (ask.DoParameterDlg(0, 1, 1.0f, 1, nullptr, nullptr, 1) != 1) return;
    const std::string folder = ProgramFolder() + "/ControlerInstructionsOutput";
    {
        std::lock_guard<std::mutex> lock(serverLock);
        CVovoziVuzodoverServer_X86LocalCard* server = container.GetServer();
        DumpVovoziVuzodovInstructionInfo(*server, folder, range < 0 ? 0 : range, server->GenControlerDispStr(), nullptr);
    }
    MessageBoxW(nullptr, WFormat(u"指令导出完成, 输出目录为 %s", CString(folder.c_str()).GetString()).c_str(),
                u"PulseHost", MB_OK);
}

// The settings button: the controller status dialog with its viewers; on OK
// the machine settings are saved and the critical-thread mode applied.
void SetSettingsHook(CVovoziVuzodoverPCMainDlg::Hooks& hooks, CVovoziVuzodoverPCMainDlgSettings& machine,
                     CVovoziVuzodoverServerContainer& container, std::mutex& serverLock) {
    hooks.openSettings = [&machine, &container, &serverLock] {
        // Runs on the main window's thread, modally over it.
        CVovoziVuzodoverStatusViewDlg settingsDlg([&container, &serverLock](int button) {
            if (button == 0) return OpenInstructionViewer(container, serverLock);
            if (button == 1) return OpenRegisterViewer(container, serverLock, CString(u"控制器全局寄存器"), -1);
            if (button == 2)
                return OpenRegisterViewer(container, serverLock, CString(u"所有控制器通道的共享寄存器"), kShareRegisters);
            if (button == 3) return ExportInstructions(container, serverLock);
            Trace(AFormat("controller status: button %d (viewer not available)", button));
        });
        if (!settingsDlg.EditAndSave(machine, kMachineSettingsFile, 1)) return;
        container.SetCriticalThreadOccupyMode(machine.m_nCriticalThreadOccupyMode);
    };
}

// Tray and window: the main window on its own thread and its refresh.
void StartWindow(CVovoziVuzodoverPCMainDlg& mainDlg) {
    CMyDlgBase::InitClass();
    mainDlg.Init();
    // The window is the program's face and its way out, and its refresh
    // shows and logs the status: without either the program ends here.
    std::string why;
    if (!StartDetached([&mainDlg] { mainDlg.Run(); }, why))
        EndAtStartUp("the main window cannot be started: its thread could not be started: " + why);
    if (!StartDetached(
            [&mainDlg] {
                for (;;) {
                    std::this_thread::sleep_for(kWindowRefreshPeriod);
                    mainDlg.UpdateDispInfo(nullptr);
                }
            },
            why))
        EndAtStartUp("the main window's refresh cannot be started: its thread could not be started: " + why);
}

// Main loop: ends the program on SIGTERM/SIGINT/SIGHUP; says each SIGXCPU;
// rebuilds the server when a client asked for it (request 68), under the
// server lock.
[[noreturn]] void RunMainLoop(CVovoziVuzodoverPCMainDlg& mainDlg, CVovoziVuzodoverServerContainer& container,
                              std::mutex& serverLock) {
    int timeLimitSignals = 0;
    for (;;) {
        std::this_thread::sleep_for(kMainLoopPeriod);
        ReportTimeLimitSignals(timeLimitSignals);
        if (g_nExitSignal.load() != 0) {
            mainDlg.UpdateDispInfo(u"手动关闭服务端");
            NormalExit();
        }
        std::lock_guard<std::mutex> lock(serverLock);
        container.CheckRebuild();
    }
}

}  // namespace

// The start-up steps in order. The objects below live until the process
// ends through _exit (the main loop never returns), so the hooks may hold
// references to them.
int CPulseHostApp::InitInstance(const std::vector<std::string>& args) {
    // Keep the marker in the image.
    volatile const char16_t* marker = g_szPulseHostMarker;
    (void)marker;

    KeepRunningAsABackgroundJob();
    if (PulseHostHelpAsked(args)) {
        std::fputs(PulseHostUsage(ProgramFolder() + "/pulsehost.conf").c_str(), stdout);
        std::fflush(stdout);
        return 0;
    }
    CPulseHostSettings settings;
    if (!LoadSettings(args, settings)) return 2;
    InstallExitSignals();
    RemoveLeftOversOfGoneServers();
    // One instance per listen port. With port 0 the name is taken with the
    // chosen port once listening (no other instance can have chosen it).
    CProcessMutex instance;
    if (settings.listen_port != 0 && !TakeInstanceName(instance, settings.listen_port)) return 0;
    CVovoziVuzodoverPCMainDlgSettings machine;
    std::vector<std::string> refusals;
    machine.LoadAndCheck(kMachineSettingsFile, 1, &refusals);
    for (const std::string& text : refusals) std::fprintf(stderr, "pulsehost: %s\n", text.c_str());
    machine.ApplyToEngine();
    SetUpRealTime(settings);
    CSimControlServer control;
    if (!StartUpStep("the card set", [&] { return SetUpCard(settings, control); })) return 2;
    SetUpFileTransfer(settings);
    SetUpClientLinks(settings);

    CVovoziVuzodoverServer_X86LocalCard::SetDefaultExportFolder(ProgramFolder() + "/ControlerInstructionsOutput");
    CProgramOwner owner(settings);
    const std::unique_ptr<CVovoziVuzodoverServerContainer> server = StartUpStep("the server", [&] {
        // The stored mode runs from the first cycle: the card worker is held
        // off from the start, and a client that connects at once finds it.
        return std::make_unique<CVovoziVuzodoverServerContainer>(&owner, CString(settings.listen_address.c_str()),
                                                                 static_cast<unsigned int>(settings.listen_port), 1,
                                                                 nullptr, machine.m_nCriticalThreadOccupyMode);
    });
    CVovoziVuzodoverServerContainer& container = *server;
    owner.m_pContainer = &container;
    StartListening(settings, instance, container);

    // The server may be rebuilt (request 68) on the main loop's thread; the
    // main window's status reads take the same lock.
    std::mutex serverLock;
    const std::function<void(CPulseHostStatusFigures&)> fillMachine = MachineFiguresFiller();
    StartDebugDumpWatch();
    StartSystemWatch(settings, container);
    // The error export writes the same text (with its own limits).
    container.SetMachineFigures(fillMachine);
    CVovoziVuzodoverPCMainDlg::Hooks hooks;
    SetStatusHooks(hooks, container, serverLock, fillMachine);
    SetSettingsHook(hooks, machine, container, serverLock);
    CVovoziVuzodoverPCMainDlg mainDlg(machine, hooks);
    StartWindow(mainDlg);
    RunMainLoop(mainDlg, container, serverLock);
}
