// Recording of the curve programs of the planner 2: the scripted controller
// takes every instruction, the extension services are recorded into the same
// thread streams, and listings are compared with checked-in golden files.
#pragma once

#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "axisplus/curve/curvegeneration.h"
#include "axisplus/curve/curveedit2_program.h"
#include "axisplus/curve/curveedit2_speed_testhelper.h"
#include "axisplus/program/axislinkport.h"
#include "axisplus/testing/programtest_support.h"
#include "axisplus/testing/scriptedcontroller.h"

namespace curveedit2_test {

// The shortest text that reads back as the same double.
inline std::string Num(double v) {
    char buf[40];
    for (int p = 1; p <= 17; ++p) {
        std::snprintf(buf, sizeof buf, "%.*g", p, v);
        if (std::strtod(buf, nullptr) == v) break;
    }
    return buf;
}

// The scripted controller, also recording the start move.
class CurveController : public CScriptedController {
public:
    void TILL_INTERPOLATION_S(int t, double* pos, int* axes, int n, int nPoint, double* vel, double* acc, double* jerk,
                              int* flags, double v, double a, double j, int id) override {
        std::string l = "TILL_INTERPOLATION_S(" + std::to_string(t) + ",";
        auto list = [&](auto* p, int k) {
            std::string s = "{";
            for (int i = 0; i < k; ++i) {
                if (i) s += ",";
                if constexpr (std::is_same_v<std::decay_t<decltype(*p)>, double>)
                    s += Num(p[i]);
                else
                    s += std::to_string(p[i]);
            }
            return s + "},";
        };
        l += list(pos, n * nPoint) + list(axes, n) + std::to_string(n) + "," + std::to_string(nPoint) + "," +
             list(vel, n) + list(acc, n) + list(jerk, n) + list(flags, n) + Num(v) + "," + Num(a) + "," + Num(j) +
             "," + std::to_string(id) + ")";
        Append(t, l);
    }
};

// Extension services recorded as lines of the thread they act on.
class RecordingServices : public CCurve2ProgramServices {
public:
    explicit RecordingServices(CScriptedController& ctl) : m_ctl(ctl) {}
    int backJmpResult = 1;
    int refuseBackJmpOf = -1;  // a thread whose window is refused whatever backJmpResult says
    std::map<int, double> syncTime;  // per output, ms

    int SetBackJmpInsSize_Ex(int iThread, int nSize) override {
        m_ctl.Append(iThread, "SetBackJmpInsSize_Ex(" + std::to_string(iThread) + "," + std::to_string(nSize) + ")");
        return iThread == refuseBackJmpOf ? 0 : backJmpResult;
    }
    int Set_Thread_Ins_Max(int iThread, int nMax) override {
        m_ctl.Append(iThread, "Set_Thread_Ins_Max(" + std::to_string(iThread) + "," + std::to_string(nMax) + ")");
        return 1;
    }
    double DigitOut_PreciousTrig_Get_Sync_Time(int nOutIoID) override {
        auto it = syncTime.find(nOutIoID);
        return it == syncTime.end() ? 0.0 : it->second;
    }
    void DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO(int t, int id, double delay, int val) override {
        m_ctl.Append(t, "DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO(" + std::to_string(t) + "," + std::to_string(id) + "," +
                            Num(delay) + "," + std::to_string(val) + ")");
    }
    void DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO_PULSE(int t, int id, double delay, int val, double width) override {
        if (width == 0.0) return;
        m_ctl.Append(t, "DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO_PULSE(" + std::to_string(t) + "," + std::to_string(id) +
                            "," + Num(delay) + "," + std::to_string(val) + "," + Num(width) + ")");
    }
    void SGO_INCREASE(int t, int axis, double d) override {
        m_ctl.Append(t, "SGO_INCREASE(" + std::to_string(t) + "," + std::to_string(axis) + "," + Num(d) + ")");
    }

private:
    CScriptedController& m_ctl;
};

// Labels renumbered in the order they first appear (they come from a
// process-wide counter).
inline std::vector<std::string> NormaliseLabels(const std::vector<std::string>& lines) {
    static const std::regex sym(R"(^((GEN_SYM|JMP_TO_SYM|CONDITION_JMP_TO_SYM|CONDITION_NEG_JMP_TO_SYM)\(.*,)(\d+)\)$)");
    std::map<std::string, int> seen;
    std::vector<std::string> out;
    for (const std::string& l : lines) {
        std::smatch m;
        if (std::regex_match(l, m, sym)) {
            auto it = seen.emplace(m[3].str(), static_cast<int>(seen.size()) + 1).first;
            out.push_back(m[1].str() + "L" + std::to_string(it->second) + ")");
        } else {
            out.push_back(l);
        }
    }
    return out;
}

// Planner records, the in-process machine for outline queries, the scripted
// controller recording what is appended and the recording services.

// Compares text with testdata/<folder>/<name>.txt; ZR_UPDATE_GOLDEN=1
// rewrites the file instead.
inline void ExpectGoldenFile(const std::string& folder, const std::string& name, const std::string& text) {
    const std::string path = std::string(ZR_CURVE_TESTDATA) + "/../../../testdata/" + folder + "/" + name + ".txt";
    if (std::getenv("ZR_UPDATE_GOLDEN")) {
        std::ofstream(path, std::ios::binary) << text;
        return;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in.good()) << path;
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(text, ss.str()) << name;
}

class ProgramFixture : public SpeedFixture {
protected:
    static constexpr int kMain = 4;
    static constexpr int kTrig = 5;
    static constexpr int kSlot = 7;
    static constexpr int kFirstGeneration = 100;

    void SetUp() override {
        SpeedFixture::SetUp();
        zrplus::ForgetControllerForTest();
        m_scope.emplace(ctl);
        m_services.emplace(services);
        g_nCurveProgramGeneration.store(kFirstGeneration);
    }
    void TearDown() override {
        m_services.reset();
        m_scope.reset();
        for (int t = 0; t < 32; ++t) EXPECT_EQ(ZR_Controller_Stack::OwnedCountForTest(t), 0) << "thread " << t;
        zrplus::ForgetControllerForTest();
        SpeedFixture::TearDown();
    }
    // An empty planner on the fixture's threads and slot.
    static CCurveEdit_2 Planner() {
        CCurveEdit_2 p;
        p.m_iThreadID = kMain;
        p.m_iTrigThreadID = kTrig;
        p.m_iOutLineSlot = kSlot;
        return p;
    }
    // Both threads' streams, labels renumbered, then forgotten.
    std::string Listing() {
        std::ostringstream os;
        for (int t : {kMain, kTrig}) {
            os << "== thread " << (t == kMain ? "main" : "trigger") << " " << t << "\n";
            for (const std::string& l : NormaliseLabels(ctl.TakeLines(t))) os << l << "\n";
        }
        return os.str();
    }
    // Compares with testdata/curve2/<name>.txt; ZR_UPDATE_GOLDEN=1 rewrites it.
    static void ExpectGolden(const std::string& name, const std::string& text) { ExpectGoldenFile("curve2", name, text); }

    CurveController ctl;
    RecordingServices services{ctl};

private:
    std::optional<CAxisLinkPortScope> m_scope;
    std::optional<CCurve2ProgramServicesScope> m_services;
};

}  // namespace curveedit2_test
