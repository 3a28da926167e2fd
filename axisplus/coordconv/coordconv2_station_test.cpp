// Loading by station id: station tables written by the test into a
// temporary program folder with a test key, and the chain store.
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>

#include "axisplus/coordconv/coordconv2_station.h"
#include "axisplus/coordconv/coordconv2_store.h"
#include "axisplus/coordconv/coordconv2_testhelper.h"
#include "basekit/serialize/serialize_json.h"
#include "basekit/system/mysafefileedit.h"
#include "basekit/system/tracelog.h"
#include "testsupport/tracelogsince.h"

using namespace coordconv2_test;
namespace st = coordconv2_station;

namespace {

// Loads conversion objects by id, from sealed station tables and from the chain store, and checks
// both what arrives and what a refusal leaves behind. The fixture creates a temporary folder,
// points the loader and the store at it and installs this key; WriteStation then lays down four
// good tables, which a case may spoil before it calls Add. Refusal cases start from Prior, an
// object with its members filled, and compare it with a copy through ExpectSame. The folder, the
// key and the store's registrations outlive a single test, so they are undone after use.
const CString kTestKey(u"00112233445566778899aabbccddeeff00112233445566778899aabbccdd");

CMyArray<char> Chars(const CBuffer& b) {
    CMyArray<char> out;
    out.SetData(reinterpret_cast<const char*>(b.GetBuffer()), b.GetLogicalBufferSize());
    return out;
}

// Extents and values need not agree. Record({3, 1}, {1, 2}) gives a header that promises three
// values and a body of two, which the refusal cases rely on.
CMyArray<char> Record(std::vector<int> extents, std::vector<double> values) {
    CMyArray<int> e;
    for (int x : extents) e.Add(x);
    return st::MatrixRecord(e, A(values));
}

// A temporary program folder that the station loader and the chain store
// read in place of the program's own; removed at the end.
class StationFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the X characters in place, so this has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/coordconv2_station_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        // Names are appended to the folder without a separator, so the slash has to be part of it.
        root += "/";
        const CString folder(root.c_str());
        st::SetProgramFolderForTest(&folder);
        st::SetStationTableKeyForTest(&kTestKey);
        // The payload of a chain table is the ConvBuffer of a loaded object, which lets a test
        // compare the buffer after a station load with these bytes directly.
        chainBytes = Chars(Loaded(TrRotRotChain()).ConvBuffer);
    }
    void TearDown() override {
        // Both seams go back before the folder is deleted, so that a later test is not sent to a
        // directory that no longer exists.
        st::SetProgramFolderForTest(nullptr);
        st::SetStationTableKeyForTest(nullptr);
        std::filesystem::remove_all(root);
    }

public:
    // The helpers from here on are public because the spoil functions call them through a
    // StationFolder&. A test class derived from the fixture may not reach protected members
    // through a reference to its base.
    std::string Dir(int station) const { return root + std::to_string(station) + "/"; }
    // A key other than the default gives a file that exists but was sealed for someone else. The
    // ASSERT inside leaves only this helper when it fails, not the test that called it.
    void Write(int station, const WCHAR* table, const CMyArray<char>& payload, const CString& key = kTestKey) {
        std::filesystem::create_directories(Dir(station));
        CMySafeFileEdit file;
        file.SetKey(key);
        const CString path = CString(Dir(station).c_str()) + table;
        ASSERT_EQ(file.ExportFile(path.GetString(), payload), 1);
    }
    void Remove(int station, const WCHAR* table) {
        // Removing a table that is already gone is not an error here; the call just returns false.
        std::filesystem::remove(Dir(station) + Utf16ToUtf8(table));
    }
    // A complete station: kinds 0, 1, 1; point (10, 20, 30); vector (0, 0, 1).
    void WriteStation(int station) {
        // Kinds lie in one row with a column per axis; the same three values as a 3 x 1 column are
        // refused.
        Write(station, st::kRotateTable, Record({1, 3}, {0, 1, 1}));
        Write(station, st::kChainTable, chainBytes);
        Write(station, st::kPointTable, Record({3, 1}, {10, 20, 30}));
        // The vector table is 3 x 3, yet the load is expected to give the single vector (0, 0, 1),
        // equal to the third column of this identity.
        Write(station, st::kVectorTable, Record({3, 3}, {1, 0, 0, 0, 1, 0, 0, 0, 1}));
    }

    std::string root;
    CMyArray<char> chainBytes;
};

