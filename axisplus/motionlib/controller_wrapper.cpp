#include "axisplus/motionlib/controller_wrapper.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "axislink/client/interface/flat/axislink_flat.h"
#include "axisplus/program/axislinkport.h"
#include "basekit/net/ping.h"
#include "basekit/system/myexecuteproc.h"
#include "basekit/system/tracelog.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/wprintf.h"

namespace {

constexpr int kConnectAttempts = 4;
constexpr int kConnectPauseMs = 1000;
constexpr int kPingBytes = 32;
constexpr int kPingTimeoutMs = 1000;

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void AppendLine(CMyStringW* text, const WCHAR* line) {
    if (!text) return;
    *text += line ? line : u"";
    *text += u"\r\n";
}

// Starts program from the application's folder unless it runs; a missing
// file or a running program is no failure.
void StartServerProgram(const WCHAR* program) {
    CMyExecuteProc proc(program, program, 0, 0);
    proc.OpenExewcute();
}

// Whether the ping step can tell anything on this machine: without any
// permitted ICMP socket every ping fails, so the connect attempts decide
// (one trace line per process).
bool PingPermitted() {
    if (CPing::PermittedSocketKinds() != 0) return true;
    static std::atomic<bool> traced{false};
    if (!traced.exchange(true))
        TraceLog2File(__FILE__, __LINE__,
                      "CControllerWrapper: no ICMP socket is permitted here; the ping before a connect is skipped");
    return false;
}

}  // namespace

CControllerWrapper::~CControllerWrapper() = default;

void CControllerWrapper::StartPcServer(int start) {
    if (start) StartServerProgram(u"pulsehost");
}

void CControllerWrapper::StartArmServer() { StartServerProgram(u"NodeHost"); }

int CControllerWrapper::CheckStep(int stepResult) {
    MY_ASSERT(stepResult == 0 || stepResult == 1);
    if (stepResult == 0) m_nFailFlag = 1;
    return m_nFailFlag;
}

int CControllerWrapper::ConnectWithRetries(const WCHAR* address, WCHAR** text) {
    for (int attempt = 1; attempt <= kConnectAttempts; ++attempt) {
        *text = nullptr;
        if (ConnectControlServer(const_cast<WCHAR*>(address), 0, text) == 1) return 1;
        if (attempt < kConnectAttempts) Sleep(kConnectPauseMs);
    }
    CheckStep(0);
    return 0;
}

int CControllerWrapper::Connect(const WCHAR* address, int kind, int startServer, CMyStringW* errorText) {
    m_nFailFlag = 0;
    OpenCloseErrorMsgAutoAssert(0);
    if (kind == 0) {
        AxisLinkPort().InitDevice_PC_Local_Controler(startServer != 0, nullptr);
    } else if (startServer != 0) {
        ZR_Controler::InitDevice_ARM_Local_Controler();
    }
    OpenCloseErrorMsgAutoAssert(0);

    if (address && PingPermitted()) {
        CPing ping;
        if (ping.Ping(address, kPingBytes, kPingTimeoutMs) != 1) {
            CheckStep(0);
            AppendLine(errorText, WFormat(u"Ping 无法连接目标IP：%s 的服务端，请确认目标IP正确、网络连接正常 和 "
                                          u"控制器服务端正在运行",
                                          address)
                                      .c_str());
            return 0;
        }
    }

    WCHAR* text = nullptr;
    if (!ConnectWithRetries(address, &text)) {
        AppendLine(errorText, text);
        return 0;
    }
    // A fresh server object: programs and errors of earlier sessions go.
    ReBuildSystem();
    if (!ConnectWithRetries(address, &text)) {
        AppendLine(errorText, text);
        return 0;
    }
    if (address) m_strServerAddress = address;
    m_nControllerKind = kind;
    return 1;
}

int CControllerWrapper::CloseServer() {
    if (beCurConnectServerAndInterfaceBoard() != 1) return 0;
    CloseVovoziVuzodoverServer();
    return 1;
}

bool CControllerWrapper::GetThreadRemain(int thread, int& remaining) {
    int finished = 0;
    const int r = GetThreadInsBufferRemainCount(thread, remaining, finished);
    if (CheckStep(r == 1 ? 1 : 0)) return false;
    if (!finished) ++remaining;
    return true;
}

namespace {

// The controller's error as one line: 1 when an error is pending.
int ControllerError(DEZUvavevUzavurodu& controller, CMyStringW& line) {
    int thread = -1, length = 0, code = 0;
    long long position = 0;
    WCHAR* text = nullptr;
    if (controller.GetError(thread, position, text, length, code) != 1) return 0;
    if (text)
        line = WFormat(u"线程：%d, 指令位置：%I64d，错误信息：%s，错误代码：%d", thread, position, text, code).c_str();
    else
        line = u"调用 GetError 失败！";
    return 1;
}

}  // namespace

int CControllerWrapper::WaitThreadFinish(int thread, CMyStringW* errorText) {
    for (;;) {
        int remaining = 0;
        if (!GetThreadRemain(thread, remaining)) {
            AppendLine(errorText, u"调用 GetThreadInsCount 失败！");
            return 0;
        }
        if (remaining == 0) return 1;
        CMyStringW line;
        if (ControllerError(*this, line)) {
            CheckStep(0);
            AppendLine(errorText, line.GetBuffer());
            return 0;
        }
        Sleep(1);
    }
}

