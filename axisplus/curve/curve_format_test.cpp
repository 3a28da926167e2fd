// The curve file's records: layout, comments, reading rules, triggers, mark
// fit, junction points and the point matrix.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <Eigen/Geometry>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <random>
#include <thread>

#include "axisplus/curve/curve_format.h"
#include "axisplus/curve/curve_format_testhelper.h"

using namespace curve_format_test;
using F = CCurve_Format;

namespace {

// ZR_CURVE_TESTDATA has to be defined by the build as a string literal naming the test data
// folder.
const std::string kTemplateGolden = std::string(ZR_CURVE_TESTDATA) + "/curve_format_template.json";

// A file of one trigger whose members are given as JSON text.
std::string TrigFile(const std::string& members) {
    // The raw string leaves the object open and the tail closes it: members "trig_count": 2 gives
    // {"trig_list": [{"trig_count": 2}]}.
    return R"({"trig_list": [{)" + members + "}]}";
}

// Goes through a real file, in.json, which each call overwrites. The record starts fresh, so keys
// missing from json show their defaults. It is returned even when the load fails; a caller that
// needs to know passes pResult.
F ReadString(ScratchDir& dir, const std::string& json, int* pResult = nullptr) {
    const std::string p = dir.Path("in.json");
    WriteJson(p, json);
    F f;
    const int r = Load(f, p);
    if (pResult) *pResult = r;
    return f;
}

// What must be equal for two records to be the same file.
void ExpectSameRecord(const F& a, const F& b) {
    // The ASSERT lines guard the indexing below them. A failed one leaves only this helper, so the
    // calling test still runs on.
    ASSERT_EQ(a.curve_list.GetSize(), b.curve_list.GetSize());
    EXPECT_TRUE(a.msg == b.msg);
    EXPECT_EQ(a.nExport, b.nExport);
    EXPECT_EQ(a.thread_curve, b.thread_curve);
    EXPECT_EQ(a.thread_trig, b.thread_trig);
    for (int i = 0; i < a.curve_list.GetSize(); ++i) {
        const auto& ca = a.curve_list[i];
        const auto& cb = b.curve_list[i];
        ASSERT_EQ(ca.smooth_curve.GetSize(), cb.smooth_curve.GetSize());
        EXPECT_EQ(ca.nWaitItem, cb.nWaitItem);
        for (int j = 0; j < ca.smooth_curve.GetSize(); ++j) {
            EXPECT_TRUE(ca.smooth_curve[j].point == cb.smooth_curve[j].point);
            EXPECT_EQ(ca.smooth_curve[j].user_index, cb.smooth_curve[j].user_index);
            EXPECT_EQ(ca.smooth_curve[j].line_vel, cb.smooth_curve[j].line_vel);
        }
    }
    ASSERT_EQ(a.trig_list.GetSize(), b.trig_list.GetSize());
    for (int i = 0; i < a.trig_list.GetSize(); ++i) {
        EXPECT_EQ(a.trig_list[i].target_kind, b.trig_list[i].target_kind);
        EXPECT_EQ(a.trig_list[i].trig_count, b.trig_list[i].trig_count);
    }
    // Speed entries and mark sets are compared by number only; a difference inside them does not
    // show here.
    ASSERT_EQ(a.speed_list.GetSize(), b.speed_list.GetSize());
    ASSERT_EQ(a.mark_conv.GetSize(), b.mark_conv.GetSize());
}

size_t Count(const std::u16string& text, const std::u16string& what) {
    size_t n = 0;
    // Moves on by one character after a hit, so overlapping hits count too: "aa" is found twice in
    // "aaa".
    for (size_t p = text.find(what); p != std::u16string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

}  // namespace

TEST(CurveFormatFile, TemplateOfAFreshProcessEqualsTheGoldenFileAndLaterWritesCarryNoComments) {
    ScratchDir dir;
    // The comment flags outlive a single record and are used up by writing. Without this reset, a
    // test that wrote a file earlier in the same process would leave this one without its
    // comments.
    CurveFormat_CommentFlags().ResetAll();
    F f;
    ASSERT_EQ(f.GenProto(), 1);
    const std::string p = dir.Path("template.json");
    ASSERT_EQ(Save(f, p), 1);
    const std::string bytes = ReadBytes(p);
    // With ZR_UPDATE_GOLDEN set, the golden file is replaced by the current output first, so the
    // comparison below then compares the output with itself. The temporary stream closes at the
    // end of the statement, before the file is read back.
    if (std::getenv("ZR_UPDATE_GOLDEN") != nullptr) std::ofstream(kTemplateGolden, std::ios::binary) << bytes;
    EXPECT_EQ(bytes, ReadBytes(kTemplateGolden));

    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes.substr(0, 2), "\xff\xfe");
    const std::u16string text = ReadText(p);
    EXPECT_NE(text.find(u"\n\t\"//msg\":\"输出值,执行结果\""), std::u16string::npos);
    // Compares first occurrences, so the comment has to stand ahead of the value. A missing
    // comment gives npos, the largest size_t, and fails as well.
    EXPECT_LT(text.find(u"\"//start_time_offset\""), text.find(u"\"time_offset\""));
    EXPECT_NE(text.find(u"\"trig_pos_step\":null"), std::u16string::npos);
    // One comment per class: the first record of each class only.
    EXPECT_EQ(Count(text, u"\"//user_index\""), 1u);
    EXPECT_EQ(Count(text, u"\"//start_ref_point\""), 1u);
    EXPECT_EQ(Count(text, u"\"//smooth_curve\""), 1u);

    const std::string p2 = dir.Path("second.json");
    ASSERT_EQ(Save(f, p2), 1);
    // A quote followed by two slashes begins every comment key, so this one search covers all
    // classes. The first Save has already used up the flags.
    EXPECT_EQ(Count(ReadText(p2), u"\"//"), 0u);
    F back;
    ASSERT_EQ(Load(back, p2), 1);
    ExpectSameRecord(f, back);
}

TEST(CurveFormatFile, ReadsWithAndWithoutByteOrderMarkRefusesBrokenTextAndKeepsDefaultsOfAbsentKeys) {
    ScratchDir dir;
    const std::string json =
        R"({"msg": "m", "export": 1, "curve_list": [{"smooth_curve": [{"point": [1, 2], "user_index": 7}]}], "ex_var": [3.5]})";
    const std::string a = dir.Path("a.json"), b = dir.Path("b.json");
    WriteJson(a, json, true);
    WriteJson(b, json, false);
    F fa, fb;
    ASSERT_EQ(Load(fa, a), 1);
    ASSERT_EQ(Load(fb, b), 1);
    ExpectSameRecord(fa, fb);
    EXPECT_EQ(fa.nExport, 1);
    EXPECT_EQ(fa.thread_curve, -1);  // absent: default
    const auto& pt = fa.curve_list[0].smooth_curve[0];
    EXPECT_EQ(pt.user_index, 7);
    EXPECT_EQ(pt.speed_index, -1);
    EXPECT_EQ(fa.curve_list[0].nWaitItem, -1);
    // NaN is unequal even to itself, so EXPECT_EQ could not test this default.
    EXPECT_TRUE(std::isnan(fa.curve_list[0].fWaitVal));
    ASSERT_EQ(fa.ex_var.GetSize(), 1);
    EXPECT_EQ(fa.ex_var[0], 3.5);

    // Broken text: 0 and the record untouched.
    const std::string broken = dir.Path("broken.json");
    // The text ends after a complete "msg" member. A reader that filled the record while still
    // parsing would leave "x" in fa.msg, which the checks below would notice.
    WriteJson(broken, R"({"msg": "x", "export": )");
    EXPECT_EQ(Load(fa, broken), 0);
    EXPECT_TRUE(fa.msg == u"m");
    EXPECT_EQ(fa.nExport, 1);
    EXPECT_EQ(Load(fa, dir.Path("missing.json")), 0);

    // save_path: the record read is written there.
    const std::string copy = dir.Path("copy.json");
    EXPECT_EQ(LoadStructFromJsonFile(fb, WPath(a).c(), WPath(copy).c()), 1);
    F fc;
    ASSERT_EQ(Load(fc, copy), 1);
    ExpectSameRecord(fb, fc);
}

TEST(CurveFormatFile, TriggerKindFollowsItsTextAndAbsentOrNullStepsReadAsNaN) {
    ScratchDir dir;
    // A text that names no kind, such as "x", gives kUndefined but is written back just as it was
    // read. Only a missing target_prop is written as "undefined".
    struct Case {
        const char* members;
        int kind;
        const char16_t* writtenProp;
    } cases[] = {
        {R"("target_prop": "axis_stop", "target_index": 9)", F::kAxisStop, u"\"target_prop\":\"axis_stop\""},
        {R"("target_prop": "set_reg")", F::kSetReg, u"\"target_prop\":\"set_reg\""},
        {R"("target_prop": "x")", F::kUndefined, u"\"target_prop\":\"x\""},
        {R"("target_prop": "IO_OUT")", F::kUndefined, u"\"target_prop\":\"IO_OUT\""},
        {R"("trig_count": 2)", F::kUndefined, u"\"target_prop\":\"undefined\""},
        {R"("trig_pos_step": null)", F::kUndefined, u"\"trig_pos_step\":null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.members);
        int r = 0;
        F f = ReadString(dir, TrigFile(c.members), &r);
        ASSERT_EQ(r, 1);
        ASSERT_EQ(f.trig_list.GetSize(), 1);
        EXPECT_EQ(f.trig_list[0].target_kind, c.kind);
        // None of the cases gives trig_pos_step a number, so all of them must read as NaN and go
        // out as null again.
        EXPECT_TRUE(std::isnan(f.trig_list[0].trig_pos_step));
        const std::string out = dir.Path("out.json");
        ASSERT_EQ(Save(f, out), 1);
        const std::u16string text = ReadText(out);
        EXPECT_NE(text.find(c.writtenProp), std::u16string::npos);
        EXPECT_NE(text.find(u"\"trig_pos_step\":null"), std::u16string::npos);
    }
    F f = ReadString(dir, TrigFile(R"("target_prop": "axis_stop", "target_index": 9)"));
    EXPECT_EQ(f.trig_list[0].target_index, 9);
}

TEST(CurveFormatFile, MarkErrorsAreRecomputedOnWritingAndDroppedOnReading) {
    ScratchDir dir;
    const std::string out = dir.Path("out.json");
    // One pair: a translation, one error close to 0, one pair kept.
    F f = ReadString(dir, R"({"mark_conv": [{"mark_src": [[1, 2, 3]], "mark_dst": [[4, 6, 8]], "mark_err": [9, 9]}]})");
    ASSERT_EQ(f.mark_conv.GetSize(), 1);
    EXPECT_EQ(f.mark_conv[0].mark_err.GetSize(), 0);  // an output: dropped on reading
    // Save works on f itself and fills its mark_err, which is why f is checked after the write and
    // not only the file. The pair is met exactly by the shift (3, 4, 5), so the stale 9s must give
    // way to one value near 0.
    ASSERT_EQ(Save(f, out), 1);
    ASSERT_EQ(f.mark_conv[0].mark_err.GetSize(), 1);
    EXPECT_NEAR(f.mark_conv[0].mark_err[0], 0.0, 1e-6);
    EXPECT_EQ(f.mark_conv[0].mark_src.GetSize(), 1);
    EXPECT_EQ(f.mark_conv[0].mark_dst.GetSize(), 1);

    // Two pairs: written as three pairs with three errors.
    f = ReadString(dir, R"({"mark_conv": [{"mark_src": [[0, 0, 0], [1, 0, 0]], "mark_dst": [[5, 5, 0], [5, 6, 0]]}]})");
    // Both pairs lie 1 apart, so an exact rigid fit exists: a quarter turn about z, then the shift
    // (5, 5, 0), takes (1, 0, 0) to (5, 6, 0).
    ASSERT_EQ(Save(f, out), 1);
    F back;
    ASSERT_EQ(Load(back, out), 1);
    EXPECT_EQ(back.mark_conv[0].mark_src.GetSize(), 3);
    EXPECT_EQ(back.mark_conv[0].mark_dst.GetSize(), 3);
    // The errors are taken from f because back has dropped them on reading; the pairs are taken
    // from back to show that the third one reached the file.
    EXPECT_EQ(f.mark_conv[0].mark_err.GetSize(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(f.mark_conv[0].mark_err[i], 0.0, 1e-6);
    const std::u16string text = ReadText(out);
    EXPECT_NE(text.find(u"\"mark_err\":["), std::u16string::npos);

    // No pair: an empty list.
    f = ReadString(dir, R"({"mark_conv": [{"mark_src": [], "mark_dst": []}]})");
    ASSERT_EQ(Save(f, out), 1);
    EXPECT_EQ(f.mark_conv[0].mark_err.GetSize(), 0);
}

TEST(CurveFormatFile, MarkListsThatCannotBeFittedRefuseTheWriteAndLeaveNoFile) {
    ScratchDir dir;
    // In order: lists of different length, two source points that coincide, and two source points
    // 1 apart whose targets coincide.
    const char* files[] = {
        R"({"mark_conv": [{"mark_src": [[0, 0, 0], [1, 0, 0]], "mark_dst": [[0, 0, 0]]}]})",
        R"({"mark_conv": [{"mark_src": [[1, 1, 1], [1, 1, 1]], "mark_dst": [[0, 0, 0], [0, 0, 0]]}]})",
        R"({"mark_conv": [{"mark_src": [[1, 1, 1], [2, 1, 1]], "mark_dst": [[0, 0, 0], [0, 0, 0]]}]})",
    };
    for (const char* json : files) {
        SCOPED_TRACE(json);
        F f = ReadString(dir, json);
        const std::string out = dir.Path("refused.json");
        EXPECT_EQ(Save(f, out), 0);
        EXPECT_FALSE(Exists(out));
    }
}

TEST(CurveFormatFile, MarkErrorsEqualTheResidualsOfARigidFit) {
    // The fixed seed repeats the same values on each run with one standard library; the
    // distributions may give other values with another.
    std::mt19937 rng(5489);
    std::uniform_real_distribution<double> coord(-10.0, 10.0), angle(-1.5, 1.5), noise(-1e-3, 1e-3);
    // Starts at 3 because smaller sets are a case of their own: two pairs gain a third, while from
    // 3 on there is one error per pair given.
    for (int n = 3; n <= 20; ++n) {
        SCOPED_TRACE(n);
        const Eigen::Matrix3d R = (Eigen::AngleAxisd(angle(rng), Eigen::Vector3d::UnitZ()) *
                                   Eigen::AngleAxisd(angle(rng), Eigen::Vector3d::UnitY()) *
                                   Eigen::AngleAxisd(angle(rng), Eigen::Vector3d::UnitX()))
                                      .toRotationMatrix();
        const Eigen::Vector3d t(coord(rng), coord(rng), coord(rng));
        Eigen::Matrix3Xd src(3, n), dst(3, n);
        F::CMark_Conv m;
        for (int i = 0; i < n; ++i) {
            src.col(i) = Eigen::Vector3d(coord(rng), coord(rng), coord(rng));
            // The noise keeps the residuals away from 0. Without it both sides would be near 0 and
            // their agreement would say little.
            dst.col(i) = R * src.col(i) + t + Eigen::Vector3d(noise(rng), noise(rng), noise(rng));
            m.mark_src.Add(CMyPoint<3>(src(0, i), src(1, i), src(2, i)));
            m.mark_dst.Add(CMyPoint<3>(dst(0, i), dst(1, i), dst(2, i)));
        }
        ASSERT_EQ(m.Conv(), 1);
        // The last argument turns scaling off. With it on, the reference could stretch the points
        // and its residuals would no longer be those of a rigid fit.
        const Eigen::Matrix4d T = Eigen::umeyama(src, dst, false);
        ASSERT_EQ(m.mark_err.GetSize(), n);
        for (int i = 0; i < n; ++i) {
            const Eigen::Vector3d q = T.topLeftCorner<3, 3>() * src.col(i) + T.topRightCorner<3, 1>();
            EXPECT_NEAR(m.mark_err[i], (q - dst.col(i)).norm(), 1e-5) << "pair " << i;
        }
    }
}

TEST(CurveFormatRecord, JunctionPointsJoinEveryEntryToTheOneBefore) {
    F f;
    F::CCurve_SmoothCurve a, wait, b;
    auto pt = [](double x, double y, int user) {
        F::CCurve_Point p;
        p.point.Add(x);
        p.point.Add(y);
        p.user_index = user;
        return p;
    };
    a.smooth_curve.Add(pt(0, 0, 1));
    a.smooth_curve.Add(pt(1, 0, 2));
    // This entry has no points of its own, only a wait, yet it must hand the position on: it
    // receives (1, 0) from a, and b then receives it from here.
    wait.nWaitItem = F::kWaitTime;
    b.smooth_curve.Add(pt(2, 0, 3));
    f.curve_list.Add(a);
    f.curve_list.Add(wait);
    f.curve_list.Add(b);
    ASSERT_EQ(f.Connect_SmoothCurve(), 1);
    ASSERT_EQ(f.curve_list[0].smooth_curve.GetSize(), 2);
    ASSERT_EQ(f.curve_list[1].smooth_curve.GetSize(), 1);
    EXPECT_EQ(f.curve_list[1].smooth_curve[0].point[0], 1.0);
    // The inserted point takes over the position but not the user_index 2 of its source; 0 tells
    // it from the points given with 1, 2 and 3.
    EXPECT_EQ(f.curve_list[1].smooth_curve[0].user_index, 0);
    ASSERT_EQ(f.curve_list[2].smooth_curve.GetSize(), 2);
    EXPECT_EQ(f.curve_list[2].smooth_curve[0].point[0], 1.0);
    EXPECT_EQ(f.curve_list[2].smooth_curve[0].user_index, 0);
    EXPECT_EQ(f.curve_list[2].smooth_curve[1].user_index, 3);
    EXPECT_EQ(f.curve_list[0].smooth_curve[0].user_index, 1);  // entry 0 never changes

    // Joined again: nothing more is inserted.
    ASSERT_EQ(f.Connect_SmoothCurve(), 1);
    EXPECT_EQ(f.curve_list[2].smooth_curve.GetSize(), 2);
    // A point equal in point but not in vector is a new junction.
    f.curve_list[2].smooth_curve[0].vector.Add(1.0);
    ASSERT_EQ(f.Connect_SmoothCurve(), 1);
    EXPECT_EQ(f.curve_list[2].smooth_curve.GetSize(), 3);

    CMyMatx m;
    f.Curve2Matx(m);
    // One row per point over all entries: 2 + 1 + 3 = 6. Column 0 holds the entry's index and the
    // other three the coordinates.
    ASSERT_EQ(m.GetRowCount(), 6);
    ASSERT_EQ(m.GetColCount(), 4);
    const double entry[] = {0, 0, 1, 2, 2, 2};
    for (int r = 0; r < 6; ++r) EXPECT_EQ(m(r, 0), entry[r]);
    EXPECT_EQ(m(1, 1), 1.0);
    EXPECT_EQ(m(1, 3), 0.0);  // a point of two values: the third column 0

    // Two entries without a single point leave nothing to join from, so the call answers 0 and
    // gives its reason in why.
    F empty;
    empty.curve_list.SetArraySize(2);
    CMyStringW why;
    EXPECT_EQ(empty.Connect_SmoothCurve(&why), 0);
    EXPECT_FALSE(why.IsEmpty());
}

TEST(CurveFormatFile, TwoThreadsWritingTheTemplateAtOnceWriteTwoFilesThatReadBackEqual) {
    ScratchDir dir;
    // Whether the two writes really overlap depends on timing, hence the repeated rounds.
    for (int round = 0; round < 20; ++round) {
        // Reset each round, so that both threads again compete for the comments. Which file gets
        // which comment is open, so the files are compared as records and not byte by byte.
        CurveFormat_CommentFlags().ResetAll();
        int results[2] = {0, 0};
        std::thread threads[2];
        // k is captured by value because the loop changes it while the thread may still be
        // starting. Each thread has its own record, file and results slot.
        for (int k = 0; k < 2; ++k)
            threads[k] = std::thread([&, k] {
                F f;
                f.GenProto();
                results[k] = Save(f, dir.Path("t" + std::to_string(k) + ".json"));
            });
        // Both joins must come before results and the files are read: they end the writes and make
        // them visible to this thread.
        for (auto& t : threads) t.join();
        ASSERT_EQ(results[0], 1);
        ASSERT_EQ(results[1], 1);
        F a, b, proto;
        proto.GenProto();
        ASSERT_EQ(Load(a, dir.Path("t0.json")), 1);
        ASSERT_EQ(Load(b, dir.Path("t1.json")), 1);
        ExpectSameRecord(a, proto);
        ExpectSameRecord(b, proto);
    }
}