// A loaded object with every member the station load writes set.
Conv2 Prior() {
    // The station id and both offset lists differ from those of a fresh object, so a load that
    // writes even one of them before it fails is noticed. The one rotation offset is also what the
    // chain store test expects to find kept.
    Conv2 c = Loaded(ChainB());
    c.m_nStationID = 42;
    c.gcRotatePointOffset.Add(V3(1, 1, 1));
    c.gcTargetPointOffset.Add(V3(2, 2, 2));
    return c;
}

void ExpectSame(const Conv2& a, const Conv2& b, const std::string& what) {
    // EXPECT and not ASSERT, so that one difference does not hide those in the members after it.
    EXPECT_EQ(Bytes(a.ConvBuffer), Bytes(b.ConvBuffer)) << what;
    EXPECT_EQ(a.bRotateAxis, b.bRotateAxis) << what;
    EXPECT_EQ(a.OrgTarget.BeSame(b.OrgTarget), 1) << what;
    EXPECT_EQ(a.OrgTarget.BeSameSize(b.OrgTarget), 1) << what;
    EXPECT_EQ(a.gcRotatePointOffset, b.gcRotatePointOffset) << what;
    EXPECT_EQ(a.gcTargetPointOffset, b.gcTargetPointOffset) << what;
    EXPECT_EQ(a.m_nStationID, b.m_nStationID) << what;
}

}  // namespace

TEST(CoordConv2MatrixRecord, ReadsWhatItsExtentsCover) {
    // The sevens mark the outputs: a successful read must replace them, and in the refused cases
    // below they must survive.
    CMyArray<int> e = I({7});
    CMyArray<double> v = A({7});
    EXPECT_EQ(st::ReadMatrixRecord(Record({3, 1}, {10, 20, 30}), e, v), 1);
    EXPECT_EQ(e, I({3, 1}));
    EXPECT_EQ(v, A({10, 20, 30}));
    CMyArray<char> extra = Record({1, 2}, {5, 6});
    // Seventeen bytes are two doubles and one byte more, so the surplus is not even a whole number
    // of values.
    for (int i = 0; i < 17; ++i) extra.Add(1);
    EXPECT_EQ(st::ReadMatrixRecord(extra, e, v), 1);
    EXPECT_EQ(v, A({5, 6}));

    // Raw doubles, for headers the writer would not make.
    auto raw = [](std::vector<double> xs) {
        // The bytes are copied in the order of the host, which is the record's order on a
        // little-endian machine.
        CMyArray<char> b;
        for (double x : xs) {
            const char* p = reinterpret_cast<const char*>(&x);
            for (int i = 0; i < 8; ++i) b.Add(p[i]);
        }
        return b;
    };
    // d, one extent and one value take 24 bytes; with 23 the value has only seven of its eight.
    CMyArray<char> partial = Record({1}, {4});
    partial.DelEndData();  // the last value one byte short
    // The first record promises 3 x 1 = 3 values and carries two. The fractional headers are
    // followed by enough values that cutting 1.5 to 1 or 2.5 to 2 would give a readable record, so
    // the fraction itself has to be the reason for the refusal.
    struct Case {
        const char* what;
        CMyArray<char> bytes;
    } refused[] = {
        {"empty", CMyArray<char>()},
        {"d 2, extents 3 and 1, two values", Record({3, 1}, {1, 2})},
        {"the second extent missing", raw({2, 3})},
        {"a value cut short", partial},
        {"fractional d", raw({1.5, 3, 1, 2, 3})},
        {"fractional extent", raw({1, 2.5, 1, 2, 3})},
        {"negative d", raw({-1})},
        {"NaN extent", raw({1, std::nan("")})},
    };
    for (const Case& k : refused) {
        CMyArray<int> ke = I({7});
        CMyArray<double> kv = A({7});
        EXPECT_EQ(st::ReadMatrixRecord(k.bytes, ke, kv), 0) << k.what;
        EXPECT_EQ(ke, I({7})) << k.what;
        EXPECT_EQ(kv, A({7})) << k.what;
    }
}

