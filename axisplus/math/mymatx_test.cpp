// Tests of CMyMatx: counts and access with their refusals, the bulk
// operations, CMatrix conversion, serialization and the data file.
#include "axisplus/math/mymatx.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "basekit/matrix/matlabmatrixdata.h"
#include "basekit/serialize/serialize_hashopt.h"
#include "basekit/serialize/serialize_json.h"
#include "basekit/serialize/serialize_mem.h"
#include "basekit/persist/serialize_table.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/threads/parfor.h"
#include "platform/win/msgbox.h"
#include "platform/win/textconv.h"
#include "testsupport/childprocess.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

template <typename F>
std::u16string ReportOf(F f) {
    CVCDumpMessage::m_cErrorMsg.Empty();
    EXPECT_THROW(f(), CMy_Assert_Exception);
    return CVCDumpMessage::m_cErrorMsg.str();
}

CMyMatx Mx(int rows, int cols, std::vector<double> v) {
    CMyMatx m;
    m.CreateMatrix(rows, cols);
    EXPECT_EQ(static_cast<int>(v.size()), rows * cols);
    if (!v.empty()) m.SetData(v.data());
    return m;
}

std::vector<double> V(const CMyMatx& m) {
    return m.gfData ? std::vector<double>(m.gfData, m.gfData + m.nRow * m.nCol) : std::vector<double>();
}

CMyArray<int> Ints(std::initializer_list<int> v) {
    CMyArray<int> a;
    for (int x : v) a.Add(x);
    return a;
}

TEST(MyMatx, DefaultCreateAndCountChecks) {
    CMyMatx a, b;
    EXPECT_EQ(a.gfData, nullptr);
    EXPECT_EQ(a.nRow, 0);
    EXPECT_EQ(a.nCol, 0);
    EXPECT_EQ(a == b, 1);
    a.CreateMatrix(0, 5);
    EXPECT_EQ(a.gfData, nullptr);
    EXPECT_EQ(a.GetRowCount(), 0);
    EXPECT_EQ(a.GetColCount(), 5);
    const double one = 1;
    EXPECT_EQ(a.SetData(&one), 0);
    EXPECT_EQ(a == b, 0);  // 0 x 5 is not 0 x 0
    // A null source copies nothing: 0, and the elements keep their values.
    CMyMatx held = Mx(1, 2, {3, 4});
    EXPECT_EQ(held.SetData(nullptr), 0);
    EXPECT_EQ(V(held), (std::vector<double>{3, 4}));

    // Counts whose product passes int, or negative counts, are refused
    // before anything changes.
    CMyMatx c = Mx(2, 2, {1, 2, 3, 4});
    struct {
        int r, c;
    } bad[] = {{70000, 70000}, {-2, -3}, {-1, 0}, {0, -1}, {INT32_MAX, 2}, {46341, 46341}};
    for (auto& k : bad) {
        EXPECT_THROW(c.CreateMatrix(k.r, k.c), CMy_Assert_Exception) << k.r << " x " << k.c;
        EXPECT_EQ(c.nRow, 2);
        EXPECT_EQ(V(c), (std::vector<double>{1, 2, 3, 4}));
    }
    CMyMatx wide;
    wide.CreateMatrix(1, 40000);
    EXPECT_THROW(wide.InsertRows(1, 60000), CMy_Assert_Exception);
    EXPECT_EQ(wide.nRow, 1);
    EXPECT_THROW(wide.InsertCols(0, INT32_MAX - 100), CMy_Assert_Exception);
    EXPECT_EQ(wide.nCol, 40000);
}

TEST(MyMatx, CopyAssignAndScale) {
    CMyMatx a = Mx(2, 3, {1, 2, 3, 4, 5, 6});
    CMyMatx b(a);
    EXPECT_EQ(b == a, 1);
    EXPECT_NE(b.gfData, a.gfData);
    a = a;
    EXPECT_EQ(V(a), (std::vector<double>{1, 2, 3, 4, 5, 6}));
    CMyMatx empty;
    empty.CreateMatrix(0, 3);
    b = empty;
    EXPECT_EQ(b.gfData, nullptr);
    EXPECT_EQ(b.nCol, 3);
    EXPECT_EQ(V(a * -2.0), (std::vector<double>{-2, -4, -6, -8, -10, -12}));
    CMyMatx n = a;
    n(1, 1) = kNaN;
    EXPECT_EQ(n == n, 0);  // NaN compares equal to nothing
    n.SetAll(7);
    EXPECT_EQ(V(n), std::vector<double>(6, 7.0));
}