int CControllerWrapper::WaitThreadFinishTimeout(int thread, int ms) {
    int polls = -1;
    if (ms != -1) {
        polls = static_cast<int>((static_cast<long long>(ms) + 10) / 10);  // ms + 10 may pass INT_MAX
        if (polls < 1) polls = 1;
    }
    for (;;) {
        int remaining = 0;
        if (!GetThreadRemain(thread, remaining)) return 0;
        if (remaining == 0) return 1;
        CMyStringW line;
        if (ControllerError(*this, line)) {
            CheckStep(0);
            return 0;
        }
        if (polls > 0 && --polls == 0) return -1;
        Sleep(10);
    }
}

void CControllerWrapper::GetTimePositionData(CControllerWrapper& wrapper, int slot, CMyArray<double>& times,
                                             CMyArray<CMyArray<double>>& positions, CMyArray<double>& minimum,
                                             CMyArray<double>& maximum, int samples) {
    double* points = nullptr;
    int dims = 0, count = 0;
    wrapper.GetPositionPoints(slot, points, dims, count);
    CMyArray<double> minPos(dims), maxPos(dims), minTimes(dims), maxTimes(dims);
    minPos.Fill(0);
    maxPos.Fill(0);
    minTimes.Fill(0);
    maxTimes.Fill(0);
    if (dims > 0 && wrapper.BeOutLineParameterAvalidate(slot))
        wrapper.GetOutLineMaxMinArea(slot, minPos.GetData(), maxPos.GetData(), minTimes.GetData(), maxTimes.GetData());
    times.SetArraySize(0);
    positions.SetArraySize(0);
    positions.SetArraySize(dims);
    minimum = minPos;
    maximum = maxPos;
    if (count == 0) return;
    if (count == 1) {
        times.Add(0);
        for (int d = 0; d < dims; ++d) {
            positions[d].Add(points[d]);
            minimum[d] = maximum[d] = points[d];
        }
        return;
    }
    const double total = wrapper.GetOutLineAllLineTime(slot);
    if (!std::isfinite(total)) {
        TraceLog2File(__FILE__, __LINE__, "CControllerWrapper: the outline's total time is not finite; no samples");
        positions.SetArraySize(0);
        positions.SetArraySize(dims);
        return;
    }
    const int n = samples <= 5 ? 5 : samples;
    times.SetArraySize(n + 1);
    for (int d = 0; d < dims; ++d) positions[d].SetArraySize(n + 1);
    CMyArray<double> position(dims);
    // Sample k at k * T / n, the last at T itself: always n + 1 samples, also
    // for an outline whose points coincide (T = 0).
    for (int k = 0; k <= n; ++k) {
        const double t = k == n ? total : total * k / n;
        int dimsOut = dims;  // in: the room of the position, out: the outline's dimensions
        wrapper.GetPositionFromLineTime(slot, t, position.GetData(), dimsOut);
        MY_ASSERT(dimsOut == dims);
        times[k] = t;
        for (int d = 0; d < dims; ++d) positions[d][k] = position[d];
    }
}

void CControllerWrapper::getPositionData(CControllerWrapper& wrapper, int slot, double time,
                                         CMyArray<double>& position) {
    double* points = nullptr;
    int dims = 0, count = 0;
    wrapper.GetPositionPoints(slot, points, dims, count);
    if (dims <= 0 || !wrapper.BeOutLineParameterAvalidate(slot)) return;
    if (!(time >= 0 && time <= wrapper.GetOutLineAllLineTime(slot))) return;
    CMyArray<double> value(dims);
    int dimsOut = dims;  // in: the room of the position, out: the outline's dimensions
    wrapper.GetPositionFromLineTime(slot, time, value.GetData(), dimsOut);
    MY_ASSERT(dimsOut == dims);
    position = value;
}

namespace {

// The common row length, or -1 when the rows differ.
int RowLength(const CMyArray<CMyArray<double>>& rows) {
    const int n = rows.GetSize() ? rows[0].GetSize() : 0;
    for (int r = 1; r < rows.GetSize(); ++r)
        if (rows[r].GetSize() != n) return -1;
    return n;
}

}  // namespace

int CControllerWrapper::FlattenRows(const CMyArray<CMyArray<double>>& rows, CMyArray<double>& out) {
    const int n = RowLength(rows);
    if (n < 0) return 0;
    CMyArray<double> flat;
    for (int r = 0; r < rows.GetSize(); ++r) flat.Append(rows[r]);
    out = flat;
    return 1;
}

int CControllerWrapper::FlattenColumns(const CMyArray<CMyArray<double>>& rows, CMyArray<double>& out) {
    const int n = RowLength(rows);
    if (n < 0) return 0;
    CMyArray<double> flat;
    for (int c = 0; c < n; ++c)
        for (int r = 0; r < rows.GetSize(); ++r) flat.Add(rows[r][c]);
    out = flat;
    return 1;
}

void CControllerWrapper::ReleaseClientDevice() { ZR_Controler::ReleaseDevice(); }
