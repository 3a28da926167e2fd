// The displacement sensors against fake sensors on pseudo-terminals.
//
// A sensor is read once, 50 ms (CD33) or 100 ms (CD5) after the request, so
// the fakes queue each answer before the request that reads it: what the
// tests check never depends on how fast a thread ran.
#include "axisplus/machine/optex.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "axisplus/machine/fakeserial_testhelper.h"
#include "basekit/dialogs/mydlgbase.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/ui/uiinject.h"
#include "platform/ui/uitest_sanitizers.h"
#include "platform/win/msgbox.h"
#include "testsupport/boxcapture.h"

using zrtest::B;
using zrtest::Bytes;
using zrtest::FakeLine;

namespace {

constexpr int kBoundMs = 10000;
const std::string kMeasure = std::string("\x02") + "MEASURE" + "\x03";
const std::string kSerialNo = std::string("\x02") + "SERIAL_NO" + "\x03";

std::string Framed(const std::string& text) { return "\x02" + text + "\x03"; }
Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

bool WaitFor(const std::function<bool()>& f) {
    for (int i = 0; i < kBoundMs; ++i) {
        if (f()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return f();
}

std::vector<std::u16string> Boxes() {
    std::vector<std::u16string> r;
    for (auto& b : TakeCapturedMessageBoxes()) r.push_back(b.text);
    return r;
}

// A CD33 that answers every command frame with the current answer. One
// answer is always queued ahead, so the sensor's single read after its pause
// finds it whatever the scheduling; requests are checked to be whole frames.
class FakeCD33 {
public:
    FakeCD33(FakeLine& line, std::string answer) : m_line(line), m_answer(std::move(answer)) {
        m_line.Send(Framed(m_answer));
        m_thread = std::thread([this] { Run(); });
    }
    ~FakeCD33() { Stop(); }
    void SetAnswer(std::string a) {
        std::lock_guard<std::mutex> lk(m_mu);
        m_answer = std::move(a);
    }
    void Stop() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
    }
    int Requests() const { return m_requests; }
    bool AllFramed() const { return m_bad == 0; }

private:
    void Run() {
        std::string frame;
        while (!m_stop) {
            const Bytes b = m_line.Read(1, std::chrono::milliseconds(20));
            if (b.empty()) continue;
            frame += char(b[0]);
            if (b[0] != 0x03) continue;
            if (frame != kMeasure && frame != kSerialNo) ++m_bad;
            frame.clear();
            ++m_requests;
            std::lock_guard<std::mutex> lk(m_mu);
            m_line.Send(Framed(m_answer));
        }
    }
    FakeLine& m_line;
    std::mutex m_mu;
    std::string m_answer;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_requests{0};
    std::atomic<int> m_bad{0};
    std::thread m_thread;
};

// A CD5 that answers every whole 5-byte request with the current reply, one
// reply queued ahead like the CD33 fake.
class FakeCD5 {
public:
    FakeCD5(FakeLine& line, Bytes reply) : m_line(line), m_reply(std::move(reply)) {
        m_line.Send(m_reply);
        m_thread = std::thread([this] { Run(); });
    }
    ~FakeCD5() { Stop(); }
    void SetReply(Bytes r) {
        std::lock_guard<std::mutex> lk(m_mu);
        m_reply = std::move(r);
    }
    void Stop() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
    }

private:
    void Run() {
        Bytes pending;
        while (!m_stop) {
            const Bytes b = m_line.Read(5 - pending.size(), std::chrono::milliseconds(20));
            pending.insert(pending.end(), b.begin(), b.end());
            if (pending.size() < 5) continue;
            pending.clear();
            std::lock_guard<std::mutex> lk(m_mu);
            m_line.Send(m_reply);
        }
    }
    FakeLine& m_line;
    std::mutex m_mu;
    Bytes m_reply;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

using zrtest::BoxCapture;

// Only bound ports exist for the port lists.
struct NoMachinePorts {
    std::string dev = "/tmp/zr_optex_dev_XXXXXX";
    NoMachinePorts() {
        ::mkdtemp(dev.data());
        CComSerial::SetDeviceFolders(dev.c_str(), dev.c_str());
    }
    ~NoMachinePorts() {
        CComSerial::SetDeviceFolders(nullptr, nullptr);
        ::rmdir(dev.c_str());
    }
};

HWND WaitForTitle(const std::u16string& title) {
    return UiWaitForWindow([&](const UiWindowState& s) { return s.visible && s.text == title; }, kBoundMs);
}

HWND RowWindow(CParameterInOutDlg& dlg, int row) {
    CWnd* w = dlg.GetRows()[0][row]->m_pDataWnd;
    return w ? w->m_hWnd : nullptr;
}

// What a row shows: the dialog thread writes the sensor object's values, so
// the test reads them where that thread puts them, in the row's window.
double ShownDouble(CParameterInOutDlg& dlg, int row) {
    UiWindowState s;
    if (!UiGetWindowState(RowWindow(dlg, row), s)) return NAN;
    const std::string text(s.text.begin(), s.text.end());
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    return end != text.c_str() ? v : NAN;
}

int ShownCheck(CParameterInOutDlg& dlg, int row) {
    UiWindowState s;
    return UiGetWindowState(RowWindow(dlg, row), s) ? s.check : -1;
}

std::vector<std::u16string> ListItems(HWND list) {
    UiWindowState s;
    UiGetWindowState(list, s);
    return s.items;
}

constexpr int kPort = 930;

}  // namespace

TEST(OptexCD33, AnswersAndTheirValues) {
    FakeLine line(kPort);
    ASSERT_TRUE(line.Ok());
    COptexFA_CD33 cd33;
    EXPECT_EQ(cd33.m_nBaudRate, 9600);
    EXPECT_EQ(cd33.GetCom(), -1);
    ASSERT_EQ(cd33.Command_Init(kPort), 1);
    EXPECT_EQ(cd33.GetCom(), kPort);
    termios t{};
    ASSERT_TRUE(line.Settings(t));
    EXPECT_EQ(cfgetospeed(&t), speed_t(B9600));

    struct Case {
        std::string reply;
        double value;  // NaN: no value
    } cases[] = {
        {Framed("-0.5e1mm"), -5.0},
        {Framed("  12.345abc"), 12.345},
        {Framed("abc"), 0.0},
        {Framed(std::string("1.5\0" "9", 5)), 1.5},
        {"\x02-0.5e1mm", NAN},   // no ETX
        {"", NAN},                // silence
        {"\x02\x03", NAN},        // framed but empty
        {"x\x02" "3\x03", NAN},  // not starting with STX
    };
    for (const Case& c : cases) {
        line.Send(c.reply);
        const double v = cd33.Measure();
        if (std::isnan(c.value))
            EXPECT_TRUE(std::isnan(v)) << c.reply;
        else
            EXPECT_DOUBLE_EQ(v, c.value) << c.reply;
        EXPECT_EQ(line.Read(kMeasure.size()), ToBytes(kMeasure));
        EXPECT_EQ(cd33.m_cComSerial.IsOpenCom(), 1);
    }
}

// A sensor that sends more than one read takes: traced, not fatal; the
// answer is empty (unframed) and later exchanges work again.
TEST(OptexCD33, NoiseFillingTheReadIsNotFatal) {
    FakeLine line(kPort);
    ASSERT_TRUE(line.Ok());
    COptexFA_CD33 cd33;
    ASSERT_EQ(cd33.Command_Init(kPort), 1);
    line.Send(Framed(std::string(118, '7')));  // 120 bytes
    std::string answer = "x";
    EXPECT_NO_THROW(answer = COptexFA_CD33::Command(cd33.m_cComSerial, "MEASURE"));
    EXPECT_EQ(answer, "");
    EXPECT_EQ(COptexFA_CD33::Command(cd33.m_cComSerial, "MEASURE"), "");  // the 20 left over: no STX
    line.Send(Framed("SN-42"));
    EXPECT_EQ(COptexFA_CD33::Command(cd33.m_cComSerial, "SERIAL_NO"), "SN-42");
    line.Send(Framed(std::string("SN-7\0" "99", 7)));  // the answer ends at a zero byte
    EXPECT_EQ(COptexFA_CD33::Command(cd33.m_cComSerial, "SERIAL_NO"), "SN-7");
    line.Drain();
}

TEST(OptexCD33, MeasureWithoutPortAndAfterAnUnpluggedSensor) {
    BoxCapture boxes;
    COptexFA_CD33 cd33;
    EXPECT_TRUE(std::isnan(cd33.Measure()));
    EXPECT_EQ(Boxes(), std::vector<std::u16string>{u"没有设置 Command_Init ."});

    auto line = std::make_unique<FakeLine>(kPort);
    ASSERT_TRUE(line->Ok());
    ASSERT_EQ(cd33.Command_Init(kPort), 1);
    // Kept, not opened again: a rate changed since does not reach the line.
    cd33.m_nBaudRate = 19200;
    EXPECT_EQ(cd33.Command_Init(kPort), 1);
    termios kept{};
    ASSERT_TRUE(line->Settings(kept));
    EXPECT_EQ(cfgetospeed(&kept), speed_t(B9600));
    cd33.m_nBaudRate = 9600;
    line->Send(Framed("1.25"));
    EXPECT_DOUBLE_EQ(cd33.Measure(), 1.25);

    // Unplugged, and a new line on the same number: the next measurement
    // fails and opens the port again with its line settings.
    line->HangUp();
    line->Unbind();
    FakeLine back(kPort);
    ASSERT_TRUE(back.Ok());
    EXPECT_TRUE(std::isnan(cd33.Measure()));
    EXPECT_EQ(cd33.m_cComSerial.IsOpenCom(), 1);
    termios t{};
    ASSERT_TRUE(back.Settings(t));
    EXPECT_EQ(cfgetospeed(&t), speed_t(B9600));
    EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
    back.Send(Framed("2.5"));
    EXPECT_DOUBLE_EQ(cd33.Measure(), 2.5);
    EXPECT_EQ(back.Read(kMeasure.size()), ToBytes(kMeasure));
    EXPECT_EQ(Boxes(), std::vector<std::u16string>{});

    // Unplugged with nothing back, the reopen fails and the port stays
    // closed; Command_Init of the same number opens it once the sensor is back.
    back.HangUp();
    back.Unbind();
    CComSerial::SetPortPath(kPort, nullptr);
    EXPECT_TRUE(std::isnan(cd33.Measure()));
    EXPECT_EQ(cd33.m_cComSerial.IsOpenCom(), 0);
    FakeLine third(kPort);
    ASSERT_TRUE(third.Ok());
    EXPECT_EQ(cd33.Command_Init(kPort), 1);
    EXPECT_EQ(cd33.m_cComSerial.IsOpenCom(), 1);
    EXPECT_EQ(Boxes(), std::vector<std::u16string>{});

    // A port that does not open: m_nCom back to -1.
    EXPECT_EQ(cd33.Command_Init(778), 0);
    EXPECT_EQ(cd33.GetCom(), -1);
}

// Line settings the port refuses (a rate of 0 leaves the port open in
// CComSerial): the open fails as a whole, the port is closed again and no
// port number is kept, for either sensor.
TEST(OptexCD33, RefusedLineSettingsCloseThePort) {
    FakeLine line(kPort);
    ASSERT_TRUE(line.Ok());
    COptexFA_CD33 cd33;
    cd33.m_nBaudRate = 0;
    EXPECT_EQ(cd33.Command_Init(kPort), 0);
    EXPECT_EQ(cd33.m_cComSerial.IsOpenCom(), 0);
    EXPECT_EQ(cd33.GetCom(), -1);
    COptexFA_CD5 cd5;
    cd5.m_nBaudRate = 0;
    EXPECT_EQ(cd5.Command_Init(kPort), 0);
    EXPECT_EQ(cd5.m_cComSerial.IsOpenCom(), 0);
    EXPECT_EQ(cd5.m_nCom, -1);
    EXPECT_EQ(line.Drain(), Bytes());
}

TEST(OptexCD5, RequestRepliesAndValues) {
    FakeLine line(kPort);
    ASSERT_TRUE(line.Ok());
    COptexFA_CD5 cd5;
    EXPECT_EQ(cd5.m_nCom, -1);
    EXPECT_EQ(cd5.m_nBaudRate, 9600);
    EXPECT_EQ(cd5.m_dRange, 1.0);
    cd5.m_dRange = 4.0;

    // A closed port: the first call opens it and does not measure.
    cd5.m_nCom = kPort;
    EXPECT_TRUE(std::isnan(cd5.Measure()));
    EXPECT_EQ(cd5.m_cComSerial.IsOpenCom(), 1);
    EXPECT_EQ(line.Drain(), Bytes());

    const Bytes request = B({0x02, 0x4D, 0x3F, 0x03, 0x71});
    struct Case {
        Bytes reply;
        double value;
    } cases[] = {
        {B({0x02, 0x00, 0x00, 0x00, 0x03, 0x99}), -1048576 / 1398101.0 * 4.0},
        {B({0x02, 0x10, 0x00, 0x00, 0x03, 0x00}), 0.0},
        {B({0x02, 0x25, 0x55, 0x55, 0x03, 0x00}), 4.0},  // 0x100000 + 1,398,101
        {B({0x02, 0x10, 0x00, 0x00, 0x04, 0x00}), NAN},  // byte 4 not ETX
        {B({0x05, 0x10, 0x00, 0x00, 0x03, 0x00}), NAN},  // byte 0 not STX
    };
    for (const Case& c : cases) {
        line.Send(c.reply);
        const double v = cd5.Measure();
        if (std::isnan(c.value))
            EXPECT_TRUE(std::isnan(v));
        else
            EXPECT_NEAR(v, c.value, 1e-12);
        EXPECT_EQ(line.Read(5), request);
        EXPECT_EQ(line.Drain(std::chrono::milliseconds(5)), Bytes());
    }

    // 3 bytes in the first attempt and 3 in the second: read, the count carries over.
    line.Send(B({0x02, 0x10, 0x00}));
    std::thread late([&] {
        line.Read(10);  // the second request: the first read has happened
        line.Send(B({0x01, 0x03, 0x00}));
    });
    EXPECT_NEAR(cd5.Measure(), 4.0 / 1398101.0, 1e-15);
    late.join();

    // 5 bytes, then 6 more: the count never is 6.
    line.Send(B({0x02, 0x10, 0x00, 0x00, 0x03}));
    std::thread more([&] {
        line.Read(10);
        line.Send(B({0x00, 0x02, 0x10, 0x00, 0x00, 0x03}));
    });
    EXPECT_TRUE(std::isnan(cd5.Measure()));
    more.join();
    line.Drain();
}

TEST(OptexCallbacks, UnusedCallbacksThrowAndUnknownTimersReport) {
    COptexFA_CD33 cd33;
    COptexFA_CD5 cd5;
    CString text;
    try {
        cd33.UpdateDynamicDispStr(0, text, nullptr);
        ADD_FAILURE();
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "The method or operation is not implemented.");
    }
    EXPECT_THROW(cd5.OnParameterDlgInit(nullptr), std::logic_error);
    EXPECT_THROW(cd5.OnParameterDlgClose(1, nullptr), std::logic_error);
    EXPECT_THROW(cd33.OnPrivateTimer(3, nullptr), CMy_Assert_Exception);
    EXPECT_THROW(cd5.OnPrivateTimer(1, nullptr), CMy_Assert_Exception);
    // Timers of windows that are not open do nothing.
    EXPECT_NO_THROW(cd33.OnPrivateTimer(COptexFA_CD33::kListTimer, nullptr));
    EXPECT_NO_THROW(cd5.OnPrivateTimer(COptexFA_CD5::kTareTimer, nullptr));
    EXPECT_TRUE(COptexSensorDlgBase::IsValidMeasure(0.0));
    EXPECT_TRUE(COptexSensorDlgBase::IsValidMeasure(-1e20));
    EXPECT_TRUE(COptexSensorDlgBase::IsValidMeasure(1e20));
    EXPECT_FALSE(COptexSensorDlgBase::IsValidMeasure(1.1e20));
    EXPECT_FALSE(COptexSensorDlgBase::IsValidMeasure(NAN));
    EXPECT_FALSE(COptexSensorDlgBase::IsValidMeasure(1e-310));
}

