// Cross-line targets through the exports on a configured stored chain: the
// generated poses look through a known point, the crossing point of their
// tool lines is that point, the correction moves the chain's target onto
// it; counts, pointers and pose values are checked before the editor runs.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

#include "axisplus/api/exports_inv_testhelper.h"
#include "axisplus/coordconv/coordconv_opticcal.h"
#include "axisplus/curve/curve_crossline.h"
#include "basekit/serialize/autosavevar.h"
#include "planning/persist/hashdata.h"
#include "testsupport/boxcapture.h"
#include "testsupport/fullfs.h"

using namespace inv_test;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr __int64 kChainC = 1020201;
constexpr int kPoses = 20;
constexpr double kLen = 20;
const double kTarget[3] = {3, 4, 5};

// The pose generation draws from the generator seeded 5489.
uint64_t SeedTick() { return 5489; }
struct SeededGeneration {
    SeededGeneration() { CurveEdit_SetCrosslineTick(&SeedTick); }
    ~SeededGeneration() { CurveEdit_SetCrosslineTick(nullptr); }
};

// Chain C (rotations about z and x, translations x, y, z; a tool point and
// a tool direction) configured on editor k with ratios and offsets, so the
// poses are user positions unlike the chain's units. Rotations in turns.
class CrosslineExports : public ::testing::Test {
protected:
    StoredChain stored{kChainC, coordconv_fixture::ChainC()};
    SeededGeneration seeded;
    const int k = 720;
    CSmartPointer<CCurveTable_Object, 0> e = Fresh(k);
    std::vector<double> lo, hi;

    void SetUp() override {
        int virt[5] = {0, 1, 2, 3, 4}, phys[5] = {10, 11, 12, 13, 14};
        double ratio[5] = {1, 2, 1, 0.5, 1}, offset[5] = {0.01, -0.02, 5, -3, 2};
        ASSERT_EQ(X::Curve_Set_Inv_Param(k, kChainC, 5, virt, 5, phys, ratio, offset, nullptr, nullptr), 1);
        // Unit bounds +-0.2 turns and +-100, in user positions.
        const double unitLo[5] = {-0.2, -0.2, -100, -100, -100};
        for (int i = 0; i < 5; ++i) {
            const double a = unitLo[i] * ratio[i] + offset[i], b = -unitLo[i] * ratio[i] + offset[i];
            lo.push_back(std::min(a, b));
            hi.push_back(std::max(a, b));
        }
    }
    std::vector<double> Generate(int count) {
        std::vector<double> out(static_cast<size_t>(count) * 5, kNaN);
        EXPECT_EQ(X::Curve_GenPos_Modify_Inv_Target_Crossline(k, kTarget, kLen, lo.data(), hi.data(), count,
                                                               out.data()),
                  1);
        return out;
    }
    // Tool point and direction of the working chain at pose i of poses.
    void Tool(const std::vector<double>& poses, int i, CMyPoint<3>& point, CMyVector<3>& dir) {
        CMyArray<double> p;
        for (int j = 0; j < 5; ++j) p.Add(poses[i * 5 + j]);
        CMyArray<CMyVector<3>> vectors;
        ASSERT_EQ(e->Axis2Coord(p, vectors, point, 0), 1);
        ASSERT_EQ(vectors.GetSize(), 1);
        dir = vectors[0];
    }
};

double Distance(const CMyPoint<3>& p, const double* q) {
    double s = 0;
    for (int c = 0; c < 3; ++c) s += (p.m_Val[c] - q[c]) * (p.m_Val[c] - q[c]);
    return std::sqrt(s);
}

std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

