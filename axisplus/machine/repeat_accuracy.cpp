// The reciprocating motion and the repeat-accuracy test of the machine
// set-up tool.
#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>
#include <thread>

#include "axisplus/machine/mechine_easytrim.h"
#include "axisplus/machine/optex.h"
#include "axisplus/machine/tuning_calls.h"
#include "axisplus/program/axislinkport.h"
#include "axisplus/program/controller_jmp.h"
#include "axisplus/program/extend_cmd.h"
#include "basekit/dialogs/parameterinoutdlg.h"
#include "basekit/persist/csvfile.h"
#include "basekit/persist/sheet.h"
#include "platform/win/msgbox.h"
#include "platform/win/threadsignalmask.h"

// Asks for two positions and a stop time, then queues an endless-style loop between them on the
// thread numbered like the current axis. Returns 1 as soon as the loop is queued, and 0 when the
// user cancels, a value is refused or the old program cannot be stopped.
int CMechine_EasyTrim::DoRepeatGo() {
    if (m_nCurAxis < 0 || m_nCurAxis >= m_cParam.gcAxis.GetSize()) return 0;
    tAxis_Prop L = m_cCurAxis;  // the positions entered stay out of the profile
    double fStopSeconds = 1.0;
    CParameterInOutDlg dlg;
    dlg.SetCaptionName((L.strName + u" 往复运动").GetBuffer());
    dlg.AddDataEdit(u"最小位置", 0, 7, L.fMinPos, 16, 1, 0, nullptr);
    dlg.AddDataEdit(u"最大位置", 0, 7, L.fMaxPos, 16, 1, 0, nullptr);
    dlg.AddDataEdit(u"停止时间(秒)", 0, 7, fStopSeconds, 16, 1, 0, nullptr);
    if (dlg.DoParameterDlg(0, 0, 1.0f, 1, nullptr, nullptr, 1) != 1) return 0;

    // The wait is an int count of milliseconds that the controller takes only
    // when it is not negative: a stop time outside that range (NaN included)
    // starts nothing. Checked on the double, before it is converted.
    const double fWaitMs = fStopSeconds * 1000;
    // The conversion below cuts towards zero, so -0.5 still becomes 0 and 2147483647.9 becomes
    // 2147483647; hence the open bounds. The test is written as a negated "inside" because each
    // comparison with NaN is false, which sends NaN into the refusal.
    if (!(fWaitMs > -1.0 && fWaitMs < 2147483648.0)) {
        AfxMessageBox(u"停止时间超出范围 (0 .. 2147483.647 秒) .", MB_OK);
        return 0;
    }
    // The thread number is the axis's place in the profile, while the motion goes to the master
    // number. The two can differ.
    const int T = m_nCurAxis;
    int count = 0;
    if (ZR_Controller_Extend_Cmd::Check_Thread_Idle(T, count) != 1) return 0;
    if (count > 0) {
        // Only the retry button clears the old program; any other way out of the box leaves it
        // untouched.
        if (AfxMessageBox(u"当前线程存在指令 , 清除旧指令并运行往复运动 ?", MB_RETRYCANCEL) != IDRETRY) return 0;
        CMyArray<int> threads, axes;
        threads.Add(T);
        axes.Add(L.nMaster_Axis);
        // The old program must be gone before the loop is appended behind it.
        if (TuningCalls().General_Stop(threads, axes) != 1) return 0;
    }
    CAxisLinkPort& port = AxisLinkPort();
    const int axis = L.nMaster_Axis;
    const int wait = static_cast<int>(fWaitMs);
    port.SetBackJmpInsSize(T, 100);
    // The limits are queued before the loop opens, so they are set once and not on every pass.
    port.SET_MAX_VEL(T, axis, L.fMaxVel);
    port.SET_MAX_ACC(T, axis, L.fAcc);
    port.SET_MAX_JERK(T, axis, L.fJerk);
    ZR_Controller_Jmp loop;
    loop.WHILE(T);
    // Each move is followed by TILLSTOP and then by TILLTIME, so the stop time is queued behind
    // the standstill and does not overlap the travel.
    port.SGO(T, axis, L.fMaxPos);
    port.TILLSTOP(T, axis);
    port.TILLTIME(T, wait);
    port.SGO(T, axis, L.fMinPos);
    port.TILLSTOP(T, axis);
    port.TILLTIME(T, wait);
    // Closes the loop opened on the same object; both moves have to be queued before it.
    loop.END_WHILE();
    return 1;
}