TEST_F(StationFolder, LoadsStationTablesAndRecordsOffsets) {
    WriteStation(3);
    Conv2 c;
    // Three triples: one for each of the two rotation axes, then one for the single target point.
    // Hence rotation offset 1 is (0, 0, 2) and the target offset is (0.5, 0, 0).
    const double offsets[] = {0, 0, 1, 0, 0, 2, 0.5, 0, 0};
    ASSERT_EQ(c.Add(3, offsets), 1);
    EXPECT_EQ(c.m_nStationID, 3);
    EXPECT_EQ(c.bRotateAxis, I({0, 1, 1}));
    EXPECT_EQ(Bytes(c.ConvBuffer), std::vector<unsigned char>(chainBytes.GetData(), chainBytes.GetData() + chainBytes.GetSize()));
    EXPECT_EQ(c.OrgTarget.BeSame(MakeTarget({V3(0, 0, 1)}, {P3(10, 20, 30)})), 1);
    ASSERT_EQ(c.gcRotatePointOffset.GetSize(), 2);
    EXPECT_EQ(c.gcRotatePointOffset[1], V3(0, 0, 2));
    ASSERT_EQ(c.gcTargetPointOffset.GetSize(), 1);
    EXPECT_EQ(c.gcTargetPointOffset[0], V3(0.5, 0, 0));

    // The same station again: 1 at once, the first offsets kept, even with
    // the files gone.
    Remove(3, st::kRotateTable);
    const double other[] = {9, 9, 9, 9, 9, 9, 9, 9, 9};
    EXPECT_EQ(c.Add(3, other), 1);
    // Null does not clear the offsets on this early return; they are emptied when a load really
    // runs, as in the next step.
    EXPECT_EQ(c.Add(3, nullptr), 1);
    EXPECT_EQ(c.gcTargetPointOffset[0], V3(0.5, 0, 0));

    // After a tLinerConv load it reads again, and without offsets both lists empty.
    WriteStation(3);
    // Loading a chain directly sets the station id back to 0. Without that, the next Add(3) would
    // again return at once and read nothing.
    c.Add(ChainB(), CMyArray<V3>());
    EXPECT_EQ(c.m_nStationID, 0);
    ASSERT_EQ(c.Add(3, nullptr), 1);
    EXPECT_EQ(c.bRotateAxis, I({0, 1, 1}));
    EXPECT_EQ(c.gcRotatePointOffset.GetSize(), 0);
    EXPECT_EQ(c.gcTargetPointOffset.GetSize(), 0);

    // The loaded chain converts: the offsets go to the target point.
    const double pointOffset[] = {0, 0, 0, 0, 0, 0, 0, 0, 5};
    Conv2 d;
    ASSERT_EQ(d.Add(3, pointOffset), 1);
    // With all axes at zero the target stays where the table put it, so z is 30 from the point
    // table plus 5 from the last offset triple.
    const Target t = d.Conv_RotateUnitRound(A({0, 0, 0}), nullptr);
    EXPECT_NEAR(t.Point[0][2], 35, 1e-12);

    // Station 10 reads the folder named 10; kinds 0.9 truncate to 0.
    WriteStation(10);
    // Fractions are refused in d and in the extents, but not in the kind values themselves.
    Write(10, st::kRotateTable, Record({1, 3}, {0.9, 1, 1}));
    Conv2 ten;
    ASSERT_EQ(ten.Add(10, nullptr), 1);
    EXPECT_EQ(ten.bRotateAxis, I({0, 1, 1}));
    EXPECT_EQ(ten.m_nStationID, 10);
}