TEST_F(CrosslineExports, GeneratedPosesLookThroughThePointFromWithinTheBounds) {
    const std::vector<double> poses = Generate(kPoses);
    for (int i = 0; i < kPoses; ++i) {
        SCOPED_TRACE(i);
        for (int j = 0; j < 5; ++j) {
            EXPECT_GE(poses[i * 5 + j], lo[j]);
            EXPECT_LE(poses[i * 5 + j], hi[j]);
        }
        CMyPoint<3> p;
        CMyVector<3> d;
        Tool(poses, i, p, d);
        // Tool point at half the line length from the target, on the tool line.
        EXPECT_NEAR(Distance(p, kTarget), kLen / 2, 1e-6);
        const double r[3] = {kTarget[0] - p.m_Val[0], kTarget[1] - p.m_Val[1], kTarget[2] - p.m_Val[2]};
        const double* u = d.m_Val;
        const double cross[3] = {r[1] * u[2] - r[2] * u[1], r[2] * u[0] - r[0] * u[2], r[0] * u[1] - r[1] * u[0]};
        EXPECT_LT(std::sqrt(cross[0] * cross[0] + cross[1] * cross[1] + cross[2] * cross[2]), 1e-6);
    }
    // Seeded: the same rows again; only nPoseCount rows are written.
    EXPECT_EQ(Generate(kPoses), poses);
    std::vector<double> three(16, -9);
    ASSERT_EQ(X::Curve_GenPos_Modify_Inv_Target_Crossline(k, kTarget, kLen, lo.data(), hi.data(), 3, three.data()), 1);
    EXPECT_EQ(std::vector<double>(three.begin(), three.begin() + 15), std::vector<double>(poses.begin(), poses.begin() + 15));
    EXPECT_EQ(three[15], -9);

    // A point no pose within the bounds reaches: 0 and nothing written.
    const double far[3] = {1000, 0, 0};
    std::vector<double> none(10, -9);
    EXPECT_EQ(X::Curve_GenPos_Modify_Inv_Target_Crossline(k, far, kLen, lo.data(), hi.data(), 2, none.data()), 0);
    EXPECT_EQ(none, std::vector<double>(10, -9));
}

TEST_F(CrosslineExports, TheLinesCrossAtThePointAndTheCorrectionMovesTheTargetThere) {
    std::vector<double> poses = Generate(kPoses);
    double cross[3] = {-1, -1, -1};
    std::vector<double> dist(kPoses + 1, -1);
    const double error = X::Curve_Cal_Inv_Target_Crossline2(k, 5, kPoses, poses.data(), cross, dist.data());
    // The intersection of the convertor is good to about 1e-5 here.
    EXPECT_LT(error, 1e-4);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(cross[c], kTarget[c], 1e-4);
    for (int i = 0; i < kPoses; ++i) EXPECT_GE(dist[i], 0) << i;
    EXPECT_EQ(dist[kPoses], -1);
    // Null outputs: the same computation.
    EXPECT_EQ(X::Curve_Cal_Inv_Target_Crossline2(k, 5, kPoses, poses.data(), nullptr, nullptr), error);

    // Signed viewing distance of every pose: where its tool point lies along
    // its line from the point (+-L/2, the side drawn at random).
    std::vector<double> view;
    double mean = 0;
    for (int i = 0; i < kPoses; ++i) {
        CMyPoint<3> p;
        CMyVector<3> d;
        Tool(poses, i, p, d);
        double s = 0;
        for (int c = 0; c < 3; ++c) s += (p.m_Val[c] - kTarget[c]) * d.m_Val[c];
        view.push_back(s);
        mean += s / kPoses;
    }

    // The correction finds the point (the chain's world now has it at the
    // origin) and moves the tool point onto each line at the mean viewing
    // distance; the base chain stays.
    const C_CoordConv_Extend base = e->m_gcInv_Conv[0].cConv_Org;
    const double fit = X::Curve_Modify_Inv_Target_Crossline(k, kChainC, 5, kPoses, poses.data());
    EXPECT_LT(fit, 1e-6);
    EXPECT_TRUE(e->m_gcInv_Conv[0].cConv_Org == base);
    EXPECT_EQ(e->m_gcInv_Conv[0].gcModify_Target.GetSize(), kPoses);
    double after[3] = {-1, -1, -1};
    X::Curve_Cal_Inv_Target_Crossline2(k, 5, kPoses, poses.data(), after, nullptr);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(after[c], 0, 1e-3);
    for (int i = 0; i < kPoses; ++i) {
        CMyPoint<3> p;
        CMyVector<3> d;
        Tool(poses, i, p, d);
        EXPECT_NEAR(Distance(p, after), std::fabs(view[i] - mean), 1e-3) << i;
    }

    // The withdrawn form shows its box and answers 0 with the point at 0.
    zrtest::BoxCapture boxes;
    double point[3] = {7, 7, 7}, values[2] = {7, 7};
    EXPECT_EQ(X::Curve_Cal_Inv_Target_Crossline(k, 0, 5, kPoses, poses.data(), point, values), 0.0);
    EXPECT_EQ(boxes.Texts(), std::vector<std::u16string>{u"方法未生效 , 1277"});
    EXPECT_EQ(std::vector<double>(point, point + 3), std::vector<double>({0, 0, 0}));
    EXPECT_EQ(std::vector<double>(values, values + 2), std::vector<double>({7, 7}));
    EXPECT_EQ(X::Curve_Cal_Inv_Target_Crossline(k, 0, 5, kPoses, poses.data(), nullptr, nullptr), 0.0);
}

