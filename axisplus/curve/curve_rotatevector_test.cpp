// The rotate-vector exchange file: the template for a missing file, the
// plane points of the alignment poses and the record written back.
#include <filesystem>
#include <fstream>
#include <string>

#include "axisplus/curve/curve_inv_testhelper.h"
#include "axisplus/curve/curve_rotatevector_testhelper.h"
#include "axisplus/curve/curve_testhelper.h"
#include "basekit/serialize/serialize_json.h"
#include "platform/win/textconv.h"
#include "testsupport/boxcapture.h"

using namespace curve_test;
namespace fs = std::filesystem;

namespace {

class RotateVector : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/rotatevector_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        e.m_gcInv_Conv.Add(PlainConv(ChainXYZ()));
    }
    void TearDown() override { fs::remove_all(dir); }
    std::u16string Path(const std::string& name) const { return Utf8ToUtf16((fs::path(dir) / name).string()); }
    void Write(const std::string& name, const CExchangeFile& x) {
        CStructSerializeMethod_Json json;
        ASSERT_EQ(json.Serialize2File_NoCopy(const_cast<CExchangeFile&>(x), Path(name).c_str()), 1);
    }
    static int Read(const std::u16string& path, CExchangeFile& x) {
        CStructSerializeMethod_Json json;
        return json.DeSerializeFromFile(x, path.c_str());
    }
    static CMyArray<CMyArray<double>> Poses(const std::vector<std::vector<double>>& poses) {
        CMyArray<CMyArray<double>> a;
        for (const auto& p : poses) a.Add(Doubles(p));
        return a;
    }
    size_t Entries() const { return static_cast<size_t>(std::distance(fs::directory_iterator(dir), {})); }

    std::string dir;
    CCurve_Edit e;
    zrtest::BoxCapture boxes;
};

}  // namespace

TEST_F(RotateVector, WithoutExactlyOneConversionRecordNothingIsWritten) {
    for (int records : {0, 2}) {
        e.m_gcInv_Conv.SetArraySize(0);
        for (int i = 0; i < records; ++i) e.m_gcInv_Conv.Add(PlainConv(ChainXYZ()));
        const std::u16string path = Path("x.json");
        EXPECT_EQ(ReportOf([&] { e.CalRotateVector(path.c_str()); }), u"") << records;
        EXPECT_EQ(Entries(), 0u) << records;
        EXPECT_TRUE(boxes.Texts().empty()) << records;
    }
}

TEST_F(RotateVector, AMissingFileGetsATemplateAfterTheBox) {
    const std::u16string path = Path("new.json");
    EXPECT_EQ(e.CalRotateVector(path.c_str()), 1);
    EXPECT_EQ(boxes.Texts(), std::vector<std::u16string>({u"\"输出文件\"字段空白 , 默认改为\"" + path + u"\""}));
    CExchangeFile x;
    ASSERT_NE(Read(path, x), 0);
    EXPECT_EQ(std::u16string(x.strOutputPath.GetBuffer()), path);
    ASSERT_EQ(x.gcPlane.GetSize(), 2);
    ASSERT_EQ(x.gcTarget.GetSize(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(Std(x.gcPlane[i]), std::vector<double>(3, 0.0)) << i;
        EXPECT_EQ(Std(x.gcTarget[i]), std::vector<double>(3, 0.0)) << i;
    }
    EXPECT_EQ(Std(x.gfVector), std::vector<double>(3, 0.0));
    EXPECT_EQ(Std(x.gfPoint), std::vector<double>(3, 0.0));
}

TEST_F(RotateVector, TooFewOrCollinearPlanePointsRaiseTheReportAndWriteNothing) {
    struct Case {
        const char* what;
        std::vector<std::vector<double>> poses;
    };
    const std::vector<Case> cases = {
        {"no pose", {}},
        {"one pose: its point and the point moved by its vector", {{1, 2, 3}}},
        // The second pose's point moved by (0, 1, 0) lies on the line of
        // the two points.
        {"two poses along the vector", {{0, 0, 0}, {0, 5, 0}}},
        {"a pose of another axis count", {{0, 0, 0}, {5, 0}}},
    };
    for (const Case& c : cases) {
        CExchangeFile in;
        in.strOutputPath = Utf8ToUtf16(dir + "/out.json").c_str();
        in.gcPlane = Poses(c.poses);
        Write("in.json", in);
        EXPECT_THROW(e.CalRotateVector(Path("in.json").c_str()), CMy_Assert_Exception) << c.what;
        EXPECT_FALSE(fs::exists(dir + "/out.json")) << c.what;
    }
}

TEST_F(RotateVector, TwoPosesAreCheckedAndTheRecordGoesToItsOutputPathAsRead) {
    CExchangeFile in;
    // Written on Windows: the separators become '/'.
    in.strOutputPath = Utf8ToUtf16(dir + "\\out.json").c_str();
    in.gcPlane = Poses({{0, 0, 0}, {5, 0, 0}});
    in.gcTarget = Poses({{1, 1, 1}});
    in.gfVector = Doubles({0.25, 0.5, 1});
    in.gfPoint = Doubles({7, 8, 9});
    Write("in.json", in);
    ASSERT_EQ(e.CalRotateVector(Path("in.json").c_str()), 1);
    EXPECT_TRUE(boxes.Texts().empty());
    CExchangeFile out;
    ASSERT_NE(Read(Path("out.json"), out), 0);
    EXPECT_EQ(std::u16string(out.strOutputPath.GetBuffer()), Path("out.json"));
    ASSERT_EQ(out.gcPlane.GetSize(), 2);
    EXPECT_EQ(Std(out.gcPlane[1]), std::vector<double>({5, 0, 0}));
    ASSERT_EQ(out.gcTarget.GetSize(), 1);
    EXPECT_EQ(Std(out.gcTarget[0]), std::vector<double>({1, 1, 1}));
    EXPECT_EQ(Std(out.gfVector), std::vector<double>({0.25, 0.5, 1}));
    EXPECT_EQ(Std(out.gfPoint), std::vector<double>({7, 8, 9}));
    // The input is left as it was.
    CExchangeFile again;
    ASSERT_NE(Read(Path("in.json"), again), 0);
    EXPECT_EQ(std::u16string(again.strOutputPath.GetBuffer()), Utf8ToUtf16(dir + "\\out.json"));
}

// A record whose mechanical offset has values left over at the end (seven for
// a chain that takes nine) is converted with the two vectors it holds.
TEST_F(RotateVector, ARecordWithValuesLeftOverAtTheEndOfItsOffsetIsUsed) {
    CCurve_Edit::C_Conv c = ConvB(false);
    c.gfMechine_Offset = Doubles({1, 0, 0, 0, 2, 0, 7});
    e.m_gcInv_Conv.SetArraySize(0);
    e.m_gcInv_Conv.Add(c);
    CExchangeFile in;
    in.strOutputPath = Utf8ToUtf16(dir + "/out.json").c_str();
    in.gcPlane = Poses({{0, 0, 0, 0, 0}, {5, 0, 0, 0, 0}});
    Write("in.json", in);
    int result = 0;
    EXPECT_NO_THROW(result = e.CalRotateVector(Path("in.json").c_str()));
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(fs::exists(dir + "/out.json"));
}