// The port list: serial numbers by port, a port in use without one; a
// double-click opens the measurement window of that port, whose tare takes
// the measured value as reference; OK returns the selected port.
TEST(OptexWindows, PortListMeasurementWindowAndTare) {
    CMyDlgBase::InitClass();
    BoxCapture boxes;
    NoMachinePorts only;
    FakeLine a(910), b(905), held(915);
    ASSERT_TRUE(a.Ok() && b.Ok() && held.Ok());
    FakeCD33 sensorA(a, "A1"), sensorB(b, "B2");
    COptexFA_CD33 other;
    ASSERT_EQ(other.Command_Init(915), 1);

    COptexFA_CD33 cd33;
    auto chosen = std::async(std::launch::async, [&] { return cd33.SelectComDlg(); });
    const HWND listWnd = UiWaitForWindow([](const UiWindowState& s) { return s.visible && s.text.empty(); }, kBoundMs);
    ASSERT_NE(listWnd, nullptr);
    ASSERT_TRUE(WaitFor([&] { return cd33.m_pListDlg != 0 && cd33.m_pListDlg->BeParameterDlgValidate() == 1; }));
    const HWND list = RowWindow(*cd33.m_pListDlg, 0);
    const std::vector<std::u16string> expected = {u"COM 905 : B2", u"COM 910 : A1", u"COM 915 : "};
    EXPECT_TRUE(WaitFor([&] { return ListItems(list) == expected; }));
    sensorA.SetAnswer("A9");  // a changed entry is shown
    EXPECT_TRUE(WaitFor([&] {
        const auto items = ListItems(list);
        return items.size() == 3 && items[1] == u"COM 910 : A9";
    }));

    sensorB.SetAnswer("1.5");
    // Rows that report their clicks keep them from the list box: the entry is
    // selected as the keyboard would, then double-clicked.
    SendMessageW(list, LB_SETCURSEL, 0, 0);
    InjectMouseAt(list, UiMouse::DoubleClick, POINT{3, 3});
    const HWND measureWnd = WaitForTitle(u"COM 905");
    ASSERT_NE(measureWnd, nullptr);
    ASSERT_TRUE(WaitFor([&] { return cd33.m_pMeasureDlg->BeParameterDlgValidate() == 1; }));
    CParameterInOutDlg& measureDlg = *cd33.m_pMeasureDlg;
    EXPECT_TRUE(WaitFor([&] { return ShownDouble(measureDlg, 1) == 1.5; }));
    InjectMouseAt(RowWindow(measureDlg, 0), UiMouse::Click, POINT{3, 3});
    EXPECT_TRUE(WaitFor([&] { return ShownDouble(measureDlg, 2) == 1.5 && ShownCheck(measureDlg, 0) == 0; }));
    EXPECT_TRUE(WaitFor([&] { return ShownDouble(measureDlg, 3) == 0.0; }));
    InjectClose(measureWnd);
    EXPECT_TRUE(WaitFor([&] { return !IsWindow(measureWnd); }));

    // Back in the list: choose the second entry and confirm.
    SendMessageW(list, LB_SETCURSEL, 1, 0);
    InjectActivate(listWnd);
    InjectKey(VK_RETURN);
    ASSERT_EQ(chosen.wait_for(std::chrono::milliseconds(kBoundMs)), std::future_status::ready);
    EXPECT_EQ(chosen.get(), 910);
    EXPECT_TRUE(sensorA.AllFramed() && sensorB.AllFramed());
    EXPECT_EQ(Boxes(), std::vector<std::u16string>{});
}

