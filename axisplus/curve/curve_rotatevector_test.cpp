// The rotate-vector exchange file: the template for a missing file, the
// plane points of the alignment poses and the record written back.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "axisplus/curve/curve_inv_testhelper.h"
#include "axisplus/curve/curve_rotatevector_testhelper.h"
#include "axisplus/curve/curve_testhelper.h"
#include "basekit/serialize/serialize_json.h"
#include "platform/win/textconv.h"
#include "testsupport/boxcapture.h"
#include "testsupport/damagedcopies.h"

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

// Every truncation of an exchange file, a byte changed at every offset,
// seeded multi-byte changes and absurd numbers in each position: each run
// either raises the report that a pose of another axis count or too few
// plane points raise, writing nothing, or writes its output record whole; no
// damaged copy crashes it, and the input file is left as it was. The output
// path is relative, so that a damaged one still names a file in the folder.
TEST_F(RotateVector, ADamagedExchangeFileIsRefusedOrWrittenWhole) {
    const fs::path was = fs::current_path();
    fs::current_path(dir);
    CExchangeFile good;
    good.strOutputPath = u"out.json";
    good.gcPlane = Poses({{0, 0, 0}, {5, 0, 0}, {0, 4, 1}});
    good.gcTarget = Poses({{1, 1, 1}});
    good.gfVector = Doubles({0.25, 0.5, 1});
    good.gfPoint = Doubles({7, 8, 9});
    Write("in.json", good);
    std::string bytes;
    {
        std::ifstream in(dir + "/in.json", std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    int written = 0, reported = 0;
    auto one = [&](const std::string& copy) {
        { std::ofstream(dir + "/in.json", std::ios::binary | std::ios::trunc) << copy; }
        fs::remove(dir + "/out.json");
        int r = 0;
        bool report = false;
        try {
            r = e.CalRotateVector(Path("in.json").c_str());
        } catch (const CMy_Assert_Exception&) {
            report = true;
        }
        boxes.Texts();
        std::string after;
        {
            std::ifstream in(dir + "/in.json", std::ios::binary);
            after.assign(std::istreambuf_iterator<char>(in), {});
        }
        if (report) {
            ++reported;
            ASSERT_EQ(after, copy);
            ASSERT_FALSE(fs::exists(dir + "/out.json"));
            return;
        }
        ++written;
        ASSERT_EQ(r, 1);
        // The record went where its output path says: out.json, or the input
        // itself when the file gave none.
        CExchangeFile out;
        const bool toInput = !fs::exists(dir + "/out.json");
        ASSERT_NE(Read(Path(toInput ? "in.json" : "out.json"), out), 0);
        if (!toInput) {
            ASSERT_EQ(after, copy);
        }
    };
    zrtest::ForEachDamagedCopy(bytes, 19, -1, 300, one);
    CExchangeFile absurd = good;
    for (double v : {double(NAN), double(INFINITY), -double(INFINITY), 1e308, -1e308})
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 3; ++k) {
                absurd = good;
                absurd.gcPlane[i][k] = v;
                Write("in.json", absurd);
                std::ifstream in(dir + "/in.json", std::ios::binary);
                one(std::string(std::istreambuf_iterator<char>(in), {}));
            }
    fs::current_path(was);
    EXPECT_GT(written, 0);
    EXPECT_GT(reported, 0);
}