TEST(MyMatx, ElementRowAccessAndRefusals) {
    CMyMatx a = Mx(2, 3, {0, 1, 2, 3, 4, 5});
    EXPECT_EQ(a(1), a.gfData + 3);
    EXPECT_EQ(a(1, 2), 5.0);
    EXPECT_EQ(a.GetEndRow()[0], 3.0);
    const CMyMatx& ca = a;
    EXPECT_EQ(ca(0, 1), 1.0);
    EXPECT_EQ(ca(1)[1], 4.0);
    struct {
        int i, j;
    } bad[] = {{2, 0}, {0, 3}, {-1, 0}, {0, -1}};
    for (auto& k : bad) {
        EXPECT_THROW(a(k.i, k.j), CMy_Assert_Exception) << k.i << "," << k.j;
        EXPECT_THROW(ca(k.i, k.j), CMy_Assert_Exception);
    }
    EXPECT_THROW(a(2), CMy_Assert_Exception);
    EXPECT_THROW(a(-1), CMy_Assert_Exception);
    CMyMatx empty;
    EXPECT_THROW(empty.GetEndRow(), CMy_Assert_Exception);
}

TEST(MyMatx, RowAndColumnAssignCheckRangeBeforeSource) {
    CMyMatx a = Mx(2, 3, {0, 0, 0, 0, 0, 0});
    const double src[3] = {7, 8, 9};
    a.RowAssign(1, 1, 2, src);
    EXPECT_EQ(V(a), (std::vector<double>{0, 0, 0, 0, 7, 8}));
    a.ColAssign(0, 0, 1, src);
    EXPECT_EQ(V(a), (std::vector<double>{7, 0, 0, 8, 7, 8}));
    a.RowFill(0, 0, 2, 1.5);
    a.ColFill(2, 1, 1, -1);
    EXPECT_EQ(V(a), (std::vector<double>{1.5, 1.5, 1.5, 8, 7, -1}));

    // The range report and the null report come from two checks, range first.
    const std::u16string range = ReportOf([&] { a.RowAssign(0, 2, 1, src); });
    const std::u16string null = ReportOf([&] { a.RowAssign(0, 0, 0, nullptr); });
    EXPECT_NE(range, null);
    EXPECT_EQ(ReportOf([&] { a.RowAssign(0, 2, 1, nullptr); }), range);
    EXPECT_EQ(ReportOf([&] { a.RowAssign(2, 0, 0, src); }), range);
    EXPECT_EQ(ReportOf([&] { a.RowAssign(0, 0, 3, src); }), range);
    EXPECT_EQ(ReportOf([&] { a.RowAssign(0, -1, 0, src); }), range);
    const std::u16string crange = ReportOf([&] { a.ColAssign(0, 1, 0, nullptr); });
    EXPECT_EQ(ReportOf([&] { a.ColAssign(3, 0, 0, src); }), crange);
    EXPECT_EQ(ReportOf([&] { a.ColAssign(0, 0, 2, src); }), crange);
    EXPECT_NE(ReportOf([&] { a.ColAssign(0, 0, 0, nullptr); }), crange);
    EXPECT_THROW(a.RowFill(0, 1, 0, 1.0), CMy_Assert_Exception);
    EXPECT_THROW(a.ColFill(0, 0, 5, 1.0), CMy_Assert_Exception);
    EXPECT_EQ(V(a), (std::vector<double>{1.5, 1.5, 1.5, 8, 7, -1}));
}

