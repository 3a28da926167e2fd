// The user axis layer: axis and coordinate mappings, single-pose
// conversions through them, the target offset and the stored forms.
#include <unistd.h>

#include <cmath>
#include <random>
#include <string>

#include "axisplus/coordconv/coordconv2user_testhelper.h"
#include "basekit/persist/csvfile.h"
#include "basekit/persist/sheet.h"
#include "basekit/system/myfileedit.h"
#include "basekit/serialize/serialize_json.h"
#include "testsupport/damagedcopies.h"

using namespace coordconv2_test;

namespace {

void ExpectNear(const CMyArray<double>& a, const std::vector<double>& b, double tol, const std::string& what) {
    ASSERT_EQ(a.GetSize(), static_cast<int>(b.size())) << what;
    for (int i = 0; i < a.GetSize(); ++i) EXPECT_NEAR(a[i], b[i], tol) << what << " [" << i << "]";
}

std::vector<double> Std(const CMyArray<double>& a) { return std::vector<double>(a.GetData(), a.GetData() + a.GetSize()); }

// A rigid unit-to-user matrix (row-vector convention): rotation from a
// random unit quaternion, then a translation.
CMatrix RigidFrame(std::mt19937& rng) {
    std::normal_distribution<double> g(0, 1);
    std::uniform_real_distribution<double> t(-50, 50);
    double q[4];
    double len = 0;
    for (double& x : q) {
        x = g(rng);
        len += x * x;
    }
    len = std::sqrt(len);
    for (double& x : q) x /= len;
    const double w = q[0], x = q[1], y = q[2], z = q[3];
    const double r[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
                            {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
                            {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}};
    CMatrix m = CMatrix::eye(4);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m(i, j) = r[j][i];  // row i is the image of axis i
    for (int k = 0; k < 3; ++k) m(3, k) = t(rng);
    return m;
}

}  // namespace

TEST(CoordConv2User, AfterAddUserAndUnitSidesAgree) {
    User u = LayerOf(ChainA());
    ASSERT_EQ(u.Get_Axis_Count(), 3);
    for (const int flag : {0, 1}) {
        CMyArray<double> p = A({1.5, -2, 7});
        u.User2Unit_Axis(p, flag);
        ExpectNear(p, {1.5, -2, 7}, 0, "to unit");
        CMyArray<double> back;
        u.Unit2User_Axis(p, back, flag);
        ExpectNear(back, {1.5, -2, 7}, 0, "to user");
    }
    Target t = MakeTarget({V3(0, 0, 1)}, {P3(1, 2, 3)});
    u.User2Unit_Coord(t);
    ExpectSameTarget(t, MakeTarget({V3(0, 0, 1)}, {P3(1, 2, 3)}), 0);
    u.Unit2User_Coord(t);
    ExpectSameTarget(t, MakeTarget({V3(0, 0, 1)}, {P3(1, 2, 3)}), 0);
    // The tool target is the chain's tool at zero axes.
    ExpectSameTarget(u.m_cTarget_User, MakeTarget({}, {P3(0, 0, 0)}), 0);
}

TEST(CoordConv2User, AxisPropertiesAreTheChainsOwn) {
    User u = LayerOf(ChainB());
    u.Set_AxisReOrder(I({4, 3, 2, 1, 0}));
    u.Set_TargetPointOffset(V3(0, 0, 1), 0);
    u.Set_CoordOffset(V3(5, 0, 0));
    const User before = u;
    EXPECT_EQ(u.GetConvAxisProp(nullptr, nullptr), 1);
    CMyArray<int> kinds;
    Target tool;
    EXPECT_EQ(u.GetConvAxisProp(&kinds, &tool), 1);
    EXPECT_EQ(std::vector<int>(kinds.GetData(), kinds.GetData() + kinds.GetSize()), (std::vector<int>{0, 0, 0, 1, 1}));
    // Unit order and unit coordinates, without the target offset.
    ExpectSameTarget(tool, MakeTarget({V3(0, 1, 0)}, {P3(0, 0, 0)}), 1e-15);
    ExpectSameTarget(u.m_cTarget_User, before.m_cTarget_User, 0);
}

TEST(CoordConv2User, OrderScaleAndOffsetMapAxes) {
    User u = LayerOf(ChainA());
    u.Set_AxisScale(A({1, 2, 4}));
    u.Set_AxisOffset(A({10, 20, 30}));
    u.Set_AxisReOrder(I({2, 0, 1}));
    EXPECT_EQ(u.m_gnReOrderAxis_Unit2User[0], 1);
    EXPECT_EQ(u.m_gnReOrderAxis_Unit2User[1], 2);
    EXPECT_EQ(u.m_gnReOrderAxis_Unit2User[2], 0);

    CMyArray<double> p = A({12, 24, 34});
    u.User2Unit_Axis(p, 1);
    ExpectNear(p, {1, 2, 2}, 1e-15, "flag 1");
    CMyArray<double> back;
    u.Unit2User_Axis(p, back, 1);
    ExpectNear(back, {12, 24, 34}, 1e-15, "back");
    CMyArray<double> q = A({12, 24, 34});
    u.User2Unit_Axis(q, 0);
    ExpectNear(q, {8.5, 12, 12}, 1e-15, "flag 0");

    CMyArray<double> empty;
    u.User2Unit_Axis(empty, 1);
    EXPECT_EQ(empty.GetSize(), 0);
    u.Unit2User_Axis(empty, back, 1);
    EXPECT_EQ(back.GetSize(), 0);

    // A repeated entry is taken as given.
    u.Set_AxisReOrder(I({0, 0, 1}));
    CMyArray<double> r = A({11, 22, 33});
    u.User2Unit_Axis(r, 1);
    ExpectNear(r, {1, 1, 1}, 1e-15, "repeated");

    // A wrong count is a report and keeps the scale.
    EXPECT_NE(ReportOf([&] { u.Set_AxisScale(A({1, 1, 1, 1})); }), "<none>");
    ExpectNear(u.m_gfAxisScale_User, {1, 2, 4}, 0, "scale kept");
    EXPECT_NE(ReportOf([&] { u.Set_AxisOffset(A({1})); }), "<none>");
    CMyArray<double> wrong = A({1, 2});
    EXPECT_NE(ReportOf([&] { u.User2Unit_Axis(wrong, 1); }), "<none>");
}

// A range in user axes is a range in unit axes also where a negative scale
// turns the axis round.
TEST(CoordConv2User, AUserRangeHoldsUnderANegativeScale) {
    User u = LayerOf(ChainA());
    u.Set_AxisScale(A({-2, 1, 1}));
    const Target pose = MakeTarget({}, {P3(3, 1, 0)});
    struct Case {
        double min0, max0;
        bool solved;
    };
    for (const Case& k : {Case{-100, 100, true}, Case{-7, -5, true}, Case{0, 100, false}}) {
        C_CoordConv_2::tLimit limit;
        limit.gfRefAxisPos = A({0, 0, 0});
        limit.gfMinAxisPos = A({k.min0, -100, -100});
        limit.gfMaxAxisPos = A({k.max0, 100, 100});
        SetMessageBoxCapture(true);
        const CMyArray<double> solved = u.Inv_RotateUnitRound(pose, limit, 1);
        TakeCapturedMessageBoxes();
        SetMessageBoxCapture(false);
        ASSERT_EQ(solved.GetSize(), k.solved ? 3 : 0) << k.min0;
        if (k.solved) ExpectNear(solved, {-6, 1, 0}, 1e-9, "solution");
    }
}

TEST(CoordConv2User, CoordinateOffsetMovesPointsAndLeavesVectors) {
    User u = LayerOf(ChainA());
    u.Set_CoordOffset(V3(5, 0, 0));
    Target t = MakeTarget({V3(0, 0, 1)}, {P3(1, 2, 3)});
    u.Unit2User_Coord(t);
    ExpectSameTarget(t, MakeTarget({V3(0, 0, 1)}, {P3(6, 2, 3)}), 1e-15);
    u.Add_CoordOffset(V3(0, 1, 0));
    Target s = MakeTarget({}, {P3(0, 0, 0)});
    u.Unit2User_Coord(s);
    ExpectSameTarget(s, MakeTarget({}, {P3(5, 1, 0)}), 1e-15);
    u.User2Unit_Coord(s);
    ExpectSameTarget(s, MakeTarget({}, {P3(0, 0, 0)}), 1e-12);
}

// Random user sides on the fixture chains: the inverse of a forward
// conversion reaches the same pose, and the two coordinate maps undo each other.
TEST(CoordConv2User, RandomUserSidesKeepConversionsInverse) {
    std::mt19937 rng(5489);
    std::uniform_real_distribution<double> scale(0.5, 4), offset(-100, 100), turn(-0.2, 0.2), travel(-5, 5),
        coord(-10, 10), noise(-0.005, 0.005);
    const Chain chains[] = {ChainA(), ChainB(), ChainC()};
    for (int c = 0; c < 2000; ++c) {
        const Chain& chain = chains[c % 3];
        User u = LayerOf(chain);
        const int n = u.Get_Axis_Count();
        CMyArray<int> order;
        for (int i = 0; i < n; ++i) order.Add(i);
        std::shuffle(order.GetData(), order.GetData() + n, rng);
        CMyArray<double> s, o;
        for (int i = 0; i < n; ++i) {
            s.Add(scale(rng) * (rng() % 2 ? 1 : -1));
            o.Add(offset(rng));
        }
        u.Set_AxisScale(s);
        u.Set_AxisOffset(o);
        u.Set_AxisReOrder(order);
        u.m_cConvMatx_Unit2User = RigidFrame(rng);
        u.Update_UserConv(0);

        CMyArray<double> unit;
        for (int i = 0; i < n; ++i) unit.Add(u.Get_CoordConv_2().bRotateAxis[i] ? turn(rng) : travel(rng));
        CMyArray<double> user;
        u.Unit2User_Axis(unit, user, 1);
        const Target pose = u.Convert_Axis2Coord(user, nullptr, 1);
        C_CoordConv_2::tLimit limit;
        CMyArray<double> near = unit;
        for (int i = 0; i < n; ++i) near[i] += noise(rng);
        u.Unit2User_Axis(near, limit.gfRefAxisPos, 1);
        const CMyArray<double> solved = u.Inv_RotateUnitRound(pose, limit, 1);
        ASSERT_EQ(solved.GetSize(), n) << "case " << c;
        const Target again = u.Convert_Axis2Coord(solved, nullptr, 1);
        SCOPED_TRACE("case " + std::to_string(c));
        ExpectSameTarget(again, pose, 1e-8);

        Target t = MakeTarget({V3(coord(rng), coord(rng), coord(rng))}, {P3(coord(rng), coord(rng), coord(rng))});
        const Target given = t;
        u.User2Unit_Coord(t);
        u.Unit2User_Coord(t);
        ExpectSameTarget(t, given, 1e-12 * 64);  // coordinates and frame shifts up to 60
        if (HasFailure()) break;
    }
}

TEST(CoordConv2User, ASecondTargetOffsetReplacesTheFirst) {
    User u = LayerOf(ChainB());
    const Target zero = u.m_cTarget_User;
    u.Set_TargetPointOffset(V3(1, 2, 3), 0);
    ExpectSameTarget(u.m_cTarget_User, MakeTarget({zero.Vector[0]}, {P3(zero.Point[0] + V3(1, 2, 3))}), 1e-15);
    u.Set_TargetPointOffset(V3(0, 0, 5), 0);
    ExpectSameTarget(u.m_cTarget_User, MakeTarget({zero.Vector[0]}, {P3(zero.Point[0] + V3(0, 0, 5))}), 1e-15);
    // bAdd 1 moves the offset point on.
    u.Set_TargetPointOffset(V3(1, 0, 0), 1);
    ExpectSameTarget(u.m_cTarget_User, MakeTarget({zero.Vector[0]}, {P3(zero.Point[0] + V3(1, 0, 5))}), 1e-15);
    // A reset recomputes the tool and puts the offset on once.
    u.Update_UserConv(1);
    ExpectSameTarget(u.m_cTarget_User, MakeTarget({zero.Vector[0]}, {P3(zero.Point[0] + V3(1, 0, 5))}), 1e-15);
    // Offsets hold points only.
    u.m_cTargetOffset_User.Vector.Add(V3(1, 0, 0));
    EXPECT_NE(ReportOf([&] { u.Use_TargetPointOffset(); }), "<none>");
}

namespace {

User Customised() {
    User u = LayerOf(ChainB());
    u.Set_AxisScale(A({1, 2, 3, 4, 5}));
    u.Set_AxisOffset(A({-1, -2, -3, -4, -5}));
    u.Set_AxisReOrder(I({4, 3, 2, 1, 0}));
    u.Set_CoordOffset(V3(1, 2, 3));
    u.m_cConvMatx_Unit2User(0, 1) = 0.5;
    u.Update_UserConv(0);
    u.Set_TargetPointOffset(V3(0, 0, 1), 0);
    return u;
}

void ExpectSameLayer(const User& a, const User& b) {
    EXPECT_EQ(Bytes(a.m_cCoordConv.ConvBuffer), Bytes(b.m_cCoordConv.ConvBuffer));
    ExpectSameTarget(a.m_cTarget_User, b.m_cTarget_User, 0);
    ExpectSameTarget(a.m_cTargetOffset_User, b.m_cTargetOffset_User, 0);
    EXPECT_EQ(a.m_cConvMatx_Unit2User == b.m_cConvMatx_Unit2User, 1);
    EXPECT_EQ(a.m_cConvMatx_User2Unit.IsEqualSize(b.m_cConvMatx_User2Unit), 1);
    ASSERT_EQ(a.m_gnReOrderAxis_User2Unit.GetSize(), b.m_gnReOrderAxis_User2Unit.GetSize());
    for (int i = 0; i < a.m_gnReOrderAxis_User2Unit.GetSize(); ++i) {
        EXPECT_EQ(a.m_gnReOrderAxis_User2Unit[i], b.m_gnReOrderAxis_User2Unit[i]);
        EXPECT_EQ(a.m_gnReOrderAxis_Unit2User[i], b.m_gnReOrderAxis_Unit2User[i]);
    }
    EXPECT_EQ(Std(a.m_gfAxisScale_User), Std(b.m_gfAxisScale_User));
    EXPECT_EQ(Std(a.m_gfAxisOffset_User), Std(b.m_gfAxisOffset_User));
}

}  // namespace

// Every Add starts the user side afresh, the coordinate frame included:
// a customised layer given a chain maps axes and coordinates one to one.
TEST(CoordConv2User, AnAddResetsTheWholeUserSide) {
    User u = Customised();
    CMyArray<V3> offsets;
    u.Add(ChainA(), offsets);
    CMyArray<double> p = A({1.5, -2, 7});
    u.User2Unit_Axis(p, 1);
    ExpectNear(p, {1.5, -2, 7}, 0, "to unit");
    Target t = MakeTarget({V3(0, 0, 1)}, {P3(1, 2, 3)});
    u.Unit2User_Coord(t);
    ExpectSameTarget(t, MakeTarget({V3(0, 0, 1)}, {P3(1, 2, 3)}), 1e-12);
    u.User2Unit_Coord(t);
    ExpectSameTarget(t, MakeTarget({V3(0, 0, 1)}, {P3(1, 2, 3)}), 1e-12);
}

TEST(CoordConv2User, BothStoredFormsRoundTrip) {
    const User src = Customised();
    CStructSerializeMethod_Json json;
    CBuffer out;
    User copy = src;
    ASSERT_EQ(json.Serialize(copy, out), 1);
    User back;
    ASSERT_NE(json.DeSerialize(back, out), 0);
    ExpectSameLayer(back, src);
    // The stored target already holds its offset: a new offset replaces it.
    back.Set_TargetPointOffset(V3(0, 0, 2), 0);
    User direct = src;
    direct.Set_TargetPointOffset(V3(0, 0, 2), 0);
    ExpectSameTarget(back.m_cTarget_User, direct.m_cTarget_User, 1e-15);

    CMyArray<char> bytes;
    ASSERT_EQ(copy.SaveTableBin(bytes), 1);
    User fromTable;
    ASSERT_EQ(fromTable.LoadTableBin(bytes, 1), 1);
    ExpectSameLayer(fromTable, src);
    fromTable.Set_TargetPointOffset(V3(0, 0, 2), 0);
    ExpectSameTarget(fromTable.m_cTarget_User, direct.m_cTarget_User, 1e-15);
}

TEST(CoordConv2User, AStructureWithAWrongMatrixShapeLeavesTheLayer) {
    User src = Customised();
    CStructSerializeMethod_Json json;
    CBuffer out;
    ASSERT_EQ(json.Serialize(src, out), 1);
    // The form is UTF-16 text: the matrix's row count says 3 over 16 values.
    std::u16string text(reinterpret_cast<const char16_t*>(out.GetBuffer()), out.GetLogicalBufferSize() / 2);
    const std::u16string rows = u"\"nRow\":4";
    ASSERT_NE(text.find(rows), std::u16string::npos);
    text.replace(text.find(rows), rows.size(), u"\"nRow\":3");
    CBuffer edited;
    edited.SetBuffer(text.data(), text.size() * 2);

    User dst = LayerOf(ChainA());
    dst.Set_AxisScale(A({7, 7, 7}));
    const User before = dst;
    EXPECT_EQ(json.DeSerialize(dst, edited), 0);
    ExpectSameLayer(dst, before);
    EXPECT_EQ(dst.Get_Axis_Count(), 3);
}

TEST(CoordConv2User, ATableWithAWrongValueCountLeavesTheLayer) {
    User src = Customised();
    CMyArray<char> bytes;
    ASSERT_EQ(src.SaveTableBin(bytes), 1);
    // The row count of the matrix says 3 while 16 values follow.
    CSheet sheet;
    ASSERT_EQ(C_CSV_File::Bin2Sheet(bytes, sheet, 0), 1);
    int edits = 0;
    for (int r = 0; r < sheet.Get_Row_Count(); ++r) {
        if (sheet.Get_Cell_Count(r) < 2 || !(sheet(r, 0) == CMyStringW(u"用户变换行"))) continue;
        sheet(r, 1) = u"3";
        ++edits;
    }
    ASSERT_EQ(edits, 1);
    CMyArray<char> edited;
    C_CSV_File::Sheet2Bin(sheet, edited);

    User dst = LayerOf(ChainA());
    dst.Set_AxisScale(A({7, 7, 7}));
    const User before = dst;
    EXPECT_EQ(dst.LoadTableBin(edited, 0), 0);
    ExpectSameLayer(dst, before);
    EXPECT_EQ(dst.Get_Axis_Count(), 3);

    // The same through a file; the unedited file loads.
    char dir[] = "/tmp/zr_conv2user_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string bad = std::string(dir) + "/bad.tab", good = std::string(dir) + "/good.tab";
    ASSERT_EQ(CMyFileEdit::ExportFile(Utf8ToUtf16(bad).c_str(), edited), 1);
    ASSERT_EQ(src.SaveTableFile(Utf8ToUtf16(good).c_str()), 1);
    EXPECT_EQ(dst.LoadTableFile(Utf8ToUtf16(bad).c_str(), 0), 0);
    ExpectSameLayer(dst, before);
    EXPECT_EQ(dst.LoadTableFile(Utf8ToUtf16(good).c_str(), 1), 1);
    ExpectSameLayer(dst, src);
    EXPECT_EQ(system(("rm -rf '" + std::string(dir) + "'").c_str()), 0);
}

namespace {

// bytes with the value of the row key set to value (the row must exist).
CMyArray<char> WithRow(const CMyArray<char>& bytes, const char16_t* key, const char16_t* value) {
    CSheet sheet;
    EXPECT_EQ(C_CSV_File::Bin2Sheet(bytes, sheet, 0), 1);
    int edits = 0;
    for (int r = 0; r < sheet.Get_Row_Count(); ++r) {
        if (sheet.Get_Cell_Count(r) < 2 || !(sheet(r, 0) == CMyStringW(key))) continue;
        sheet(r, 1) = value;
        ++edits;
    }
    EXPECT_EQ(edits, 1) << Utf16ToUtf8(key);
    CMyArray<char> edited;
    C_CSV_File::Sheet2Bin(sheet, edited);
    return edited;
}

// A layer whose own values a load must keep: another chain, another scale.
User Loaded() {
    User u = LayerOf(ChainA());
    u.Set_AxisScale(A({7, 7, 7}));
    return u;
}

}  // namespace

// Values a stored layer cannot work with refuse the whole form, which
// leaves the layer as it was: a matrix value that is not finite (there is
// no pseudo-inverse), offset vectors, and scale, offset or order lists that
// do not give one user axis per chain axis. Repeated order entries still load.
TEST(CoordConv2User, StoredValuesTheLayerCannotUseAreRefused) {
    CMyArray<char> bytes;
    User src = Customised();
    ASSERT_EQ(src.SaveTableBin(bytes), 1);
    const struct {
        const char16_t* key;
        const char16_t* value;
    } tables[] = {
        {u"用户变换值[5]", u"1.#INF"},     {u"用户变换值[0]", u""},       {u"用户目标偏移.向量[]", u"1"},
        {u"物理轴比例[]", u"4"},           {u"物理轴偏移[]", u"6"},       {u"物理轴排序[]", u"3"},
        {u"物理轴排序[2]", u"5"},          {u"物理轴排序[2]", u"-1"},
    };
    for (const auto& t : tables) {
        User dst = Loaded();
        const User before = dst;
        EXPECT_EQ(dst.LoadTableBin(WithRow(bytes, t.key, t.value), 0), 0) << Utf16ToUtf8(t.key);
        ExpectSameLayer(dst, before);
    }
    User dst = Loaded();
    ASSERT_EQ(dst.LoadTableBin(WithRow(bytes, u"物理轴排序[1]", u"4"), 0), 1);
    EXPECT_EQ(dst.m_gnReOrderAxis_User2Unit[1], 4);

    CStructSerializeMethod_Json json;
    CBuffer out;
    ASSERT_EQ(json.Serialize(src, out), 1);
    const std::u16string text(reinterpret_cast<const char16_t*>(out.GetBuffer()), out.GetLogicalBufferSize() / 2);
    const struct {
        const char16_t* from;
        const char16_t* to;
    } structures[] = {
        {u"\"gfData\":[1,", u"\"gfData\":[1e999,"},
        {u"\"m_gfAxisScale_User\":[1,2,3,4,5]", u"\"m_gfAxisScale_User\":[1,2,3,4]"},
        {u"\"m_gnReOrderAxis_User2Unit\":[4,3,2,1,0]", u"\"m_gnReOrderAxis_User2Unit\":[4,3,9,1,0]"},
    };
    for (const auto& e : structures) {
        std::u16string edited = text;
        const size_t at = edited.find(e.from);
        ASSERT_NE(at, std::u16string::npos) << Utf16ToUtf8(e.from);
        edited.replace(at, std::u16string(e.from).size(), e.to);
        CBuffer in;
        in.SetBuffer(edited.data(), edited.size() * 2);
        User d = Loaded();
        const User before = d;
        EXPECT_EQ(json.DeSerialize(d, in), 0) << Utf16ToUtf8(e.to);
        ExpectSameLayer(d, before);
    }
}

// A table whose chain refuses its own optic-centre matrix (a row count that
// does not fit the values) is refused whole: the layer keeps its chain, its
// matrix and its user side, as a damaged table of its own would.
TEST(CoordConv2User, ATableWhoseChainRefusesItsMatrixLeavesTheLayer) {
    User src = Customised();
    CMyMatx& poses = src.m_cCoordConv.m_cMatx_ModifyTarget_OpticCenter;
    poses.CreateMatrix(2, 3);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c) poses(r, c) = 10 * r + c;
    CMyArray<char> bytes;
    ASSERT_EQ(src.SaveTableBin(bytes), 1);
    User dst = Loaded();
    dst.m_cCoordConv.m_cMatx_ModifyTarget_OpticCenter.CreateMatrix(1, 1);
    dst.m_cCoordConv.m_cMatx_ModifyTarget_OpticCenter(0, 0) = 42.0;
    const User before = dst;
    EXPECT_EQ(dst.LoadTableBin(WithRow(bytes, u"原始变换.m_cMatx_ModifyTarget_OpticCenterRow", u"3"), 0), 0);
    ExpectSameLayer(dst, before);
    ASSERT_EQ(dst.m_cCoordConv.m_cMatx_ModifyTarget_OpticCenter.GetRowCount(), 1);
    EXPECT_EQ(dst.m_cCoordConv.m_cMatx_ModifyTarget_OpticCenter(0, 0), 42.0);
    // The unedited table loads whole, matrix and all, into the same layer.
    ASSERT_EQ(dst.LoadTableBin(bytes, 1), 1);
    ExpectSameLayer(dst, src);
    ASSERT_EQ(dst.m_cCoordConv.m_cMatx_ModifyTarget_OpticCenter.GetRowCount(), 2);
    EXPECT_EQ(dst.m_cCoordConv.m_cMatx_ModifyTarget_OpticCenter(1, 2), 12.0);
}