namespace {

// Runs the CD33 measurement window of kPort on a thread of its own until it
// shows the sensor's value 0.75 as measured and as result; null when it
// does not.
HWND StartMeasurement(COptexFA_CD33& cd33, std::future<int>& done) {
    done = std::async(std::launch::async, [&cd33] { return cd33.MeasureDlg(kPort); });
    const HWND wnd = WaitForTitle(u"COM 930");
    if (wnd == nullptr ||
        !WaitFor([&] { return cd33.m_pMeasureDlg != 0 && cd33.m_pMeasureDlg->BeParameterDlgValidate() == 1; }))
        return nullptr;
    CParameterInOutDlg& dlg = *cd33.m_pMeasureDlg;
    return WaitFor([&] { return ShownDouble(dlg, 1) == 0.75 && ShownDouble(dlg, 3) == 0.75; }) ? wnd : nullptr;
}

}  // namespace

// Unplugged and plugged back on the same port number, the measurement window
// opens the port again and goes on measuring, with no box; unplugged for
// good, it closes with the box.
TEST(OptexWindows, MeasurementWindowLosesItsPortOrFindsItsSensorAgain) {
    CMyDlgBase::InitClass();
    BoxCapture boxes;
    COptexFA_CD33 cd33;
    EXPECT_EQ(cd33.MeasureDlg(778), 0);  // no such port
    EXPECT_EQ(Boxes(), std::vector<std::u16string>{u"接口失效 ."});

    for (bool comesBack : {true, false}) {
        auto line = std::make_unique<FakeLine>(kPort);
        ASSERT_TRUE(line->Ok());
        auto sensor = std::make_unique<FakeCD33>(*line, "0.75");
        std::future<int> done;
        const HWND wnd = StartMeasurement(cd33, done);
        ASSERT_NE(wnd, nullptr);
        CParameterInOutDlg& measureDlg = *cd33.m_pMeasureDlg;
        line->Unbind();
        std::unique_ptr<FakeLine> back;
        std::unique_ptr<FakeCD33> again;
        if (comesBack) {
            // The new cable is there before the old one goes, so the reopen finds it.
            back = std::make_unique<FakeLine>(kPort);
            ASSERT_TRUE(back->Ok());
            again = std::make_unique<FakeCD33>(*back, "1.5");
        } else {
            CComSerial::SetPortPath(kPort, nullptr);  // and nothing comes back
        }
        sensor->Stop();
        line->HangUp();
        if (comesBack) {
            EXPECT_TRUE(
                WaitFor([&] { return ShownDouble(measureDlg, 1) == 1.5 && ShownDouble(measureDlg, 3) == 1.5; }));
            EXPECT_TRUE(IsWindow(wnd));
            InjectClose(wnd);
        }
        ASSERT_EQ(done.wait_for(std::chrono::milliseconds(kBoundMs)), std::future_status::ready) << comesBack;
        EXPECT_EQ(done.get(), 1);
        EXPECT_TRUE(WaitFor([&] { return !IsWindow(wnd); }));
        EXPECT_EQ(Boxes(), comesBack ? std::vector<std::u16string>{} : std::vector<std::u16string>{u"接口失效 ."});
    }
}