namespace {

// Measuring attempts in a row after which a sensor counts as silent.
constexpr int kMeasureAttempts = 200;
// Attempts of the final save, 1 ms apart.
constexpr int kSaveAttempts = 1000;

// Builds a file name from the local time down to the millisecond, so that tests started one after
// the other get different default files. tm counts years from 1900 and months from 0, which the
// additions make up for; 45600000 ns gives "045".
CMyStringW DefaultSavePath() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    CString stamp;
    stamp.Format(u"%4d%02d%02d-%02d%02d%02d-%03d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                 local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(now.tv_nsec / 1000000));
    CMyStringW path(u"重复精度测试 ");
    path << stamp << u".csv";
    return path;
}

CMyStringW Text(const char16_t* format, int a, int b) {
    CString s;
    s.Format(format, a, b);
    return CMyStringW(s);
}
CMyStringW Text(const char16_t* format, int a) {
    CString s;
    s.Format(format, a);
    return CMyStringW(s);
}

}  // namespace

// Drives the axis through four positions again and again, measures at each stop and saves the
// readings as a table. A worker thread does the moving and measuring while this thread runs the
// progress window. Returns 1 only when that window ends with 1.
int CMechine_EasyTrim::RepeatTest(int) {
    // A copy, so the worker's limits stay the same through the whole test, and the positions typed
    // in below go to p0 and p1 only.
    const tAxis_Prop A = m_cCurAxis;
    double p0 = A.fMinPos, p1 = A.fMaxPos, fShort = 1.0;
    int nWait = 500, R = 10, G = 2, nEncoder = -1;
    CMyStringW strPath = DefaultSavePath();
    CSmartPointer<CMyArray<CMyStringW>, 0> encoders(1);
    for (int i = 0; i < m_cParam.gcEncoder.GetSize(); ++i) encoders->Add(m_cParam.gcEncoder[i].strName);
    {
        CParameterInOutDlg dlg;
        dlg.AddDataEdit(u"位置1", 0, 11, p0, 16, 1, 0, nullptr);
        dlg.AddDataEdit(u"位置2", 0, 11, p1, 16, 1, 0, nullptr);
        dlg.AddDataEdit(u"短距", 0, 11, fShort, 16, 1, 0, nullptr);
        dlg.AddDataEdit(u"等待时间ms", 0, 11, nWait, 1, 0, nullptr);
        dlg.AddDataEdit(u"往复次数", 0, 11, R, 1, 0, nullptr);
        dlg.AddDataEdit(u"组数 *2", 0, 11, G, 1, 0, nullptr);
        dlg.AddDropdownList(u"编码器", 0, 11, encoders, nEncoder, 1, 0, nullptr);
        dlg.AddDataEdit(u"保存路径", 0, 11, strPath, 1, 0, nullptr);
        if (dlg.DoParameterDlg(0, 0, 1.0f, 1, nullptr, nullptr, 1) != 1) return 0;
    }
    // With no encoder chosen nEncoder stays at -1, and the readings come from the distance sensor
    // on a port asked for next.
    const bool bEncoder = nEncoder >= 0 && nEncoder < m_cParam.gcEncoder.GetSize();
    COptexFA_CD33 sensor;
    if (!bEncoder) {
        const int port = sensor.SelectComDlg();
        if (port == -1) return 0;
        if (sensor.Command_Init(port) != 1) {
            // Nothing can be measured: nothing moves.
            AfxMessageBox(u"测试中止 .", MB_OK);
            return 0;
        }
    }
    // Zero is allowed: nothing moves then, and a table of headings is still saved.
    if (R < 0 || G < 0) {
        AfxMessageBox(u"测试中止 .", MB_OK);
        return 0;
    }
    // Doubled because groups come in two kinds, even and odd, which use the speed limits in
    // opposite order; an even total gives both the same number.
    G *= 2;
    CMyArray<double> pos;
    // The inner points always lie towards the other end. With 0, 100 and a short distance of 1 the
    // list is 0, 1, 99, 100; with the ends swapped it is 100, 99, 1, 0.
    const double s = p1 > p0 ? fShort : -fShort;
    pos.Add(p0);
    pos.Add(p0 + s);
    pos.Add(p1 - s);
    pos.Add(p1);
    const int N = pos.GetSize();

    int g = 0, k = 0;
    CParameterInOutDlg progress;
    progress.AddDataDisp(Text(u"组数 %d", G).GetBuffer(), 0, 11, g, 1, 0, nullptr);
    progress.AddDataDisp(Text(u"往复次数 %d", R).GetBuffer(), 0, 11, k, 1, 0, nullptr);
    std::atomic<int> finished{0};
    std::atomic<int> windowDone{0};

    auto worker = [&] {
        // Only a live window can be closed, so the worker first waits for it to appear. That wait
        // also ends on windowDone; without this, a window that never came up would leave join()
        // waiting forever.
        auto end = [&](int result) {
            finished = 1;
            if (Alive(progress)) progress.PostCloseWindow(result);
        };
        while (!Alive(progress) && !windowDone) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        CSheet sheet;
        sheet(0, 0) = u"次数";
        // One column per position and group, the groups of a position side by side. With 4 groups,
        // position 2 in group 1 is column 1 + 2 * 4 + 1 = 10; column 0 holds the row titles.
        for (int i = 0; i < N; ++i)
            for (int j = 0; j < G; ++j) sheet(0, 1 + i * G + j) = Text(u"位置 %d 第 %d 组", i, j);
        for (int r = 0; r < R; ++r) sheet(1 + r, 0) = Text(u"第 %d 次", r);
        CAxisLinkPort& port = AxisLinkPort();
        const int axis = A.nMaster_Axis;
        auto measure = [&](double& v) {
            if (bEncoder) {
                int64_t count = 0;
                // The encoder is read once, and a failed read ends the test; only the sensor gets
                // repeated attempts.
                if (TuningCalls().Encoder_Read(nEncoder, count) != 1) return false;
                v = static_cast<double>(count);
                return true;
            }
            for (int n = 0; n < kMeasureAttempts; ++n) {
                const double x = sensor.Measure();
                // Turns away NaN, which fails both comparisons, infinities, anything beyond 1e20
                // and nonzero values too tiny to be normal doubles. An exact 0 is a valid reading.
                if (x >= -1e20 && x <= 1e20 && (x == 0 || std::fabs(x) > 2.2250738585072014e-308)) {
                    v = x;
                    return true;
                }
            }
            return false;
        };
        // Moves, waits for standstill and for nWait ms, then measures. False means that the queue
        // did not finish or nothing could be measured, and the caller then ends the test.
        auto stopAt = [&](int i, int group, int row) {
            port.SGO(0, axis, pos[i]);
            port.TILLSTOP(0, axis);
            port.TILLTIME(0, nWait);
            // The calls above only queue instructions. Without this wait the reading would be
            // taken while the axis still moves.
            if (port.WaitForAllInsFinish(0) != 1) return false;
            double v = 0;
            if (!measure(v)) return false;
            sheet(row, 1 + i * G + group) = CMyStringW(CParameterInOutDlg_Base::FormatDouble(v, 16));
            return true;
        };
        // The slow setting is a fifth of the velocity and a twentieth of the acceleration: 100 and
        // 2000 become 20 and 100.
        auto limits = [&](bool fast) {
            port.SET_MAX_VEL(0, axis, fast ? A.fMaxVel : A.fMaxVel / 5);
            port.SET_MAX_ACC(0, axis, fast ? A.fAcc : A.fAcc / 20);
        };
        // g and k are shown by the window's thread: each step is stored whole.
        for (int gi = 0; gi < G; ++gi) {
            StoreBoundValue(g, gi);
            for (int ki = 0; ki < R; ++ki) {
                StoreBoundValue(k, ki);
                // Even groups run up the list with the full limits and back with the slow ones;
                // odd groups do the reverse.
                const bool even = gi % 2 == 0;
                limits(even);
                for (int i = 0; i < N; ++i)
                    if (!stopAt(i, gi, ki + 1)) return end(0);
                limits(!even);
                for (int i = N - 1; i >= 0; --i)
                    if (!stopAt(i, gi, ki + 1)) return end(0);
                // Written after every repetition, so an aborted test leaves the rows finished so
                // far. A failure here is not fatal, as the next repetition writes the table again.
                C_CSV_File::Sheet2File(strPath.GetBuffer(), sheet);
                // The user closed the window: the worker leaves without a message box, and the
                // file from the line above stays.
                if (!Alive(progress)) {
                    finished = 1;
                    return;
                }
                progress.PostLoadAndDispInputData();
            }
        }
        int saved = 0;
        // Retried for a second or more, which gives a file that is briefly held open elsewhere
        // time to become free. The loop stops at the first success.
        for (int n = 0; n < kSaveAttempts && !saved; ++n) {
            saved = C_CSV_File::Sheet2File(strPath.GetBuffer(), sheet) == 1;
            if (!saved) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        CMyStringW text = strPath;
        text << (saved ? u"\n\n保存文件 ." : u"\n\n保存文件失败 .");
        AfxMessageBox(text.GetBuffer(), MB_OK);
        end(saved ? 1 : 0);
    };
    std::thread thread = StartSignalMaskedThread(worker);
    const int result = progress.DoParameterDlg(0, 0, 1.0f, 1, nullptr, nullptr, 1);
    // Set only after the window is gone; it releases a worker still waiting for the window to
    // appear.
    windowDone = 1;
    // The worker uses the locals of this function by reference, so returning before it has ended
    // would leave it with destroyed objects.
    thread.join();  // the worker ends at the next repetition boundary
    if (result != 1) {
        AfxMessageBox(u"测试中止 .", MB_OK);
        return 0;
    }
    return 1;
}
