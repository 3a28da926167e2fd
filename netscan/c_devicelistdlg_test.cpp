// Tests of NetScan's dialog, headless, driven through the injection
// interface on the user-interface test clock: the rows, the idle display,
// and scans of PulseHost on a simulated machine with devices at CAN ids 5
// and 123 (a device removed by fault injection, the server killed and a new
// one reached, the local server ended with the dialog), and an address that
// cannot be reached.
#include "netscan/c_devicelistdlg.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "basekit/dialogs/mydlgbase.h"
#include "basekit/net/net_testhelper.h"
#include "netscan/netscan_testhelper.h"
#include "platform/ui/uiinject.h"
#include "platform/ui/uimodel.h"
#include "samples/axislink_sample/simcontrolclient_testhelper.h"
#include "testsupport/childprocess.h"
#include "testsupport/pulsehostprocess.h"
#include "testsupport/scopedenv.h"

using netscantest::BoxCapture;
using netscantest::Client;
using netscantest::TakeBoxes;
using netscantest::TakeBoxTexts;

namespace {

constexpr int kBound = 15000;

UiWindowState State(HWND h) {
    UiWindowState s;
    UiGetWindowState(h, s);
    return s;
}

// The dialog's text lines as the user sees them.
std::vector<std::u16string> Lines(const std::u16string& text) {
    std::vector<std::u16string> lines;
    std::u16string line;
    for (char16_t c : text) {
        if (c == u'\r') continue;
        if (c == u'\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// The expected lines of pane k with the given ids answering.
std::vector<std::u16string> PaneLines(int k, const std::vector<int>& present) {
    std::vector<std::u16string> lines;
    for (int i = 32 * k; i < 32 * k + 32; ++i) {
        if (std::find(present.begin(), present.end(), i) != present.end()) {
            CString t;
            t.Format(u"CANID %3d", i);
            lines.push_back(t.GetString());
        } else {
            lines.push_back(u"-");
        }
    }
    return lines;
}

// A modal run of NetScan's dialog on its own thread (the program's main
// thread), on the test clock.
class DialogRun {
public:
    // before runs first on the dialog's thread.
    explicit DialogRun(C_DeviceListDlg& dlg, std::function<void()> before = {}) : m_dlg(dlg) {
        m_thread = std::thread([this, before] {
            if (before) before();
            m_dlg.ShowDeviceListDlg();
        });
        m_h = UiWaitForWindow([](const UiWindowState& s) { return s.visible && s.text == u"NetScan"; }, kBound);
        EXPECT_NE(m_h, nullptr);
        EXPECT_TRUE(zrtest::WaitUntil([&] { return m_dlg.GetDialog().BeParameterDlgValidate() == 1; }, kBound));
        m_tid = m_h ? GetWindowThreadId(m_h) : 0;
        Idle();
    }
    ~DialogRun() { Close(); }
    void Idle() { EXPECT_TRUE(UiWaitForThreadIdle(m_tid, 60000)); }
    void Close() {
        if (!m_thread.joinable()) return;
        if (IsWindow(m_h)) InjectClose(m_h);
        m_thread.join();
    }
    HWND Ctrl(int col, int row) { return m_dlg.GetDialog().GetRows()[col][row]->m_pDataWnd->m_hWnd; }
    std::vector<std::u16string> Pane(int k) { return Lines(State(Ctrl(k, 0)).text); }
    std::u16string Counter() { return State(Ctrl(2, 1)).text; }
    // Types an address into the edit (replacing its text) and presses the
    // scan button; returns once the press was handled (the connect included).
    void TypeAndScan(const std::u16string& address) {
        const CRect edit = State(Ctrl(0, 1)).window;
        InjectMouse(UiMouse::Click, POINT{edit.left + 3, edit.top + 3});
        Idle();
        InjectKey(VK_END);
        for (int i = 0; i < 40; ++i) InjectKey(VK_BACK);
        InjectText(address);
        Idle();
        EXPECT_EQ(State(Ctrl(0, 1)).text, address);
        const CRect button = State(Ctrl(1, 1)).window;
        InjectMouse(UiMouse::Click, POINT{(button.left + button.right) / 2, (button.top + button.bottom) / 2});
        Idle();
    }
    // Steps the test clock by one scan period.
    void Tick() {
        AdvanceTestClock(C_DeviceListDlg::kScanPeriodMs);
        Idle();
    }
    // Ticks until the panes show exactly the ids present (bounded).
    bool TickUntilPanesShow(const std::vector<int>& present) {
        return zrtest::WaitUntil(
            [&] {
                Tick();
                for (int k = 0; k < 8; ++k)
                    if (Pane(k) != PaneLines(k, present)) return false;
                return true;
            },
            kBound, 1);
    }
    HWND Window() const { return m_h; }

private:
    C_DeviceListDlg& m_dlg;
    std::thread m_thread;
    HWND m_h = nullptr;
    DWORD m_tid = 0;
};

struct UiEnv {
    UiEnv() {
        CMyDlgBase::InitClass();
        UiUseTestClock(true);
    }
    ~UiEnv() { UiUseTestClock(false); }
};

const char* kTwoDevices = R"({"devices":[{"type":"io","can_id":5},{"type":"io","can_id":123}]})";

}  // namespace

TEST(DeviceListDlg, TheRowsAndTheIdleDisplay) {
    BoxCapture capture;
    UiEnv env;
    C_DeviceListDlg dlg;
    {
        DialogRun run(dlg);
        const auto& rows = dlg.GetDialog().GetRows();
        ASSERT_EQ(rows.GetSize(), 8);
        const WCHAR* labels[8] = {u"0-31", u"32-63", u"64-95", u"96-127", u"128-159", u"160-191", u"192-223", u"224-255"};
        for (int k = 0; k < 8; ++k) {
            ASSERT_GE(rows[k].GetSize(), 1);
            EXPECT_EQ(rows[k][0]->m_nUserID, k);
            EXPECT_EQ(dlg.GetObjectFromId(k), k);
            EXPECT_TRUE(rows[k][0]->m_strName == CString(labels[k]));
            EXPECT_EQ(rows[k][0]->m_nLines, 11);
        }
        ASSERT_EQ(rows[0].GetSize(), 2);
        ASSERT_EQ(rows[1].GetSize(), 2);
        ASSERT_EQ(rows[2].GetSize(), 2);
        EXPECT_EQ(rows[0][1]->m_nUserID, 0);  // the address edit
        EXPECT_TRUE(rows[0][1]->m_strName == CString(u"控制器 IP 地址"));
        EXPECT_EQ(rows[1][1]->m_nUserID, 8);
        EXPECT_EQ(dlg.GetObjectFromId(8), C_DeviceListDlg::kScanButtonObject);
        EXPECT_TRUE(rows[1][1]->m_strName == CString(u"扫描设备") || State(run.Ctrl(1, 1)).text == u"扫描设备");
        EXPECT_EQ(rows[2][1]->m_nUserID, 9);
        EXPECT_EQ(dlg.GetObjectFromId(9), C_DeviceListDlg::kCounterObject);
        EXPECT_EQ(State(run.Ctrl(0, 1)).text, u"127.0.0.1");

        run.Tick();
        for (int k = 0; k < 8; ++k) EXPECT_EQ(run.Pane(k), PaneLines(k, {})) << k;
        EXPECT_EQ(Lines(run.Counter()), std::vector<std::u16string>{u"0"});
        EXPECT_EQ(dlg.GetRequestCount(), 0);
        EXPECT_FALSE(dlg.IsScanTimerSet());
    }
    EXPECT_TRUE(TakeBoxTexts().empty());
}

// A pane lists an id only for the answer 1: any other value a server
// sends for an id is no device. The flags start at 0 whatever the memory
// they take held before: the dialog's thread first frees blocks of the
// flags' size that hold the answer 1 everywhere.
TEST(DeviceListDlg, OnlyTheAnswerOneListsAnIdAndTheFlagsStartAtZero) {
    BoxCapture capture;
    UiEnv env;
    C_DeviceListDlg dlg;
    {
        DialogRun run(dlg, [] {
            std::vector<int*> blocks;
            for (int i = 0; i < 8; ++i) {
                blocks.push_back(new int[C_DeviceListDlg::kCanIdCount]);
                std::fill(blocks.back(), blocks.back() + C_DeviceListDlg::kCanIdCount, 1);
            }
            for (int* b : blocks) delete[] b;
        });
        run.Tick();
        for (int k = 0; k < 8; ++k) EXPECT_EQ(run.Pane(k), PaneLines(k, {})) << k;
        for (int id = 0; id < C_DeviceListDlg::kCanIdCount; ++id) ASSERT_EQ(dlg.GetDeviceFlagForTest(id), 0) << id;
        const struct {
            int id, answer;
        } answers[] = {{3, 1}, {4, 2}, {5, -1}, {6, 0x100}, {40, 1}, {255, 1}, {254, 0x7FFFFFFF}};
        for (const auto& a : answers) dlg.SetDeviceFlagForTest(a.id, a.answer);
        run.Tick();
        EXPECT_EQ(run.Pane(0), PaneLines(0, {3}));
        EXPECT_EQ(run.Pane(1), PaneLines(1, {40}));
        EXPECT_EQ(run.Pane(7), PaneLines(7, {255}));
    }
    EXPECT_TRUE(TakeBoxTexts().empty());
}

// Scanning the simulated machine: the answering ids, one pass per tick, a
// second press that starts over, a device removed, the server killed and a
// new one reached (the timer set once), and the local server ended with
// the dialog.
TEST(DeviceListDlg, AScanListsTheDevicesAndFollowsTheServer) {
    BoxCapture capture;
    UiEnv env;
    char tmpl[] = "/tmp/netscan_dlg_XXXXXX";
    const std::string folder = mkdtemp(tmpl);
    const std::string scenario = netscantest::WriteScenario(folder, kTwoDevices);
    auto host = std::make_unique<zrtest::PulseHostProcess>(
        std::vector<std::string>{"--scenario=" + scenario, "--sim_control=" + folder + "/card.sock"});
    ASSERT_GT(host->port, 0) << host->Log();
    auto dlg = std::make_unique<C_DeviceListDlg>();
    Client(dlg->GetSimpleAPI()).SetServerBasePortForTest(host->port);
    {
        DialogRun run(*dlg);
        run.TypeAndScan(u"127.0.0.1");
        ASSERT_TRUE(dlg->IsScanTimerSet()) << host->Log();
        EXPECT_TRUE(TakeBoxTexts().empty());
        EXPECT_EQ(dlg->GetRequestCount(), 0);
        ASSERT_TRUE(run.TickUntilPanesShow({5, 123}));
        EXPECT_EQ(run.Pane(0)[5], u"CANID   5");
        EXPECT_EQ(run.Pane(3)[27], u"CANID 123");
        // One pass per tick.
        for (int i = 0; i < 3; ++i) {
            const int before = dlg->GetRequestCount();
            run.Tick();
            EXPECT_EQ(dlg->GetRequestCount(), before + 1);
        }
        run.Tick();  // the counter row shows the count of the last pass or the one before
        const std::vector<std::u16string> counter = Lines(run.Counter());
        ASSERT_EQ(counter.size(), 1u);
        const int shown = std::stoi(std::string(counter[0].begin(), counter[0].end()));
        EXPECT_GE(shown, dlg->GetRequestCount() - 1);

        // A second press starts over: counter 0 and every flag cleared
        // before the first new pass.
        run.TypeAndScan(u"127.0.0.1");
        ASSERT_TRUE(dlg->IsScanTimerSet());
        EXPECT_EQ(dlg->GetRequestCount(), 0);
        for (int i = 0; i < 256; ++i) ASSERT_EQ(dlg->GetDeviceFlagForTest(i), 0) << i;
        ASSERT_TRUE(run.TickUntilPanesShow({5, 123}));

        // A device that goes away turns back to a dash once the server
        // forgets it.
        zrtest::SimControlClient sim(folder + "/card.sock");
        ASSERT_TRUE(sim.Connected());
        EXPECT_EQ(sim.Ask("fault missing can=5 on").rfind("error", 0), std::string::npos);
        EXPECT_TRUE(run.TickUntilPanesShow({123}));

        // The server killed: passes end silently, the counter still rises
        // by one per tick.
        EXPECT_TRUE(host->Signal(SIGKILL));
        EXPECT_GE(host->Wait(10000), 0);
        for (int i = 0; i < 3; ++i) {
            const int before = dlg->GetRequestCount();
            run.Tick();
            EXPECT_EQ(dlg->GetRequestCount(), before + 1);
        }
        // The simple interface's monitor reports the lost link once.
        EXPECT_TRUE(zrtest::WaitUntil([&] { return dlg->GetSimpleAPI().IsCommErrorLatchedForTest() == 1; }, 10000));
        EXPECT_EQ(netscantest::TakeBoxTextsOnceShown(),
                  std::vector<std::u16string>{u"通信异常 , 请确认控制器是否正常运行 ."});

        // A new server reached while the old timer is still set: the dialog
        // removes its timer first and sets it once.
        host = std::make_unique<zrtest::PulseHostProcess>(std::vector<std::string>{"--scenario=" + scenario});
        ASSERT_GT(host->port, 0);
        Client(dlg->GetSimpleAPI()).SetServerBasePortForTest(host->port);
        run.TypeAndScan(u"127.0.0.1");
        ASSERT_TRUE(dlg->IsScanTimerSet());
        EXPECT_TRUE(run.TickUntilPanesShow({5, 123}));
        const int before = dlg->GetRequestCount();
        run.Tick();
        EXPECT_EQ(dlg->GetRequestCount(), before + 1);
        EXPECT_TRUE(TakeBoxTexts().empty());
    }
    // Closing NetScan after a local connect ends PulseHost on this PC.
    dlg.reset();
    EXPECT_GE(host->Wait(5000), 0);
    std::filesystem::remove_all(folder);
}

// A server that stops answering (stopped, its link open): the pass's request
// ends within the request bound, the scan stops with the reason and no pass
// runs after it; the dialog goes on answering.
TEST(DeviceListDlg, AServerThatStopsAnsweringStopsTheScanWithTheReason) {
    BoxCapture capture;
    UiEnv env;
    zrtest::ScopedEnv bound("ZR_AXISLINK_REQUEST_TIMEOUT_MS", "400");
    char tmpl[] = "/tmp/netscan_dlg_XXXXXX";
    const std::string folder = mkdtemp(tmpl);
    const std::string scenario = netscantest::WriteScenario(folder, kTwoDevices);
    zrtest::PulseHostProcess host({"--scenario=" + scenario});
    ASSERT_GT(host.port, 0) << host.Log();
    auto dlg = std::make_unique<C_DeviceListDlg>();
    Client(dlg->GetSimpleAPI()).SetServerBasePortForTest(host.port);
    {
        DialogRun run(*dlg);
        run.TypeAndScan(u"127.0.0.1");
        ASSERT_TRUE(dlg->IsScanTimerSet()) << host.Log();
        ASSERT_TRUE(run.TickUntilPanesShow({5, 123}));
        EXPECT_TRUE(TakeBoxTexts().empty());

        EXPECT_TRUE(host.Signal(SIGSTOP));
        run.Tick();
        // The pass's request ends at its bound and stops the scan with the
        // reason; or the monitor's request ended first, the link counts as
        // lost, the passes fail at once (as with a killed server) and the
        // monitor's box gives the reason.
        // (The id is the first whose request was still unanswered at the stop.)
        const std::u16string reason =
            u" 的查询在 400 ms 内没有应答 , 扫描已停止 . 请确认控制器的服务端正在运行 , 再按\"扫描设备\" .";
        const std::u16string lost = u"通信异常 , 请确认控制器是否正常运行 .";
        std::vector<std::u16string> shown;
        const auto has = [&](const std::u16string& t) {
            for (const std::u16string& box : shown)
                if (box == t || (t == reason && box.rfind(u"CANID ", 0) == 0 && box.size() > t.size() &&
                                 box.compare(box.size() - t.size(), t.size(), t) == 0))
                    return true;
            return false;
        };
        EXPECT_TRUE(zrtest::WaitUntil(
            [&] {
                run.Tick();
                for (std::u16string& t : TakeBoxTexts()) shown.push_back(std::move(t));
                return has(reason) || has(lost);
            },
            kBound))
            << "boxes: " << shown.size() << " " << (shown.empty() ? std::string() : CString(shown[0].c_str()).ToUtf8());
        if (has(reason)) {
            EXPECT_FALSE(dlg->IsScanTimerSet());
            const int passes = dlg->GetRequestCount();
            run.Tick();
            run.Tick();
            EXPECT_EQ(dlg->GetRequestCount(), passes);
        }
        EXPECT_EQ(run.Pane(0)[5], u"CANID   5");  // the panes are still drawn
        EXPECT_TRUE(host.Signal(SIGCONT));
    }
    dlg.reset();
    std::filesystem::remove_all(folder);
}

TEST(DeviceListDlg, AnAddressThatCannotBeReachedShowsBothMessagesAndNoTimerRuns) {
    BoxCapture capture;
    UiEnv env;
    C_DeviceListDlg dlg;
    Client(dlg.GetSimpleAPI()).SetServerBasePortForTest(nettest::FreePort());
    DialogRun run(dlg);
    run.TypeAndScan(u"127.0.0.3");
    const std::vector<netscantest::Box> boxes = TakeBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, u"连接不到控制器 127.0.0.3 的服务端 , 请确认控制器正在运行 .");
    EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_SYSTEMMODAL));
    EXPECT_EQ(boxes[1].text, u"不能连接 127.0.0.3");
    EXPECT_EQ(boxes[1].type, 0u);
    EXPECT_FALSE(dlg.IsScanTimerSet());
    run.Tick();
    run.Tick();
    EXPECT_EQ(dlg.GetRequestCount(), 0);
}