TEST(MyMatx, GetSubDemRepeatsAndRefusalAfterResize) {
    const CMyMatx a = Mx(2, 3, {1, 2, 3, 4, 5, 6});
    CMyMatx out;
    a.GetSubDem(Ints({2, 0}), out);
    EXPECT_EQ(out.nRow, 2);
    EXPECT_EQ(out.nCol, 2);
    EXPECT_EQ(V(out), (std::vector<double>{3, 1, 6, 4}));
    a.GetSubDem(Ints({1, 1, 1}), out);
    EXPECT_EQ(V(out), (std::vector<double>{2, 2, 2, 5, 5, 5}));
    EXPECT_THROW(a.GetSubDem(Ints({0, 3}), out), CMy_Assert_Exception);
    EXPECT_EQ(out.nRow, 2);  // resized before the check
    EXPECT_EQ(out.nCol, 2);
    CMyMatx self = a;
    self.GetSubDem(Ints({2, 1, 0}), self);
    EXPECT_EQ(V(self), (std::vector<double>{3, 2, 1, 6, 5, 4}));
}

TEST(MyMatx, InsertAndDeleteAtEveryPosition) {
    // Rows a, b, c as single-column values 1, 2, 3.
    struct RowCase {
        int i, n;
        std::vector<double> kept;  // NaN marks an unset row
    } inserts[] = {
        {1, 2, {1, kNaN, kNaN, 2, 3}}, {0, 1, {kNaN, 1, 2, 3}}, {3, 1, {1, 2, 3, kNaN}}, {2, 0, {1, 2, 3}}};
    for (const RowCase& c : inserts) {
        CMyMatx m = Mx(3, 1, {1, 2, 3});
        m.InsertRows(c.i, c.n);
        ASSERT_EQ(m.nRow, static_cast<int>(c.kept.size()));
        for (int r = 0; r < m.nRow; ++r)
            if (!std::isnan(c.kept[r])) {
                EXPECT_EQ(m(r, 0), c.kept[r]) << c.i << "," << c.n << " row " << r;
            }
    }
    struct ColCase {
        std::vector<double> row;
        int i, n;
        std::vector<double> kept;
    } cols[] = {{{10, 20}, 0, 1, {kNaN, 10, 20}},
                {{10, 20, 30}, 2, 2, {10, 20, kNaN, kNaN, 30}},
                {{10, 20}, 2, 1, {10, 20, kNaN}}};
    for (const ColCase& c : cols) {
        const int w = static_cast<int>(c.row.size());
        CMyMatx m = Mx(2, w, [&] {
            std::vector<double> v = c.row;
            for (double x : c.row) v.push_back(-x);
            return v;
        }());
        m.InsertCols(c.i, c.n);
        ASSERT_EQ(m.nCol, static_cast<int>(c.kept.size()));
        for (int j = 0; j < m.nCol; ++j)
            if (!std::isnan(c.kept[j])) {
                EXPECT_EQ(m(0, j), c.kept[j]);
                EXPECT_EQ(m(1, j), -c.kept[j]);
            }
    }
    struct DelCase {
        int i, n;
        std::vector<double> kept;
    } dels[] = {{0, 1, {2, 3}}, {1, 1, {1, 3}}, {2, 1, {1, 2}}, {0, 3, {}}, {1, 0, {1, 2, 3}}};
    for (const DelCase& c : dels) {
        CMyMatx m = Mx(3, 1, {1, 2, 3});
        m.DeleteRows(c.i, c.n);
        EXPECT_EQ(V(m), c.kept) << c.i << "," << c.n;
        EXPECT_EQ(m.nRow, 3 - c.n);
    }
    CMyMatx m = Mx(3, 1, {1, 2, 3});
    EXPECT_THROW(m.DeleteRows(2, 2), CMy_Assert_Exception);
    EXPECT_THROW(m.DeleteRows(-1, 1), CMy_Assert_Exception);
    EXPECT_THROW(m.InsertRows(4, 1), CMy_Assert_Exception);
    EXPECT_THROW(m.InsertCols(2, 1), CMy_Assert_Exception);
    EXPECT_THROW(m.InsertRows(0, -1), CMy_Assert_Exception);
    EXPECT_EQ(V(m), (std::vector<double>{1, 2, 3}));

    // A matrix without columns cannot copy its rows.
    CMyMatx noCols;
    noCols.CreateMatrix(2, 0);
    EXPECT_THROW(noCols.InsertRows(0, 1), CMy_Assert_Exception);
    EXPECT_THROW(noCols.DeleteRows(0, 1), CMy_Assert_Exception);
    CMyMatx none;
    none.InsertRows(0, 2);  // no row to copy
    EXPECT_EQ(none.nRow, 2);
    EXPECT_EQ(none.gfData, nullptr);
}