TEST_F(StationFolder, AFaultyStationChangesNothing) {
    // A missing table 1, 3 or 4 raises this box, and table 1 a second one with the folder; a
    // missing table 2 and the faults in content or key leave only a trace.
    const std::string box1 = "打开工位文件路径失败 .";
    struct Case {
        const char* what;
        std::function<void(StationFolder&)> spoil;
        std::vector<std::string> boxes;
        std::string traced;
    } cases[] = {
        {"table 1 missing", [](StationFolder& f) { f.Remove(3, st::kRotateTable); }, {box1, "<folder> 导入文件失败 ."},
         "BeRotateOrBasisEx"},
        {"table 2 missing", [](StationFolder& f) { f.Remove(3, st::kChainTable); }, {}, "SpaceCoordinateConversionStructEx"},
        {"table 3 missing", [](StationFolder& f) { f.Remove(3, st::kPointTable); }, {box1}, "Org_Target_Pose_Points_BEx"},
        {"table 4 missing", [](StationFolder& f) { f.Remove(3, st::kVectorTable); }, {box1}, "Org_Target_Pose_Vectors_BEx"},
        {"point as 1 x 3", [](StationFolder& f) { f.Write(3, st::kPointTable, Record({1, 3}, {10, 20, 30})); }, {},
         "Org_Target_Pose_Points_BEx"},
        {"vector as 3 x 1", [](StationFolder& f) { f.Write(3, st::kVectorTable, Record({3, 1}, {0, 0, 1})); }, {},
         "Org_Target_Pose_Vectors_BEx"},
        {"kinds in a column", [](StationFolder& f) { f.Write(3, st::kRotateTable, Record({3, 1}, {0, 1, 1})); }, {},
         "BeRotateOrBasisEx"},
        {"kind 2", [](StationFolder& f) { f.Write(3, st::kRotateTable, Record({1, 3}, {0, 2, 1})); }, {},
         "BeRotateOrBasisEx"},
        {"no axis", [](StationFolder& f) { f.Write(3, st::kRotateTable, Record({1, 0}, {})); }, {},
         "BeRotateOrBasisEx"},
        {"point as 3 x 2", [](StationFolder& f) { f.Write(3, st::kPointTable, Record({3, 2}, {10, 20, 30, 1, 2, 3})); },
         {}, "Org_Target_Pose_Points_BEx"},
        {"empty chain", [](StationFolder& f) { f.Write(3, st::kChainTable, CMyArray<char>()); }, {},
         "SpaceCoordinateConversionStructEx"},
        {"payload shorter than its extents",
         [](StationFolder& f) { f.Write(3, st::kPointTable, Record({3, 1}, {10, 20})); }, {}, "Org_Target_Pose_Points_BEx"},
        {"wrong key",
         [](StationFolder& f) {
             // This key has the right length and form, so the refusal comes from opening the file
             // and not from the check of the setting.
             f.Write(3, st::kRotateTable, Record({1, 3}, {0, 1, 1}),
                     CString(u"ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"));
         },
         {}, "BeRotateOrBasisEx"},
        {"no key setting",
         [](StationFolder&) {
             // Four digits count as no key at all, so the trace has to name the setting and not a
             // table.
             const CString shortKey(u"0011");
             st::SetStationTableKeyForTest(&shortKey);
         },
         {}, "ZR_STATION_TABLE_KEY"},
    };
    for (const Case& k : cases) {
        // The case before may have left a short key or a spoilt table, so each round starts from
        // the good key and four fresh tables.
        st::SetStationTableKeyForTest(&kTestKey);
        WriteStation(3);
        k.spoil(*this);
        Conv2 c = Prior();
        const Conv2 before = c;
        // Taken before the call, so that the text searched below was written by this load.
        const zrtest::TraceLogSince traceFrom(TraceLogPath());
        // Add returns 0 or 1, so -1 still standing shows that the call did not come back.
        int result = -1;
        SetMessageBoxCapture(true);
        // Boxes left from earlier calls are dropped, so the list taken after Add belongs to this
        // case.
        TakeCapturedMessageBoxes();
        EXPECT_NO_THROW(result = c.Add(3, nullptr)) << k.what;
        const std::vector<MessageBoxRecord> boxes = TakeCapturedMessageBoxes();
        SetMessageBoxCapture(false);
        EXPECT_EQ(result, 0) << k.what;
        ExpectSame(c, before, k.what);
        std::vector<std::string> texts;
        for (const MessageBoxRecord& b : boxes) texts.push_back(Utf16ToUtf8(b.text));
        std::vector<std::string> want = k.boxes;
        // The folder is known only at run time. The marker is eight characters long, so substr(8)
        // keeps the text after it and the station's real folder goes in front.
        for (std::string& w : want)
            if (w.rfind("<folder>", 0) == 0) w = Dir(3) + w.substr(8);
        EXPECT_EQ(texts, want) << k.what;
        EXPECT_NE(traceFrom.Text().find(k.traced), std::string::npos) << k.what;

        // The next call for the same station tries again.
        st::SetStationTableKeyForTest(&kTestKey);
        // Had the failed call recorded id 3, the next Add would return 1 without reading any
        // table.
        WriteStation(3);
        EXPECT_EQ(c.Add(3, nullptr), 1) << k.what;
        EXPECT_EQ(c.m_nStationID, 3) << k.what;
    }
}

TEST_F(StationFolder, InvalidOffsetsReportBeforeAnythingChanges) {
    WriteStation(3);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The accepted range has a gap around zero: 1e-310 of either sign is refused while 0 and
    // 1e-300 pass, and 1e20 itself is the last value allowed.
    for (double bad : {nan, 1e-310, -1e-310, 1.0000001e20}) {
        Conv2 c = Prior();
        const Conv2 before = c;
        // The bad value is the y of the second triple, so a check of the first triple alone would
        // miss it.
        const double offsets[] = {0, 0, 0, 0, bad, 0, 0, 0, 0};
        ReportOf([&] { c.Add(3, offsets); });
        ExpectSame(c, before, std::to_string(bad));
    }
    for (double good : {0.0, 1e-300, 1e20, -1e20}) {
        // A fresh object each time, because a second Add(3) on the same one returns early.
        Conv2 c;
        const double offsets[] = {0, 0, 0, 0, good, 0, 0, 0, 0};
        EXPECT_EQ(c.Add(3, offsets), 1) << good;
    }
}