// As a new user would: the netscan program under Xvfb, installed beside
// pulsehost in a fresh folder, with its own process list and network
// namespace (no other pulsehost in sight, port 3233 its own) and a session
// bus of its own. A click on the scan button (placed as the headless layout
// places it) starts PulseHost on the default simulated machine and lists its
// devices: the panes' texts are read from the real window through the
// accessibility bus, as a screen reader reads them; the screenshot is kept
// as "netscan_scan.png" beside the test program. SIGTERM closes the
// dialog as Cancel does: exit code 0 and the local PulseHost ended.
#ifdef ZR_NETSCAN_X11
#include <X11/Xlib.h>
#include <cairo-xlib.h>
#include <cairo.h>

#include "testsupport/xvfb.h"

namespace {

std::string Shell(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buf[512];
    for (size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
    pclose(pipe);
    return out;
}

bool OnPath(const std::string& program) { return !Shell("command -v " + program).empty(); }

// Prints every label of the application "netscan" in the order of its
// window tree, one a line, its line breaks written as "|".
const char* kReadLabels = R"(
import gi
gi.require_version('Atspi', '2.0')
from gi.repository import Atspi
def walk(a):
    if a.get_role() == Atspi.Role.LABEL:
        print('LABEL ' + (a.get_name() or '').replace('\n', '|'))
    for i in range(a.get_child_count()):
        c = a.get_child_at_index(i)
        if c is not None:
            walk(c)
desktop = Atspi.get_desktop(0)
for i in range(desktop.get_child_count()):
    app = desktop.get_child_at_index(i)
    if app is not None and app.get_name() == 'netscan':
        walk(app)
)";

// The texts of the eight panes of the netscan process pid (in its network
// namespace, on its session bus), as the accessibility bus reports them.
std::vector<std::string> PaneTexts(pid_t pid, const std::string& display) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/environ");
    const std::string environ{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    std::string bus;
    for (size_t at = 0; at < environ.size();) {
        const size_t end = environ.find('\0', at);
        const std::string entry = environ.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (entry.rfind("DBUS_SESSION_BUS_ADDRESS=", 0) == 0) bus = entry.substr(25);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    std::vector<std::string> panes;
    if (bus.empty()) return panes;
    const std::string script = std::filesystem::temp_directory_path() / ("netscan_labels_" + std::to_string(pid) + ".py");
    std::ofstream(script) << kReadLabels;
    std::istringstream out(Shell("nsenter --target " + std::to_string(pid) + " --net env DISPLAY=" + display +
                                 " DBUS_SESSION_BUS_ADDRESS='" + bus + "' /usr/bin/python3 " + script + " 2>/dev/null"));
    std::filesystem::remove(script);
    // A pane is the label of 32 lines.
    for (std::string line; std::getline(out, line);) {
        if (line.rfind("LABEL ", 0) != 0) continue;
        const std::string text = line.substr(6);
        if (std::count(text.begin(), text.end(), '|') == 32) panes.push_back(text);
    }
    return panes;
}

// What pane k shows with the given ids answering ("|" for each line break).
std::string PaneText(int k, const std::vector<int>& present) {
    std::string text;
    for (const std::u16string& line : PaneLines(k, present)) text += CString(line.c_str()).ToUtf8() + "|";
    return text;
}

// The pulsehost processes started from folder (in any process namespace).
std::vector<pid_t> PulseHostsIn(const std::string& folder) {
    std::vector<pid_t> found;
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
        std::string comm;
        std::getline(std::ifstream(e.path() / "comm"), comm);
        std::error_code ec;
        if (comm == "pulsehost" && std::filesystem::read_symlink(e.path() / "cwd", ec).string() == folder) {
            const pid_t pid = std::atoi(e.path().filename().c_str());
            if (netscantest::ProcessAlive(pid)) found.push_back(pid);
        }
    }
    return found;
}

}  // namespace