TEST(MyMatx, ToMatrixAndBackForRandomShapes) {
    std::mt19937 gen(5489);
    std::uniform_int_distribution<int> dim(0, 9);
    std::uniform_real_distribution<double> val(-1e6, 1e6);
    for (int pass = 0; pass < 100; ++pass) {
        int rows = dim(gen), cols = dim(gen);
        if (pass == 0) rows = 0, cols = 4;
        if (pass == 1) rows = 4, cols = 0;
        CMyMatx a;
        a.CreateMatrix(rows, cols);
        for (int k = 0; k < rows * cols; ++k) a.gfData[k] = val(gen);
        const CMatrix m = a.ToMatrix();
        ASSERT_EQ(m.GetMatrixRowCount(), rows);
        ASSERT_EQ(m.GetMatrixColCount(), cols);
        for (int i = 0; i < rows; ++i)
            for (int j = 0; j < cols; ++j) ASSERT_EQ(m(i, j), a(i, j));
        CMyMatx b;
        b.FromMatrix(m);
        EXPECT_EQ(b == a, 1) << rows << " x " << cols;
        EXPECT_EQ(b.gfData == nullptr, rows * cols == 0);
    }
}

// A record with the members of a stored matrix, to write any shape.
struct StoredMatx : CStructSerialize_Base {
    CMyArray<double> data;
    int rows = 0, cols = 0;
    void PackStruct2Serializer(CStructSerializeMethod_Base& s) override {
        if (s.PrePack_Struct("CMyMatx::PackStruct2Serializer")) {
            s.Pack_Var("gfData", data);
            s.Pack_Var("nRow", rows);
            s.Pack_Var("nCol", cols);
            s.PackBaseStruct<CStructSerialize_Base>(*this);
            s.PostPack_Struct(nullptr);
        }
    }
};

// A JSON form that raises the record's level counter while a member is
// listed: the record's own check of the level must then refuse.
class LevelBreakingJson : public CStructSerializeMethod_Json {
protected:
    int OnAtom(ESerialKind kind, void* p, const CSerializeKey& note) override {
        RaisePackLevel();
        return CStructSerializeMethod_Json::OnAtom(kind, p, note);
    }
};

TEST(MyMatx, SerializesThroughEveryFormAndRefusesABadShape) {
    const CMyMatx a = Mx(2, 3, {1, -2.5, 3e-300, 4e300, 0, -0.0});
    std::vector<std::unique_ptr<CStructSerializeMethod_Base>> forms;
    forms.emplace_back(new CStructSerializeMethod_Json);
    forms.emplace_back(new CStructSerializeMethod_Mem);
    forms.emplace_back(new CStructSerializeMethod_Table);
    forms.emplace_back(new CStructSerializeMethod_HashOpt);
    for (auto& form : forms) {
        CMyMatx src = a;
        CBuffer buf;
        ASSERT_EQ(form->Serialize(src, buf), 1);
        CMyMatx back = Mx(1, 1, {9});
        EXPECT_NE(form->DeSerialize(back, buf), 0);
        EXPECT_EQ(back == a, 1);
        EXPECT_EQ(form->m_gnPackLevel.GetSize(), 0);

        // Five values for 2 x 3: the matrix keeps its value, the read fails.
        StoredMatx bad;
        for (int k = 0; k < 5; ++k) bad.data.Add(k);
        bad.rows = 2;
        bad.cols = 3;
        ASSERT_EQ(form->Serialize(bad, buf), 1);
        CMyMatx kept = Mx(1, 2, {8, 9});
        EXPECT_EQ(form->DeSerialize(kept, buf), 0);
        EXPECT_EQ(kept.nRow, 1);
        EXPECT_EQ(V(kept), (std::vector<double>{8, 9}));
        bad.rows = -2;
        bad.cols = -3;
        bad.data.Add(5);  // six values, all set: the shape alone is wrong
        ASSERT_EQ(form->Serialize(bad, buf), 1);
        EXPECT_EQ(form->DeSerialize(kept, buf), 0);
        EXPECT_EQ(V(kept), (std::vector<double>{8, 9}));
        // Seven values for 2 x 3: surplus values are no more a matrix than
        // missing ones.
        bad.rows = 2;
        bad.cols = 3;
        bad.data.Add(6);
        ASSERT_EQ(form->Serialize(bad, buf), 1);
        EXPECT_EQ(form->DeSerialize(kept, buf), 0);
        EXPECT_EQ(kept.nRow, 1);
        EXPECT_EQ(V(kept), (std::vector<double>{8, 9}));
    }
    LevelBreakingJson broken;
    CMyMatx b = a;
    CBuffer buf;
    EXPECT_THROW(broken.Serialize(b, buf), CMy_Assert_Exception);
}