// The CD5 measurement window: the result is the value minus the reference,
// and a reading that is no value leaves the last result shown.
TEST(OptexWindows, Cd5MeasurementKeepsTheLastResultOverAFailedReading) {
    CMyDlgBase::InitClass();
    BoxCapture boxes;
    FakeLine line(kPort);
    ASSERT_TRUE(line.Ok());
    const Bytes good = B({0x02, 0x25, 0x55, 0x55, 0x03, 0x00});  // 4.0 mm at range 4
    const Bytes bad = B({0x02, 0x25, 0x55, 0x55, 0x04, 0x00});   // byte 4 not ETX
    FakeCD5 sensor(line, good);
    COptexFA_CD5 cd5;
    cd5.m_dRange = 4.0;
    ASSERT_EQ(cd5.Command_Init(kPort), 1);
    cd5.m_dBase = 1.0;
    auto done = std::async(std::launch::async, [&] { return cd5.MeasureDlg(); });
    ASSERT_TRUE(WaitFor([&] { return cd5.m_pMeasureDlg != 0 && cd5.m_pMeasureDlg->BeParameterDlgValidate() == 1; }));
    CParameterInOutDlg& measureDlg = *cd5.m_pMeasureDlg;
    EXPECT_TRUE(WaitFor([&] { return ShownDouble(measureDlg, 1) == 4.0 && ShownDouble(measureDlg, 3) == 3.0; }));
    sensor.SetReply(bad);
    EXPECT_TRUE(WaitFor([&] { return std::isnan(ShownDouble(measureDlg, 1)) && ShownDouble(measureDlg, 2) == 1.0; }));
    EXPECT_EQ(ShownDouble(measureDlg, 3), 3.0);
    const HWND wnd = measureDlg.m_hWnd;
    InjectClose(wnd);
    ASSERT_EQ(done.wait_for(std::chrono::milliseconds(kBoundMs)), std::future_status::ready);
    EXPECT_EQ(done.get(), 1);
    sensor.Stop();
    EXPECT_EQ(Boxes(), std::vector<std::u16string>{});
}