TEST_F(StationFolder, OtherIdsComeFromTheChainStore) {
    // Nothing stored: 0, the object unchanged.
    for (__int64 id : {11LL, -1LL}) {
        Conv2 c = Prior();
        const Conv2 before = c;
        EXPECT_EQ(c.Add(id, nullptr), 0);
        ExpectSame(c, before, std::to_string(id));
    }
    // An id of 0 on a fresh object is the id it holds.
    EXPECT_EQ(Conv2().Add(0, nullptr), 1);

    // A registered chain: offsets added to the rotation and target points.
    ASSERT_EQ(CoordConvChainStore_Register(11, TrRotRotChain()), 1);
    Conv2 c = Prior();
    // The first triple moves the rotation point of axis 1 from (1, 0, 0) to (1, 0, 5), the second
    // that of axis 2 from the origin to (1, 0, 0), and the third the tool point from (0, 2, 0) to
    // (0, 2.5, 0).
    const double offsets[] = {0, 0, 5, 1, 0, 0, 0, 0.5, 0};
    ASSERT_EQ(c.Add(11, offsets), 1);
    // The store lives as long as the process, so the chain is taken out again before a failing
    // check can leave it to other tests.
    CoordConvChainStore_Remove(11);
    EXPECT_EQ(c.m_nStationID, 11);
    ASSERT_EQ(c.gcTargetPointOffset.GetSize(), 1);
    EXPECT_EQ(c.gcTargetPointOffset[0], V3(0, 0.5, 0));
    EXPECT_EQ(c.gcRotatePointOffset.GetSize(), 1);  // kept
    EXPECT_EQ(c.OrgTarget.BeSame(MakeTarget({V3(0, 0, 1)}, {P3(0, 2.5, 0)})), 1);
    // The same chain without offsets, its points then moved by hand, must give the same buffer
    // byte for byte.
    Conv2::tLinerConv expected = Conv2::ToLinerConv(TrRotRotChain(), CMyArray<V3>());
    expected.gcRotatePoint[1] = P3(1, 0, 5);
    expected.gcRotatePoint[2] = P3(1, 0, 0);
    expected.gcOrgTargetPoint[0] = P3(0, 2.5, 0);
    Conv2 byHand;
    byHand.Add(expected);
    EXPECT_EQ(Bytes(c.ConvBuffer), Bytes(byHand.ConvBuffer));

    // A chain the load would refuse is not registered.
    Chain bound = ChainB();
    // Targets have to be bound to the last axis of the chain; this binding breaks that rule and
    // nothing else.
    bound.m_gcOrgTarget[0].nBindAxis = 1;
    EXPECT_EQ(CoordConvChainStore_Register(12, bound), 0);

    // From CoordConvChains/<id>.json in the program's folder.
    std::filesystem::create_directories(root + "CoordConvChains");
    Chain fileChain = TrRotRotChain();
    CStructSerializeMethod_Json json;
    // The id is printed with its sign, so the file for -7 is named -7.json.
    const CString path = CString((root + "CoordConvChains/-7.json").c_str());
    ASSERT_EQ(json.Serialize2File_NoCopy(fileChain, path.GetString()), 1);
    Conv2 fromFile;
    ASSERT_EQ(fromFile.Add(-7, nullptr), 1);
    EXPECT_EQ(fromFile.m_nStationID, -7);
    EXPECT_EQ(Bytes(fromFile.ConvBuffer), Bytes(Loaded(fileChain).ConvBuffer));

    // A malformed file or a refused chain: 0, traced.
    const zrtest::TraceLogSince traceFrom(TraceLogPath());
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // Add opens it.
    std::ofstream(root + "CoordConvChains/13.json") << "{ not json";
    const CString boundPath = CString((root + "CoordConvChains/14.json").c_str());
    // This file is well formed and fails on the binding of its target, whereas 13.json fails while
    // it is parsed.
    ASSERT_EQ(json.Serialize2File_NoCopy(bound, boundPath.GetString()), 1);
    Conv2 refused = Prior();
    const Conv2 before = refused;
    EXPECT_EQ(refused.Add(13, nullptr), 0);
    EXPECT_EQ(refused.Add(14, nullptr), 0);
    ExpectSame(refused, before, "refused files");
    const std::string traced = traceFrom.Text();
    EXPECT_NE(traced.find("13.json"), std::string::npos);
    EXPECT_NE(traced.find("14.json"), std::string::npos);
}