TEST_F(CrosslineExports, CountsPointersAndPoseValuesAreCheckedFirst) {
    zrtest::BoxCapture boxes;
    // Counts not above 0: 0 at once, no pointer read and no editor taken
    // (index -1 would be refused).
    const int counts[][2] = {{0, 4}, {-1, 4}, {5, 0}, {5, -3}};  // axes, poses
    for (const auto& c : counts) {
        SCOPED_TRACE(c[0] * 100 + c[1]);
        CVCDumpMessage::m_cErrorMsg.Empty();
        EXPECT_EQ(X::Curve_Cal_Inv_Target_Crossline(-1, 0, c[0], c[1], nullptr, nullptr, nullptr), 0.0);
        EXPECT_EQ(X::Curve_Cal_Inv_Target_Crossline2(-1, c[0], c[1], nullptr, nullptr, nullptr), 0.0);
        EXPECT_EQ(X::Curve_Modify_Inv_Target_Crossline(-1, 0, c[0], c[1], nullptr), 0.0);
        if (c[1] <= 0) {
            EXPECT_EQ(X::Curve_GenPos_Modify_Inv_Target_Crossline(-1, nullptr, kLen, nullptr, nullptr, c[1], nullptr), 0);
        }
        EXPECT_TRUE(CVCDumpMessage::m_cErrorMsg.str().empty());
    }

    std::vector<double> poses = Generate(4);
    double point[3] = {7, 7, 7}, values[4] = {7, 7, 7, 7};
    const C_CoordConv_Extend working = e->m_gcInv_Conv[0].cConv;
    for (double bad : std::vector<double>{kNaN, 1e21, -1e21, 1e-310, INFINITY}) {
        SCOPED_TRACE(bad);
        std::vector<double> p = poses;
        p[2 * 5 + 3] = bad;
        const std::u16string where = u"pfAxisPos[2][3]";
        EXPECT_NE(ReportOf([&] { X::Curve_Cal_Inv_Target_Crossline(k, 0, 5, 4, p.data(), point, values); }).find(where),
                  std::u16string::npos);
        EXPECT_NE(ReportOf([&] { X::Curve_Cal_Inv_Target_Crossline2(k, 5, 4, p.data(), point, values); }).find(where),
                  std::u16string::npos);
        ForkedReportOf<double>([&] { return X::Curve_Modify_Inv_Target_Crossline(k, 0, 5, 4, p.data()); }, 0.0);
        EXPECT_NE(CVCDumpMessage::m_cErrorMsg.str().find(where), std::u16string::npos);
        EXPECT_EQ(std::vector<double>(point, point + 3), std::vector<double>(3, 7));
        EXPECT_EQ(std::vector<double>(values, values + 4), std::vector<double>(4, 7));
        EXPECT_TRUE(e->m_gcInv_Conv[0].cConv == working);
        EXPECT_EQ(e->m_gcInv_Conv[0].gcModify_Target.GetSize(), 0);
        boxes.Texts();
    }
    // 0.0 is a usable value.
    poses[3] = 0.0;
    CVCDumpMessage::m_cErrorMsg.Empty();
    X::Curve_Cal_Inv_Target_Crossline2(k, 5, 4, poses.data(), point, values);
    EXPECT_TRUE(CVCDumpMessage::m_cErrorMsg.str().empty());
    EXPECT_NE(values[0], 7);

    // Missing pointers with positive counts.
    EXPECT_NE(ReportOf([&] { X::Curve_Cal_Inv_Target_Crossline2(k, 5, 4, nullptr, point, values); }).find(u"pfAxisPos"),
              std::u16string::npos);
    std::vector<double> out(10, -9);
    struct Gen {
        const char* param;
        const double *t, *l, *h;
        double* o;
    };
    const Gen gens[] = {
        {"pfTargetPoint", nullptr, lo.data(), hi.data(), out.data()},
        {"pfMinPos", kTarget, nullptr, hi.data(), out.data()},
        {"pfMaxPos", kTarget, lo.data(), nullptr, out.data()},
        {"pfOutAxisPos", kTarget, lo.data(), hi.data(), nullptr},
    };
    for (const Gen& g : gens) {
        SCOPED_TRACE(g.param);
        ForkedReportOf<int>([&] { return X::Curve_GenPos_Modify_Inv_Target_Crossline(k, g.t, kLen, g.l, g.h, 2, g.o); },
                            0);
        EXPECT_NE(CVCDumpMessage::m_cErrorMsg.str().find(std::u16string(g.param, g.param + strlen(g.param))),
                  std::u16string::npos);
    }
    EXPECT_EQ(out, std::vector<double>(10, -9));

    // A target point or line length that is no number is refused before any
    // pose is tried (each of the generation's thousand tries would convert
    // a tool point that is no number).
    const double nanTarget[3] = {kTarget[0], kNaN, kTarget[2]};
    const struct {
        const char* param;
        const double* t;
        double len;
    } bad[] = {{"pfTargetPoint", nanTarget, kLen}, {"fLineLength", kTarget, kNaN}, {"fLineLength", kTarget, INFINITY}};
    for (const auto& v : bad) {
        SCOPED_TRACE(v.param);
        ForkedReportOf<int>(
            [&] { return X::Curve_GenPos_Modify_Inv_Target_Crossline(k, v.t, v.len, lo.data(), hi.data(), 2, out.data()); },
            0);
        EXPECT_NE(CVCDumpMessage::m_cErrorMsg.str().find(std::u16string(v.param, v.param + strlen(v.param))),
                  std::u16string::npos);
    }
    EXPECT_EQ(out, std::vector<double>(10, -9));

    // Generation without a configuration: the report of the kind-list step.
    X::Curve_Reset_Inv_Param(k);
    boxes.Texts();
    ForkedReportOf<int>(
        [&] { return X::Curve_GenPos_Modify_Inv_Target_Crossline(k, kTarget, kLen, lo.data(), hi.data(), 2, out.data()); },
        0);
    EXPECT_NE(CVCDumpMessage::m_cErrorMsg.str().find(u"no inverse-kinematics configuration"), std::u16string::npos);
    EXPECT_EQ(out, std::vector<double>(10, -9));
}