std::string Bytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

std::u16string W(const std::string& s) { return Utf8ToUtf16(s); }

TEST(MyMatx, Save2MatlabFileLayoutAndFailures) {
    char dir[] = "/tmp/zr_mymatx_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/m.dat";
    const CMyMatx a = Mx(2, 3, {1, 2, 3, 4, 5, 6});
    ASSERT_EQ(a.Save2MatlabFile(W(path).c_str()), 1);
    const double expected[9] = {2, 3, 2, 1, 2, 3, 4, 5, 6};
    std::string want(reinterpret_cast<const char*>(expected), sizeof(expected));
    EXPECT_EQ(Bytes(path), want);
    ASSERT_EQ(Bytes(path).size(), 72u);
    CMatLab_Matrix_Data d;
    ASSERT_EQ(d.ReadDoubleFromFile(W(path).c_str()), 1);
    ASSERT_EQ(d.GetMatrixDemCount(), 2);
    EXPECT_EQ(d.GetMatrixDem(0), 3);  // the transpose: 3 rows, 2 columns
    EXPECT_EQ(d.GetMatrixDem(1), 2);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 2; ++j) EXPECT_EQ(d.GetMatrixData()[i + 3 * j], a(j, i));

    const std::string zero = std::string(dir) + "/z.dat";
    ASSERT_EQ(CMyMatx::Save2MatlabFile(nullptr, nullptr, 0, W(zero).c_str()), 1);
    EXPECT_EQ(Bytes(zero), std::string(8, '\0'));

    // An uncreatable path: 0, traced, no box outside the remote-call host;
    // inside it the same text in a box.
    const std::u16string missing = W(std::string(dir) + "/no/such/m.dat");
    SetMessageBoxCapture(true);
    TakeCapturedMessageBoxes();
    EXPECT_EQ(a.Save2MatlabFile(missing.c_str()), 0);
    EXPECT_TRUE(TakeCapturedMessageBoxes().empty());
    CThreadManage_OOE::Parfor_SetProgramNameForTest(u"Vireo");
    EXPECT_EQ(a.Save2MatlabFile(missing.c_str()), 0);
    CThreadManage_OOE::Parfor_SetProgramNameForTest(nullptr);
    const auto boxes = TakeCapturedMessageBoxes();
    SetMessageBoxCapture(false);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"CMyMatx::Save2MatlabFile 无法创建文件 " + missing + u", ErrorCode:2 ");

    // A write that fails (a full device) is no success.
    EXPECT_EQ(a.Save2MatlabFile(u"/dev/full"), 0);
    EXPECT_EQ(CMyMatx::Save2MatlabFile(nullptr, nullptr, 0, u"/dev/full"), 0);

    const int one[1] = {1};
    EXPECT_THROW(CMyMatx::Save2MatlabFile(nullptr, one, 1, W(zero).c_str()), CMy_Assert_Exception);
    const int negative[2] = {2, -1};
    EXPECT_THROW(CMyMatx::Save2MatlabFile(expected, negative, 2, W(zero).c_str()), CMy_Assert_Exception);
    unlink(path.c_str());
    unlink(zero.c_str());
    rmdir(dir);
}

