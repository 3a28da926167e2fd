// The main window's status text; see statustext.h.
#include "pulsehost/host/app/statustext.h"

#include <cmath>

#include "platform/win/wprintf.h"
#include "pulsehost/host/app/servercontainer.h"
#include "pulsehost/host/server/localcardserver.h"

void RecommendDeviceBuffers(const CPulseHostStatusFigures& f, int& nRecommended, int& nJitter) {
    const double periodMs = f.fPeriodS * 1000.0;
    nJitter = static_cast<int>(std::ceil(f.fPhysicalSyncDelayMs / periodMs));
    if (nJitter == 0) nJitter = static_cast<int>(std::ceil((f.fMax10CycleSpanMs - 10.0 * periodMs) / periodMs));
    nRecommended = nJitter > 0 ? nJitter : 0;
    for (const CPulseHostStatusFigures::CutOff& c : f.cutOffs) {
        const int periods = static_cast<int>(std::ceil(c.fLongestMs / periodMs));
        if (periods > nRecommended) nRecommended = periods;
    }
}

std::string GenPulseHostStatusText(const CPulseHostStatusFigures& f, int nAxisLimit, int nLineLimit) {
    const double periodMs = f.fPeriodS * 1000.0;
    std::string t = GenPulseHostVersionLine();
    // ---- the statistics line ----
    t += AFormat("控制基础频率: %d Hz , ", static_cast<int>(1.0 / f.fPeriodS));
    t += AFormat("最大物理轴数:%d , ", f.nPhysicalAxes);
    t += AFormat("最大逻辑轴数:%d , ", f.nLogicalAxes);
    t += AFormat("最大线程数:%d , ", f.nThreads);
    t += AFormat("最多支持插补轴数:%d , ", 32);
    t += AFormat("最大支持插补组数:%d , ", 64);
    t += AFormat("最大支持控制器逻辑数:%d, ", 1);
    t += AFormat("网络链接中断时间:%dms, ", f.nLinkTimeOutMs);
    t += AFormat("软件支持号:%d，", 2);
    t += AFormat("硬件支持号:%d , ", f.nHardwareSupport);
    t += AFormat("抢占模式: %s , ", CVovoziVuzodoverServerContainer::OccupyModeName(f.nOccupyMode));
    t += AFormat("连续10周期最大执行时间:%fms,", f.fMax10CycleSpanMs);
    t += AFormat("控制器指令循环抖动最大时间:%fms,", std::fabs(f.fMaxCycleIntervalMs - periodMs));
    t += AFormat("周期起始延迟(p50/p99/最大):%.0f/%.0f/%.0fus(统计周期数%I64d), ", f.fLateP50Us, f.fLateP99Us,
                 f.fLateMaxUs, f.nLateCycles);
    t += AFormat("服务重建最长停顿:%fms, ", f.fRebuildHoldMs);
    t += AFormat("指令Fifo扩展最大时间,扩展到%d条:%fms(线程%d),", f.nFifoGrowSize, f.fFifoGrowMs, f.nFifoGrowThread);
    t += AFormat("操作系统抖动最大时间:%fms, ", std::fabs(f.fMaxOsIntervalMs - 1.0));
    t += AFormat("C_TxFifoTick:%fms, ", std::fabs(f.fMaxCardIntervalMs - periodMs));
    t += AFormat("C_TxFifoTickCallTime:%fms, ", f.fMaxTxMs);
    t += AFormat("C_TxFifoPackCount:%d, ", f.nTxPackCount);
    t += AFormat("MaxSendCanData:%fms, ", f.fMaxSendCanMs);
    t += AFormat("fMaxHarwareGetCanMs:%fms, ", f.fMaxPollMs);
    t += AFormat("fMaxGetCanCallWhileLoopMs:%fms, ", f.fMaxGetCanLoopMs);
    t += AFormat("nRxCanPackCountOfMaxUseTime:%d, ", f.nRxPackCount);
    t += AFormat("MaxGetCanData:%fms, ", f.fMaxGetCanMs);
    t += AFormat("fMaxMainTickSleepMs:%fms, ", f.fMaxTickSleepMs);
    t += AFormat("fMaxTransferSleepMs:%fms,", f.fMaxCardSleepMs);
    t += AFormat("数据包发送逻辑最大延迟:%fms(发生在统计长度%d), ", f.fLogicalSyncDelayMs, f.nLogicalSyncLength);
    t += AFormat("同步数据包发送物理最大延迟:%fms(发生在统计长度%d), ", f.fPhysicalSyncDelayMs, f.nPhysicalSyncLength);
    int recommended = 0, jitter = 0;
    RecommendDeviceBuffers(f, recommended, jitter);
    t += AFormat("建议设备最小缓冲数:%d(由于系统抖动:%d), ", recommended, jitter);
    t += AFormat("峰值指令池指令数目:%d(线程:%d), ", f.nPeakPool, f.nPeakPoolThread);
    t += AFormat("峰值线程指令运行时间:%fms(指令数目%d,线程:%d), ", f.fPeakRunMs, f.nPeakRunIns, f.nPeakRunThread);
    t += AFormat("最近%d周期最大平均指令运行数目:%d(线程:%d), ", 10, f.nMaxAvgIns, f.nMaxAvgInsThread);
    const long long up = f.nUptimeS;
    t += AFormat("运行了 %d天 %d小时 %d分钟 %d秒, ", static_cast<int>(up / 86400), static_cast<int>(up / 3600 % 24),
                 static_cast<int>(up / 60 % 60), static_cast<int>(up % 60));
    t += AFormat("%s, ", f.sOs.c_str());
    t += AFormat("交换页面大小:%d MB, ", static_cast<int>(f.nSwapBytes / 1048576));
    t += AFormat("总物理内存:%d MB, ", static_cast<int>(f.nTotalMemBytes / 1048576));
    t += AFormat("剩余物理内存:%d MB, ", static_cast<int>(f.nFreeMemBytes / 1048576));
    t += AFormat("cpu型号:%s, ", f.sCpuBrand.c_str());
    t += AFormat("cpu核数:%d, ", f.nCores);
    t += AFormat("cpu逻辑数:%d, ", f.nLogicalCpus);
    t += AFormat("cpu占用:%d%%, ", f.nCpuPercent);
    for (int i = 0; i < 32; ++i)
        if (f.nSendPeak[i] != 0)
            t += AFormat("Can通道%d发送速率(包/秒):峰值%d,当前%d, ", i, static_cast<int>(f.nSendPeak[i]),
                         static_cast<int>(f.nSendRate[i]));
    for (int i = 0; i < 32; ++i)
        if (f.nRecvPeak[i] != 0)
            t += AFormat("Can通道%d接收速率(包/秒):峰值%d,当前%d, ", i, static_cast<int>(f.nRecvPeak[i]),
                         static_cast<int>(f.nRecvRate[i]));
    t += "\n";
    // ---- connection and controller ----
    t += f.bConnected ? AFormat("连接状态：已接连 , 连接方式: %s", f.sConnectionType.c_str())
                      : "客户端连接状态：断开( " + f.sLastCloseMsg + " )";
    t += "\n\n";
    t += f.bError ? "控制器运行异常：" + f.sErrorText : std::string("控制器正常运行...");
    t += "\n\n";
    if (f.bExitMonitorFailed) t += AFormat("警告: 无法打开服务端意外退出监控, LastErrorID: %d", f.nExitMonitorError) + "\n";
    // ---- warnings ----
    if (!f.realTimeProcesses.empty()) {
        t += "警告: 检测到系统有实时优先级程序运行, 这会影响实时性!!! , 实时程序名为: ";
        for (const std::string& name : f.realTimeProcesses) t += name + ", ";
        t += "\n";
    }
    if (!f.leakingProcesses.empty()) {
        t += "警告: 检测到系统有句柄泄漏的程序, 这会影响实时性!!! , 程序名为: ";
        for (const auto& p : f.leakingProcesses) t += p.first + AFormat("(%d)", p.second) + ", ";
        t += "\n";
    }
    if (f.nSwapBytes != 0) t += "警告：检测到操作系统开启了虚拟内存，这会影响实时性!!!\n";
    if (f.nLogicalCpus != f.nCores)
        t += AFormat("警告：检测到系统的cpu核数（%d）与cpu的逻辑数（%d）不同，这会影响实时性!!!\n", f.nCores, f.nLogicalCpus);
    if (f.fLogicalSyncDelayMs > 3 * f.fMaxTickSleepMs)
        t += AFormat("警告：检测到计算机低性能异常, 数据包发送逻辑最大延迟(%f) > %d * fMaxMainTickSleepMs(%f)\n",
                     f.fLogicalSyncDelayMs, 3, f.fMaxTickSleepMs);
    if (f.fFifoGrowMs > 6.0)
        t += AFormat("警告：检测线程指令扩展用时异常, 线程 %d 扩展指令数目到 %d 用了 %f ms, 这会影响实时性!!!, 可以通过 "
                     "PreAllocateInsBuffer 命令分配大于 %d 条指令的数目, 以减少此时间耗损\n",
                     f.nFifoGrowThread, f.nFifoGrowSize, f.fFifoGrowMs, f.nFifoGrowSize);
    if (f.fPhysicalSyncDelayMs > 3 * f.fLogicalSyncDelayMs && f.fPhysicalSyncDelayMs + 1 > (f.fLogicalSyncDelayMs + 1) * 3)
        t += AFormat("警告：检测到控制器据包发送性能低下, 数据包发送物理最大延迟(%f) > %d * 数据包发送逻辑最大延迟(%f)\n",
                     f.fPhysicalSyncDelayMs, 3, f.fLogicalSyncDelayMs);
    if (f.nPeakPool > 1000000)
        t += AFormat("警告：检测到控制器峰值指令值过高, 来自于线程 %d, 指令数目为 %d, 过高的峰值指令可能会导致控制器崩溃\n",
                     f.nPeakPoolThread, f.nPeakPool);
    // ---- diagnostics, cut at the line limit ----
    int lines = 0;
    auto line = [&](const std::string& text) {
        if (lines >= nLineLimit) return;
        t += text;
        ++lines;
    };
    for (int id : f.duplicates) line(AFormat("Can通讯错误：存在多个设备使用了ID %d\n", id));
    for (int id : f.unreachable) line(AFormat("Can通讯错误：无法发送数据到目标设备ID %d\n", id));
    for (size_t i = 0; i < f.cards.size(); ++i) {
        const CPulseHostStatusFigures::CardErrors& c = f.cards[i];
        if (c.nRead || c.nWrite || c.nSend)
            line(AFormat("检测到CAN通讯(%d)卡硬件错误: 读取错误:%d , 写入错误:%d , 发送错误:%d\n", static_cast<int>(i),
                         c.nRead, c.nWrite, c.nSend));
    }
    for (const CPulseHostStatusFigures::CutOff& c : f.cutOffs)
        line(AFormat("检测到 nCanID = %d 的设备发生 %d 次数据断流，最大断流总时间:%f ms\n", c.nCanID, c.nCount,
                     c.fLongestMs));
    for (const auto& e : f.deviceErrors) line(AFormat("检测到 nCanID = %d 的设备的错误，错误码为：%d\n", e.first, e.second));
    if (!f.cutOffs.empty()) line("\n");
    const size_t endPoints = std::min(f.errorDevices.size(), std::min(f.txErrors.size(), f.rxErrors.size()));
    for (size_t i = 0; i < endPoints; ++i)
        line(AFormat("检测到 CanID = %d 的设备端点CAN通讯错误: 发送质量错误计数:%d , 接收质量错误计数:%d\n",
                     f.errorDevices[i], f.txErrors[i], f.rxErrors[i]));
    for (size_t i = 0; i < f.axes.size(); ++i) {
        if (lines >= nAxisLimit) {
            line(AFormat("还有 %d 个轴没有显示.......\n", static_cast<int>(f.axes.size() - i)));
            break;
        }
        const CPulseHostStatusFigures::Axis& a = f.axes[i];
        std::string text = AFormat("轴%d,nCanID:%d,nChannel:%d,位置:%f", a.nAxis, a.nCanID, a.nChannel, a.fPos);
        if (a.nInterThread >= 0) text += AFormat(", 插补线程:%d", a.nInterThread);
        if (a.bSingle) text += ", 单轴运动";
        if (a.bPaused) text += ", 轴暂停";
        if (a.nLastThread >= 0) text += AFormat(", 最后操作线程:%d", a.nLastThread);
        line(text + "\n");
    }
    line("\n");
    for (const auto& th : f.activeThreads) line(AFormat("活动线程ID:%d，剩余指令数:%d\n", th.first, th.second));
    return t;
}