// A correction whose search cannot save its progress because the program's
// folder is full: the export answers 0.0 with the store's report instead of
// ending the program, the working chain stays as the correction before left
// it, and the search's save file of that correction reads back unchanged.
TEST_F(CrosslineExports, ACorrectionOnAFullProgramFolderAnswers0AndKeepsTheChainAndTheSaveFile) {
    std::vector<double> poses = Generate(kPoses);
    // The first rows of the same seeded poses: another correction, not the cached one.
    std::vector<double> fewer = Generate(kPoses - 4);
    const std::string folder = std::filesystem::canonical("/proc/self/exe").parent_path();
    const std::string saveFile = folder + "/CalibrationInvSerialTranslation_OpticUserData.dat";
    std::string saved;
    C_CoordConv_Extend working;
    const int rc = zrtest::RunOnFullFileSystem(
        folder,
        [&] {
            // The program file lies below the mount, so the program's folder
            // reads as unknown and the store's file goes to the working
            // folder: that must be the full folder too, whatever folder the
            // test was started from.
            if (::chdir(folder.c_str()) != 0) return;
            // No correction of an earlier run may answer from the cache: the
            // store is read again, from the empty folder.
            CAutoSaveVar2File::ResetForTest();
            coordconv_optic::ResetCacheForTest();
            X::Curve_Modify_Inv_Target_Crossline(k, kChainC, 5, kPoses, poses.data());
            saved = FileBytes(saveFile);
            working = e->m_gcInv_Conv[0].cConv;
        },
        [&] {
            if (saved.empty()) return 2;
            CVCDumpMessage::m_cErrorMsg.Empty();
            const double r = X::Curve_Modify_Inv_Target_Crossline(k, kChainC, 5, kPoses - 4, fewer.data());
            if (r != 0.0) return 3;
            if (CVCDumpMessage::m_cErrorMsg.str().find(u"SaveToFile") == std::u16string::npos) return 4;
            if (!(e->m_gcInv_Conv[0].cConv == working)) return 5;
            // Reading the store again takes back the file of the save before.
            CHashData store;
            if (store.LoadFromFile(u"CalibrationInvSerialTranslation_OpticUserData.dat") != 1) return 6;
            store.Delete();
            return FileBytes(saveFile) == saved ? 0 : 7;
        },
        "64k");
    if (rc == zrtest::kNoPrivateMount) GTEST_SKIP() << "no private mount namespace with a tmpfs here";
    // 2 no save file before, 3 not 0.0, 4 no report of the failed save,
    // 5 chain changed, 6 save file unreadable, 7 save file changed; above 128
    // the program ended by a signal.
    EXPECT_EQ(rc, 0);
}