// The CD5 list has no descriptions and ends with OK or Cancel.
TEST(OptexWindows, Cd5PortList) {
    CMyDlgBase::InitClass();
    NoMachinePorts only;
    FakeLine a(907), b(903);
    ASSERT_TRUE(a.Ok() && b.Ok());
    COptexFA_CD5 cd5;
    for (int ok : {1, 0}) {
        auto chosen = std::async(std::launch::async, [&] { return cd5.SelectComDlg(); });
        const HWND wnd =
            UiWaitForWindow([](const UiWindowState& s) { return s.visible && s.text.empty(); }, kBoundMs);
        ASSERT_NE(wnd, nullptr);
        ASSERT_TRUE(WaitFor([&] { return cd5.m_pListDlg != 0 && cd5.m_pListDlg->BeParameterDlgValidate() == 1; }));
        const HWND list = RowWindow(*cd5.m_pListDlg, 0);
        const std::vector<std::u16string> expected = {u"COM 903 : ", u"COM 907 : "};
        EXPECT_TRUE(WaitFor([&] { return ListItems(list) == expected; }));
        SendMessageW(list, LB_SETCURSEL, 1, 0);
        InjectActivate(wnd);
        InjectKey(ok ? VK_RETURN : VK_ESCAPE);
        ASSERT_EQ(chosen.wait_for(std::chrono::milliseconds(kBoundMs)), std::future_status::ready);
        EXPECT_EQ(chosen.get(), ok ? 907 : -1);
        EXPECT_TRUE(WaitFor([&] { return !IsWindow(wnd); }));
    }
    EXPECT_EQ(a.Drain(), Bytes());  // nothing is sent to a CD5 by the list
}