// Every truncation of a stored table, a byte changed at every offset and a
// seeded set of multi-byte changes, read without the signature check: each
// read either refuses with the layer as it was, or gives a layer whose lists
// fit its chain and whose axis mappings run; none raises the report.
TEST(CoordConv2User, ADamagedTableIsRefusedOrLoadedWhole) {
    CMyArray<char> good;
    User src = Customised();
    ASSERT_EQ(src.SaveTableBin(good), 1);
    const User dst = Loaded();
    int loaded = 0, refused = 0;
    auto one = [&](const CMyArray<char>& bytes) {
        User d = dst;
        int r = 0;
        try {
            r = d.LoadTableBin(bytes, 0);
        } catch (const CMy_Assert_Exception&) {
            FAIL() << "report: " << Utf16ToUtf8(zrtest::LastReport());
        }
        if (r == 0) {
            ++refused;
            ExpectSameLayer(d, dst);
            return;
        }
        ++loaded;
        const int n = d.Get_Axis_Count();
        ASSERT_EQ(d.m_gnReOrderAxis_User2Unit.GetSize(), n);
        ASSERT_EQ(d.m_gfAxisScale_User.GetSize(), n);
        ASSERT_EQ(d.m_gfAxisOffset_User.GetSize(), n);
        ASSERT_EQ(d.m_cTargetOffset_User.Vector.GetSize(), 0);
        CMyArray<double> w;
        w.SetArraySize(n);
        w.Fill(0.0);
        CMyArray<double> u;
        d.Unit2User_Axis(w, u, 1);
        d.User2Unit_Axis(u, 1);
        ASSERT_EQ(u.GetSize(), n);
    };
    zrtest::ForEachDamagedCopy(std::string(good.GetData(), good.GetSize()), 7, -1, 1000, [&](const std::string& copy) {
        CMyArray<char> b;
        b.SetArraySize(static_cast<int>(copy.size()));
        for (size_t i = 0; i < copy.size(); ++i) b[static_cast<int>(i)] = copy[i];
        one(b);
    });
    EXPECT_GT(loaded, 0);
    EXPECT_GT(refused, 0);
}
