// Shared pieces of the optic-centre calibration tests of the convertor-form
// chain and its user layer: exact poses of chain C, the scripted search and
// a fixture with an empty store and empty caches.
#pragma once

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "axisplus/coordconv/coordconv2_calib.h"
#include "axisplus/coordconv/coordconv2_testhelper.h"
#include "axisplus/coordconv/coordconv_opticcal.h"
#include "basekit/containers/mystringw.h"
#include "basekit/serialize/autosavevar.h"

namespace coordconv2_test {

using Poses = CMyArray<CMyArray<double>>;
using Result = Conv2::tCalTargetPoint_Export;

inline const P3 kMark(10, 20, 30);

// Poses of chain C (axis units) whose tool vector (0, 1, 0) looks through
// the mark from depth s_j along direction u_j.
struct ExactPoses {
    Poses poses;
    std::vector<double> depths;
};
inline ExactPoses MakeExactPoses(int count, std::mt19937& rng) {
    std::uniform_real_distribution<double> unit(-1, 1), depth(-20, 20);
    CMyArray<CMyArray<Entry>> targets;
    ExactPoses out;
    for (int j = 0; j < count; ++j) {
        V3 u;
        do u = V3(unit(rng), unit(rng), unit(rng));
        while (u.GetSquaredLength() < 0.1);
        u.Norm();
        const double s = depth(rng);
        CMyArray<Entry> pose;
        pose.Add(PointEntry(P3(kMark + u * -s)));
        pose.Add(VectorEntry(u));
        targets.Add(pose);
        out.depths.push_back(s);
    }
    DEZUvavevUzavurodu controller;
    Poses radians;
    EXPECT_EQ(ChainC().Inv0(controller, targets, CMyArray<double>(), radians), nullptr);
    for (int j = 0; j < radians.GetSize(); ++j) {
        CMyArray<double> p = radians[j];
        p[0] /= 2 * kPi;  // the two rotation axes count in turns
        p[1] /= 2 * kPi;
        out.poses.Add(p);
    }
    return out;
}

// The scripted search: turns the direction by g_turnDegrees about a
// perpendicular axis and counts its calls.
inline std::atomic<int> g_searchCalls{0};
inline double g_turnDegrees = 0;
inline void ScriptedSearch(DEZUvavevUzavurodu&, int, double* v, double*, double*, int, double, WCHAR*, WCHAR*, int& loops,
                    double&) {
    ++g_searchCalls;
    loops = 1;
    const V3 in(v[0], v[1], v[2]);
    const V3 axis = in.CrossProduct(Chain::GetUnParallelVector(in)).GetNormVector();
    const V3 out = Chain::RotatePointAroundAxis(g_turnDegrees * kPi / 180.0, axis, in);
    for (int k = 0; k < 3; ++k) v[k] = out[k];
}

inline std::vector<std::string> TakeBoxes() {
    std::vector<std::string> texts;
    for (const MessageBoxRecord& b : TakeCapturedMessageBoxes()) texts.push_back(Utf16ToUtf8(b.text));
    return texts;
}

// An empty store in a folder of its own, empty caches, box capture and the
// scripted search.
class Conv2OpticCal : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/zr_conv2cal_XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_dir = dir;
        CAutoSaveVar2File::ResetForTest();
        CAutoSaveVar2File::SetFilePath(Utf8ToUtf16(m_dir + "/store.dat").c_str());
        coordconv2_optic::ResetCacheForTest();
        coordconv_optic::ResetCacheForTest();
        coordconv_optic::SearchEntry() = &ScriptedSearch;
        g_searchCalls = 0;
        g_turnDegrees = 0;
        SetMessageBoxCapture(true);
        TakeCapturedMessageBoxes();
    }
    void TearDown() override {
        SetMessageBoxCapture(false);
        coordconv_optic::SearchEntry() = &coordconv_optic::RealSearch;
        coordconv2_optic::ResetCacheForTest();
        coordconv_optic::ResetCacheForTest();
        CAutoSaveVar2File::ResetForTest();
        CAutoSaveVar2File::SetFilePath(u"");
        std::string cmd = "rm -rf '" + m_dir + "'";
        EXPECT_EQ(system(cmd.c_str()), 0);
    }
    // A new "process": cache and store forget what they hold; the file stays.
    static void Restart() {
        const CMyStringW path = CAutoSaveVar2File::GetFilePath();
        CAutoSaveVar2File::ResetForTest();
        CAutoSaveVar2File::SetFilePath(path.GetBuffer());
        coordconv2_optic::ResetCacheForTest();
    }
    std::string m_dir;
};

}  // namespace coordconv2_test