// A file with a second hard link is written in place, so both names keep
// naming it; a single value still follows the sizes.
TEST(MyMatx, SaveThroughASecondHardLinkWritesTheWholeFileInPlace) {
    char dir[] = "/tmp/zr_mymatx_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/m.dat", other = std::string(dir) + "/link.dat";
    {
        std::ofstream f(path, std::ios::binary);
        f << "old contents, longer than the new file will be";
    }
    ASSERT_EQ(link(path.c_str(), other.c_str()), 0);
    for (const CMyMatx& m : {Mx(1, 1, {7.5}), Mx(1, 2, {-1, 2})}) {
        ASSERT_EQ(m.Save2MatlabFile(W(path).c_str()), 1);
        std::vector<double> want = {2, static_cast<double>(m.nCol), static_cast<double>(m.nRow)};
        want.insert(want.end(), m.gfData, m.gfData + m.nRow * m.nCol);
        const std::string bytes(reinterpret_cast<const char*>(want.data()), sizeof(double) * want.size());
        EXPECT_EQ(Bytes(path), bytes) << m.nCol;
        EXPECT_EQ(Bytes(other), bytes) << m.nCol;
    }
    unlink(path.c_str());
    unlink(other.c_str());
    rmdir(dir);
}

// The killed-saver test's matrix: enough values that a save takes a while.
constexpr int kSavedValues = 1 << 20;

// Child mode: saves kSavedValues values of 2 to ZR_MYMATX_SAVER_FILE over and
// over until killed, and creates "<file>.saved" after the first save.
TEST(MyMatxSaverChild, SaveUntilKilled) {
    const char* file = std::getenv("ZR_MYMATX_SAVER_FILE");
    if (!file) GTEST_SKIP() << "runs only as a child of the killed-saver test";
    const std::vector<double> values(kSavedValues, 2.0);
    const int dims[1] = {kSavedValues};
    for (int i = 0; i < 100000; ++i) {
        if (CMyMatx::Save2MatlabFile(values.data(), dims, 1, W(file).c_str()) != 1) std::_Exit(2);
        if (i == 0) std::ofstream(std::string(file) + ".saved") << "saved";
    }
    std::_Exit(0);
}

// A save killed part-way (a power cut, kill -9) leaves the data file whole:
// the last save that finished, never a cut file nor an empty one.
TEST(MyMatx, ASaveKilledPartWayLeavesAWholeDataFile) {
    char dir[] = "/tmp/zr_mymatx_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/m.dat";
    const std::vector<double> first(kSavedValues, 1.0);
    const int dims[1] = {kSavedValues};
    ASSERT_EQ(CMyMatx::Save2MatlabFile(first.data(), dims, 1, W(path).c_str()), 1);
    std::mt19937 rng(7);
    for (int round = 0; round < 5; ++round) {
        std::remove((path + ".saved").c_str());
        const pid_t saver = zrtest::SpawnSelf("MyMatxSaverChild.SaveUntilKilled", {"ZR_MYMATX_SAVER_FILE=" + path});
        ASSERT_GT(saver, 0);
        ASSERT_TRUE(zrtest::WaitUntil([&] { return access((path + ".saved").c_str(), F_OK) == 0; }, 30000))
            << "round " << round;
        // Somewhere inside one of the saves that follow.
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 20000));
        zrtest::KillChild(saver);
        CMatLab_Matrix_Data d;
        ASSERT_EQ(d.ReadDoubleFromFile(W(path).c_str()), 1) << "round " << round;
        ASSERT_EQ(d.GetMatrixDemCount(), 1) << "round " << round;
        ASSERT_EQ(d.GetMatrixDem(0), kSavedValues) << "round " << round;
        const double v = d.GetMatrixData()[0];
        EXPECT_TRUE(v == 1.0 || v == 2.0) << "round " << round;
        EXPECT_EQ(std::count(d.GetMatrixData(), d.GetMatrixData() + kSavedValues, v), kSavedValues) << "round " << round;
    }
    (void)std::system(("rm -rf " + std::string(dir)).c_str());
}

}  // namespace