TEST(NetScanProgram, UnderXvfbTheScanButtonListsTheMachinesDevices) {
    if (geteuid() != 0) GTEST_SKIP() << "process and network namespaces need root";
    if (!OnPath("Xvfb") || !OnPath("xdotool")) GTEST_SKIP() << "Xvfb or xdotool is not installed";
    if (!OnPath("dbus-run-session") || !OnPath("nsenter") ||
        Shell("/usr/bin/python3 -c \"import gi; gi.require_version('Atspi', '2.0')\" 2>&1 && echo ok") != "ok\n")
        GTEST_SKIP() << "no session bus, nsenter or accessibility client (dbus-daemon, util-linux, python3-gi, "
                        "gir1.2-atspi-2.0)";
    // Where the button lies in the dialog's client area, and the rectangles
    // of every control and frame there (nothing is drawn outside them).
    POINT click{};
    CSize clientSize;
    std::vector<CRect> rows;
    {
        BoxCapture capture;
        CMyDlgBase::InitClass();
        C_DeviceListDlg probe;
        DialogRun run(probe);
        const CRect client = State(run.Window()).client, button = State(run.Ctrl(1, 1)).window;
        click = POINT{(button.left + button.right) / 2 - client.left, (button.top + button.bottom) / 2 - client.top};
        clientSize = CSize(client.Width(), client.Height());
        for (HWND c : UiGetChildren(run.Window())) {
            CRect r = State(c).window;
            r.OffsetRect(-client.left, -client.top);
            rows.push_back(r);
        }
    }
    zrtest::Xvfb xvfb;
    const std::string why = xvfb.Start();
    if (!why.empty()) GTEST_SKIP() << why;
    // This connection keeps the server alive until the test ends (it ends
    // with its last client).
    Display* display = XOpenDisplay(xvfb.Display().c_str());
    ASSERT_NE(display, nullptr);

    char tmpl[] = "/tmp/netscan_program_XXXXXX";
    const std::string folder = mkdtemp(tmpl);
    std::filesystem::copy_file(NETSCAN_BIN, folder + "/netscan");
    std::filesystem::copy_file(PULSEHOST_BIN, folder + "/pulsehost");
    std::ofstream(folder + "/pulsehost.conf") << "realtime = off\nfile_transfer_port = 0\n";
    const pid_t child = zrtest::Spawn(
        "/usr/bin/unshare",
        {"unshare", "--net", "--pid", "--fork", "--mount-proc", "--kill-child", "/bin/sh", "-c",
         // GTK, fontconfig and D-Bus keep allocations for the process's
         // lifetime: the sanitizer build's leak check would fail the exit.
         "unset ZR_UI; export DISPLAY=\"$1\" XDG_RUNTIME_DIR=\"$2\" ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\"; "
         "ip link set lo up && exec dbus-run-session -- \"$0\" 2>/dev/null",
         folder + "/netscan", xvfb.Display(), folder});
    ASSERT_GT(child, 0);
    const std::string xdo = "DISPLAY=" + xvfb.Display() + " xdotool ";
    std::string window;
    ASSERT_TRUE(zrtest::WaitUntil(
        [&] {
            window = Shell(xdo + "search --name '^NetScan$' 2>/dev/null | head -1");
            return !window.empty();
        },
        30000, 100));
    window.erase(window.find_last_not_of("\n") + 1);
    // A click that lands before the window takes input is lost: click again
    // until PulseHost starts from the program's folder (the press handler
    // starts it within its first second).
    bool started = false;
    for (int attempt = 0; attempt < 6 && !started; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        Shell(xdo + "mousemove --window " + window + " " + std::to_string(click.x) + " " + std::to_string(click.y) +
              " click 1");
        started = zrtest::WaitUntil([&] { return !PulseHostsIn(folder).empty(); }, 5000, 50);
    }
    EXPECT_TRUE(started);
    const std::vector<pid_t> hosts = PulseHostsIn(folder);
    std::vector<pid_t> netscans;
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
        std::error_code ec;
        if (std::filesystem::read_symlink(e.path() / "exe", ec).string() == folder + "/netscan")
            netscans.push_back(std::atoi(e.path().filename().c_str()));
    }
    ASSERT_EQ(netscans.size(), 1u);
    // The default machine's devices: the drive at CAN id 1, the IO module at
    // 10 and the data device at 20, all in the first pane.
    std::vector<std::string> panes;
    const bool shown = zrtest::WaitUntil(
        [&] {
            panes = PaneTexts(netscans[0], xvfb.Display());
            if (panes.size() != 8) return false;
            for (int k = 0; k < 8; ++k)
                if (panes[static_cast<size_t>(k)] != PaneText(k, {1, 10, 20})) return false;
            return true;
        },
        30000, 200);
    EXPECT_TRUE(shown);
    ASSERT_EQ(panes.size(), 8u);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(panes[static_cast<size_t>(k)], PaneText(k, {1, 10, 20})) << k;
    // Beside the test program (the build folder), never in the current
    // folder, which may be the checkout.
    const std::string png =
        (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "netscan_scan.png").string();
    {
        XWindowAttributes root{};
        XGetWindowAttributes(display, DefaultRootWindow(display), &root);
        cairo_surface_t* surface = cairo_xlib_surface_create(display, DefaultRootWindow(display), root.visual,
                                                             root.width, root.height);
        EXPECT_EQ(cairo_surface_write_to_png(surface, png.c_str()), CAIRO_STATUS_SUCCESS);
        cairo_surface_destroy(surface);
    }
    std::printf("netscan screenshot: %s\n", png.c_str());
    EXPECT_GT(std::filesystem::file_size(png), 1000u);
    // The window fits the screen (the client area, wider than the screen at
    // this font size, scrolls inside it) and every text stays inside its row:
    // the pixels of the client area outside every frame and control are the
    // background's.
    {
        // The dialog is the largest window of that name (the search also
        // finds the program's small leader window).
        XWindowAttributes root{}, shown{};
        XGetWindowAttributes(display, DefaultRootWindow(display), &root);
        Window dialog = 0;
        std::istringstream found(Shell(xdo + "search --name '^NetScan$' 2>/dev/null"));
        for (unsigned long id; found >> id;) {
            XWindowAttributes a{};
            if (XGetWindowAttributes(display, Window(id), &a) && a.width * a.height > shown.width * shown.height)
                shown = a, dialog = Window(id);
        }
        ASSERT_NE(dialog, 0u);
        EXPECT_LE(shown.width, root.width);
        EXPECT_LE(shown.height, root.height);
        EXPECT_GT(clientSize.cx, root.width) << "the dialog fits the screen: the scrolling is not shown";
        int wx = 0, wy = 0;
        Window child = 0;
        XTranslateCoordinates(display, dialog, DefaultRootWindow(display), 0, 0, &wx, &wy, &child);
        cairo_surface_t* shot = cairo_image_surface_create_from_png(png.c_str());
        ASSERT_EQ(cairo_surface_status(shot), CAIRO_STATUS_SUCCESS);
        const unsigned char* data = cairo_image_surface_get_data(shot);
        const int stride = cairo_image_surface_get_stride(shot);
        const auto pixel = [&](int x, int y) {
            return *reinterpret_cast<const uint32_t*>(data + size_t(y) * size_t(stride) + size_t(x) * 4) & 0xFFFFFF;
        };
        // The scroll bars lie along the window's right and bottom edges.
        constexpr int kBars = 20;
        const int w = std::min<int>(shown.width - kBars, clientSize.cx), h = std::min<int>(shown.height - kBars, clientSize.cy);
        const auto outside = [&](int x, int y) {
            for (CRect r : rows) {
                r.InflateRect(4, 4);  // frames and button borders drawn at their edges
                if (r.PtInRect(CPoint(x, y))) return false;
            }
            return true;
        };
        // The background is the colour most of those pixels have.
        std::map<uint32_t, int> colours;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (outside(x, y)) ++colours[pixel(wx + x, wy + y)];
        ASSERT_FALSE(colours.empty());
        const auto background = std::max_element(colours.begin(), colours.end(),
                                                 [](const auto& a, const auto& b) { return a.second < b.second; });
        int stray = 0, firstX = -1, firstY = -1;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (outside(x, y) && pixel(wx + x, wy + y) != background->first && stray++ == 0) firstX = x, firstY = y;
        EXPECT_EQ(stray, 0) << "pixels drawn outside the rows, the first at (" << firstX << ", " << firstY << ")";
        cairo_surface_destroy(shot);
    }
    // SIGTERM: the dialog closes as Cancel does; PulseHost ends with it.
    kill(netscans[0], SIGTERM);
    EXPECT_EQ(zrtest::WaitChild(child, 30000), 0);
    for (pid_t h : hosts) EXPECT_FALSE(netscantest::ProcessAlive(h));
    XCloseDisplay(display);
    if (!::testing::Test::HasFailure()) std::filesystem::remove_all(folder);
}
#endif
