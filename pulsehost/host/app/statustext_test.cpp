#include "pulsehost/host/app/statustext.h"

#include <gtest/gtest.h>

namespace {

CPulseHostStatusFigures Plain() {
    CPulseHostStatusFigures f;
    f.nPhysicalAxes = 16;
    f.nLogicalAxes = 32;
    f.nThreads = 32;
    f.nCores = f.nLogicalCpus = 4;
    f.sLastCloseMsg = "Closed by peer";
    f.fMaxTickSleepMs = 1.0;
    return f;
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

}  // namespace

TEST(PulseHostStatusText, StatisticsLineConnectionAndControllerLines) {
    CPulseHostStatusFigures f = Plain();
    f.nSendPeak[3] = 700;
    f.nSendRate[3] = 500;
    f.nUptimeS = 2 * 86400 + 3 * 3600 + 4 * 60 + 5;
    std::string t = GenPulseHostStatusText(f);
#if defined(__x86_64__)
    EXPECT_EQ(t.rfind("软件版本号：2022010501 ， 通讯卡版本号：6, 程序平台: x64, \n控制基础频率: 500 Hz , 最大物理轴数:16 , "
                      "最大逻辑轴数:32 , 最大线程数:32 , 最多支持插补轴数:32 , ",
                      0),
              0u);
#endif
    EXPECT_NE(t.find("抢占模式: 无 , "), std::string::npos);
    EXPECT_NE(t.find("运行了 2天 3小时 4分钟 5秒, "), std::string::npos);
    EXPECT_NE(t.find("Can通道3发送速率(包/秒):峰值700,当前500, "), std::string::npos);
    EXPECT_EQ(Count(t, "发送速率"), 1u);  // channels without a peak are left out
    EXPECT_NE(t.find("\n客户端连接状态：断开( Closed by peer )\n\n控制器正常运行...\n\n"), std::string::npos);
    EXPECT_EQ(t.find("警告"), std::string::npos);

    f.bConnected = 1;
    f.sConnectionType = "TCP";
    f.bError = 1;
    f.sErrorText = "E";
    f.nOccupyMode = 2;
    t = GenPulseHostStatusText(f);
    EXPECT_NE(t.find("\n连接状态：已接连 , 连接方式: TCP\n\n控制器运行异常：E\n\n"), std::string::npos);
    EXPECT_NE(t.find("抢占模式: 单核抢占_模式1 , "), std::string::npos);
}

TEST(PulseHostStatusText, EachWarningOnlyWhenItsConditionHolds) {
    struct Case {
        const char* text;
        void (*set)(CPulseHostStatusFigures&);
    } cases[] = {
        {"警告: 无法打开服务端意外退出监控, LastErrorID: 13\n",
         [](CPulseHostStatusFigures& f) { f.bExitMonitorFailed = 1, f.nExitMonitorError = 13; }},
        {"警告: 检测到系统有实时优先级程序运行, 这会影响实时性!!! , 实时程序名为: a, b, \n",
         [](CPulseHostStatusFigures& f) { f.realTimeProcesses = {"a", "b"}; }},
        {"警告: 检测到系统有句柄泄漏的程序, 这会影响实时性!!! , 程序名为: leaky(900), \n",
         [](CPulseHostStatusFigures& f) { f.leakingProcesses = {{"leaky", 900}}; }},
        {"警告：检测到操作系统开启了虚拟内存，这会影响实时性!!!\n",
         [](CPulseHostStatusFigures& f) { f.nSwapBytes = 1 << 20; }},
        {"警告：检测到系统的cpu核数（4）与cpu的逻辑数（8）不同，这会影响实时性!!!\n",
         [](CPulseHostStatusFigures& f) { f.nLogicalCpus = 8; }},
        {"警告：检测到计算机低性能异常, 数据包发送逻辑最大延迟(3.500000) > 3 * fMaxMainTickSleepMs(1.000000)\n",
         [](CPulseHostStatusFigures& f) { f.fLogicalSyncDelayMs = 3.5; }},
        {"警告：检测线程指令扩展用时异常, 线程 2 扩展指令数目到 5000 用了 6.500000 ms",
         [](CPulseHostStatusFigures& f) { f.nFifoGrowThread = 2, f.nFifoGrowSize = 5000, f.fFifoGrowMs = 6.5; }},
        {"警告：检测到控制器据包发送性能低下, 数据包发送物理最大延迟(7.000000) > 3 * 数据包发送逻辑最大延迟(1.000000)\n",
         [](CPulseHostStatusFigures& f) { f.fPhysicalSyncDelayMs = 7, f.fLogicalSyncDelayMs = 1; }},
        {"警告：检测到控制器峰值指令值过高, 来自于线程 1, 指令数目为 1000001",
         [](CPulseHostStatusFigures& f) { f.nPeakPool = 1000001, f.nPeakPoolThread = 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CPulseHostStatusFigures f = Plain();
        c.set(f);
        const std::string t = GenPulseHostStatusText(f);
        EXPECT_NE(t.find(c.text), std::string::npos);
        EXPECT_EQ(Count(t, "警告"), 1u);
    }
    // At the edges nothing is reported: a delay of exactly 3 sleeps, 6 ms of
    // growth, a physical delay 3 times the logical one, 1,000,000 instructions.
    CPulseHostStatusFigures f = Plain();
    f.fLogicalSyncDelayMs = 3.0;
    f.fFifoGrowMs = 6.0;
    f.fPhysicalSyncDelayMs = 9.0;
    f.nPeakPool = 1000000;
    EXPECT_EQ(GenPulseHostStatusText(f).find("警告"), std::string::npos);
}

TEST(PulseHostStatusText, DiagnosticsStopAtTheAxisAndLineLimits) {
    CPulseHostStatusFigures f = Plain();
    f.duplicates = {7, 9};
    f.cards = {{0, 0, 0}, {1, 2, 3}};
    f.cutOffs = {{10, 4, 12.5}};
    f.deviceErrors = {{11, 5}};
    f.errorDevices = {12};
    f.txErrors = {20};
    f.rxErrors = {30};
    for (int i = 0; i < 30; ++i) {
        CPulseHostStatusFigures::Axis a;
        a.nAxis = i;
        a.nCanID = 1;
        a.nInterThread = i == 0 ? 3 : -1;
        a.bPaused = i == 0;
        f.axes.push_back(a);
    }
    f.activeThreads = {{4, 17}};
    std::string t = GenPulseHostStatusText(f);
    EXPECT_NE(t.find("Can通讯错误：存在多个设备使用了ID 9\n检测到CAN通讯(1)卡硬件错误: 读取错误:1 , 写入错误:2 , 发送错误:3\n"
                     "检测到 nCanID = 10 的设备发生 4 次数据断流，最大断流总时间:12.500000 ms\n"
                     "检测到 nCanID = 11 的设备的错误，错误码为：5\n\n"
                     "检测到 CanID = 12 的设备端点CAN通讯错误: 发送质量错误计数:20 , 接收质量错误计数:30\n"
                     "轴0,nCanID:1,nChannel:0,位置:0.000000, 插补线程:3, 轴暂停\n"),
              std::string::npos);
    EXPECT_EQ(t.find("检测到CAN通讯(0)"), std::string::npos);
    // 7 lines before the axes: 21 axes fit below 28, 9 are left.
    EXPECT_NE(t.find("轴20,"), std::string::npos);
    EXPECT_EQ(t.find("轴21,"), std::string::npos);
    EXPECT_NE(t.find("还有 9 个轴没有显示.......\n\n活动线程ID:4，剩余指令数:17\n"), std::string::npos);

    // The line limit cuts everything behind it.
    f = Plain();
    for (int i = 0; i < 60; ++i) f.duplicates.push_back(i);
    f.activeThreads = {{4, 17}};
    t = GenPulseHostStatusText(f);
    EXPECT_EQ(Count(t, "存在多个设备使用了ID"), 46u);
    EXPECT_EQ(t.find("活动线程ID"), std::string::npos);
}

TEST(PulseHostStatusText, RecommendedDeviceBuffers) {
    struct Case {
        double physical, span, cutOff;
        int recommended, jitter;
    } cases[] = {
        {5.0, 0, -1, 3, 3},     // the physical delay in periods, rounded up
        {0, 25.0, -1, 3, 3},    // no physical delay: the 10-cycle span's excess
        {0, 15.0, -1, 0, -2},   // a span still below 10 periods
        {0, 15.0, 9.0, 5, -2},  // a 9 ms cut-off needs 5 periods
    };
    for (const Case& c : cases) {
        CPulseHostStatusFigures f = Plain();
        f.fPhysicalSyncDelayMs = c.physical;
        f.fMax10CycleSpanMs = c.span;
        if (c.cutOff >= 0) f.cutOffs = {{1, 1, c.cutOff}};
        int recommended = 0, jitter = 0;
        RecommendDeviceBuffers(f, recommended, jitter);
        EXPECT_EQ(recommended, c.recommended);
        EXPECT_EQ(jitter, c.jitter);
    }
    CPulseHostStatusFigures f = Plain();
    f.fPhysicalSyncDelayMs = 5.0;
    EXPECT_NE(GenPulseHostStatusText(f).find("建议设备最小缓冲数:3(由于系统抖动:3), "), std::string::npos);
}
