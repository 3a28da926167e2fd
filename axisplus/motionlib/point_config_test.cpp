/*
 * Checks the point records and the homing records by saving them to a blob and loading them again.
 * Range checks run through tables of valid and invalid settings, stored order is compared as lists
 * of keys, and older files are imitated by small classes that save fewer members under the current
 * class's text. The expected unit names and key lists must change together with the records they
 * describe.
 */
#include "axisplus/motionlib/point_config.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "axisplus/motionlib/motionlib_testhelper.h"
#include "axisplus/motionlib/seekorigin.h"

using mltest::ExpectReport;

namespace {

// One range check: inside turns a new record into one that can be saved, and outside then spoils
// it.
template <class T>
struct CheckCase {
    const char* name;
    std::function<void(T&)> inside, outside;
};

// Saves a valid and an invalid record for each case. The valid one must save without an exception,
// the invalid one must raise exactly one report naming unit.
template <class T>
void RunChecks(const std::vector<CheckCase<T>>& cases, const char* unit) {
    for (const auto& c : cases) {
        T good;
        c.inside(good);
        CBuffer blob;
        EXPECT_NO_THROW(good.SaveAllClassParameterToHashOpt(blob)) << c.name;
        T bad;
        // inside is applied to the bad record too, so the member set by outside is the one that
        // fails. Without it a new C_DataInOutParam would already be refused for its channel -1,
        // with the same unit in the report, and the case would pass without testing its own
        // member.
        c.inside(bad);
        c.outside(bad);
        ExpectReport([&] { bad.SaveAllClassParameterToHashOpt(blob); }, unit, c.name);
    }
}

}  // namespace

TEST(PointConfig, SaveChecks) {
    // The pairs sit on either side of a limit: CAN id 15 saves and 16 does not, index 47 saves and
    // 48 does not.
    RunChecks<C_IoInParam>({{"iCANID", [](auto& p) { p.iCANID = 15; }, [](auto& p) { p.iCANID = 16; }},
                            {"iCANID low", [](auto& p) { p.iCANID = -1; }, [](auto& p) { p.iCANID = -2; }},
                            {"iChannel", [](auto& p) { p.iChannel = 0; }, [](auto& p) { p.iChannel = -1; }},
                            {"iIndex", [](auto& p) { p.iIndex = 47; }, [](auto& p) { p.iIndex = 48; }},
                            {"bInvert", [](auto& p) { p.bInvert = 1; }, [](auto& p) { p.bInvert = 2; }}},
                           "MotionLib/C_IoInParam");
    RunChecks<C_IoOutParam>({{"iChannel", [](auto& p) { p.iChannel = 255; }, [](auto& p) { p.iChannel = 256; }},
                             {"iIndex", [](auto& p) { p.iIndex = 0; }, [](auto& p) { p.iIndex = -1; }},
                             {"bManual", [](auto& p) { p.bManual = 1; }, [](auto& p) { p.bManual = 2; }}},
                            "MotionLib/C_IoOutParam");
    // Each inside function sets a channel because the default -1 cannot be saved. The first case
    // tests that default itself, by putting -1 back.
    RunChecks<C_DataInOutParam>(
        {{"channel of a new point", [](auto& p) { p.iChannel = 0; }, [](auto& p) { p.iChannel = -1; }},
         {"iNetID", [](auto& p) { p.iChannel = 0; }, [](auto& p) { p.iNetID = 2; }},
         {"iNetID 0", [](auto& p) { p.iChannel = 0; }, [](auto& p) { p.iNetID = 0; }},
         {"iDataType", [](auto& p) { p.iChannel = 0, p.iDataType = 0; }, [](auto& p) { p.iDataType = 9; }},
         {"iCANID", [](auto& p) { p.iChannel = 1, p.iCANID = -1; }, [](auto& p) { p.iCANID = 16; }}},
        "MotionLib/C_DataInOutParam");
    // -1 stands for no axis or no input and must save, so -2 is the first refused value.
    RunChecks<CAnalog2Axis>({{"iAxis", [](auto& p) { p.iAxis = -1; }, [](auto& p) { p.iAxis = -2; }},
                             {"iDataIn", [](auto& p) { p.iDataIn = -1; }, [](auto& p) { p.iDataIn = -2; }}},
                            "MotionLib/Analog2Axis");
}

TEST(PointConfig, StoredOrderAndDataType) {
    C_DataInOutParam d;
    // A channel is needed before the record can be saved at all. The data type 3 differs from the
    // default 8, so finding 3 in the copy shows that it was really stored and loaded.
    d.iChannel = 2;
    d.iDataType = 3;
    d.strName = u"AD1";
    const std::vector<std::string> keys = {"iCANID",    "iChannel",   "strName",  "iNetID",
                                           "fBaseData", "fAmplitude", "iDataType", "m_cDate.m_dt"};
    EXPECT_EQ(mltest::Keys(mltest::Entries(d), "class C_DataInOutParam"), keys);
    C_DataInOutParam e;
    mltest::Copy(d, e);
    EXPECT_EQ(e.iDataType, 3);
    EXPECT_EQ(e.iChannel, 2);
    EXPECT_TRUE(e.strName == u"AD1");

    // Inputs, outputs and axis mappings can be saved with their defaults, so no member has to be
    // set first.
    C_IoInParam in;
    EXPECT_EQ(mltest::Keys(mltest::Entries(in), "class C_IoInParam"),
              (std::vector<std::string>{"iCANID", "iChannel", "iIndex", "bInvert", "strName", "m_cDate.m_dt"}));
    C_IoOutParam out;
    EXPECT_EQ(mltest::Keys(mltest::Entries(out), "class C_IoOutParam"),
              (std::vector<std::string>{"iCANID", "iChannel", "iIndex", "strName", "bManual", "m_cDate.m_dt"}));
    CAnalog2Axis map;
    EXPECT_EQ(mltest::Keys(mltest::Entries(map), "class CAnalog2Axis"),
              (std::vector<std::string>{"strName", "iAxis", "iDataIn", "m_cDate.m_dt"}));
}

// A file written before the data type was stored leaves the member as it is.
namespace {
// Saves a data point with the channel as its one member besides those of the base class, as a file
// without the data type key would hold it.
class OldDataPoint : public C_Class2DataBase {
public:
    void OptSaveAndLoadDataStore(AutoSaveDataStruct& sd, CHashOpt& store, int nMode, const char* pPrefix) override {
        RecordClassType(sd, store);
        Member(sd, store, nMode, iChannel, "iChannel", pPrefix);
        C_Class2DataBase::OptSaveAndLoadDataStore(sd, store, nMode, pPrefix);
    }
    // Differs from the default -1 of C_DataInOutParam, so a loaded 6 proves that the file was
    // read.
    int iChannel = 6;
};
}  // namespace
// Gives the old class the text of the current one, so its entries are stored under the class name
// that C_DataInOutParam loads.
ZR_DECLARE_CLASS_TEXT("class C_DataInOutParam", OldDataPoint)

TEST(PointConfig, FileWithoutDataTypeKeepsTheMember) {
    OldDataPoint old;
    CBuffer blob;
    old.SaveAllClassParameterToHashOpt(blob);
    C_DataInOutParam d;
    // Neither the default 8 nor a value in the file: 5 remains only if the load leaves a member
    // without a key untouched.
    d.iDataType = 5;
    d.LoadMismatchData(0);
    d.LoadAllClassParameterFromHashOpt(blob);
    EXPECT_EQ(d.iChannel, 6);
    EXPECT_EQ(d.iDataType, 5);
}

TEST(SeekOrigin, SaveChecks) {
    // The reports name the unit C_ReturnZero, not the class. fMultiple must be above zero, so 1e-9
    // saves and 0 does not. NaN has its own case because each ordered comparison with it is false,
    // and a test for values of zero or less would let it through. The last case shows that the
    // manufacturer id and the driver data are saved without a check; its CAN id -2 is there to
    // give the case a failing half.
    RunChecks<C_SeekOriginComb>(
        {{"iAxis", [](auto& g) { g.iAxis = -1; }, [](auto& g) { g.iAxis = -2; }},
         {"iIoIn", [](auto& g) { g.iIoIn = 3; }, [](auto& g) { g.iIoIn = -2; }},
         {"bDir", [](auto& g) { g.bDir = 1; }, [](auto& g) { g.bDir = 2; }},
         {"fMultiple", [](auto& g) { g.fMultiple = 1e-9; }, [](auto& g) { g.fMultiple = 0; }},
         {"fMultiple NaN", [](auto& g) { g.fMultiple = 1; }, [](auto& g) { g.fMultiple = NAN; }},
         {"bZeroOffsetRaito", [](auto& g) { g.bZeroOffsetRaito = 1; }, [](auto& g) { g.bZeroOffsetRaito = 2; }},
         {"method", [](auto& g) { g.nSeekOriginMathodType = 1; }, [](auto& g) { g.nSeekOriginMathodType = 2; }},
         {"source", [](auto& g) { g.nSeekOriginFunctionSource = 0; },
          [](auto& g) { g.nSeekOriginFunctionSource = -1; }},
         {"sSpeed", [](auto& g) { g.sSpeed.fAcc = 2; }, [](auto& g) { g.sSpeed.fAcc = 0; }},
         {"iCANID", [](auto& g) { g.iCANID = 15; }, [](auto& g) { g.iCANID = 16; }},
         {"nChannel", [](auto& g) { g.nChannel = 255; }, [](auto& g) { g.nChannel = 256; }},
         {"unchecked members", [](auto& g) { g.nDriverManufacturerID = 5, g.cAbsoluteDriverAppendData.SetBuffer("abc", 3); },
          [](auto& g) { g.iCANID = -2; }}},
        "MotionLib/C_ReturnZero");
}

namespace {
// A homing group of a file written before the Z-search direction had a key.
class OldGroup : public C_Class2DataBase {
public:
    void OptSaveAndLoadDataStore(AutoSaveDataStruct& sd, CHashOpt& store, int nMode, const char* pPrefix) override {
        RecordClassType(sd, store);
        Member(sd, store, nMode, bDir, "bDir", pPrefix);
        Member(sd, store, nMode, range, "fSeekIndex_Range_pulse", pPrefix);
        // Without withDir the key is missing from the blob altogether, which is different from a
        // stored direction of 0.
        if (withDir) Member(sd, store, nMode, seekDir, "bSeekIndex_Dir", pPrefix);
        C_Class2DataBase::OptSaveAndLoadDataStore(sd, store, nMode, pPrefix);
    }
    int bDir = 0;
    double range = 300;
    bool withDir = false;
    int seekDir = 0;
};
}  // namespace
ZR_DECLARE_CLASS_TEXT("class C_SeekOriginComb", OldGroup)

TEST(SeekOrigin, ZSearchDirectionOfOlderFiles) {
    // The first two rows have no stored direction: it is taken from bDir and the range changes
    // sign, so bDir 0 with 300 gives direction 0 and -300. The last two have one: direction and
    // range come back as stored, even where bDir is 1 and the direction 0.
    struct Case {
        int bDir;
        double range;
        bool withDir;
        int seekDir;
        int expectDir;
        double expectRange;
    } cases[] = {
        {0, 300, false, 0, 0, -300},
        {1, -500, false, 0, 1, 500},
        {0, 300, true, 1, 1, 300},  // a stored direction stays, with the range's sign
        {1, -20, true, 0, 0, -20},
    };
    for (const Case& c : cases) {
        OldGroup old;
        old.bDir = c.bDir, old.range = c.range, old.withDir = c.withDir, old.seekDir = c.seekDir;
        CBuffer blob;
        old.SaveAllClassParameterToHashOpt(blob);
        C_SeekOriginComb g;
        g.LoadMismatchData(0);
        g.LoadAllClassParameterFromHashOpt(blob);
        EXPECT_EQ(g.bSeekIndex_Dir, c.expectDir) << c.bDir << " " << c.range;
        EXPECT_EQ(g.fSeekIndex_Range_pulse, c.expectRange) << c.bDir << " " << c.range;
        // A group that holds the other direction from an earlier load reads
        // the file the same way: the direction comes from the file only.
        C_SeekOriginComb reused;
        // Starts from the opposite of the expected result. In the first row that is 1: a load that
        // kept it as if it came from the file would end with 1 instead of 0.
        reused.bSeekIndex_Dir = 1 - c.expectDir;
        reused.LoadMismatchData(0);
        reused.LoadAllClassParameterFromHashOpt(blob);
        EXPECT_EQ(reused.bSeekIndex_Dir, c.expectDir) << c.bDir << " " << c.range;
        EXPECT_EQ(reused.fSeekIndex_Range_pulse, c.expectRange) << c.bDir << " " << c.range;
    }
    // A group nobody loaded saves the marker; read back it converts.
    C_SeekOriginComb fresh;
    // This value marks a direction that has not been set. It is the default of a new group, and a
    // load replaces it.
    EXPECT_EQ(fresh.bSeekIndex_Dir, -1351953124);
    C_SeekOriginComb back;
    mltest::Copy(fresh, back);
    // Saving must leave the marker in the saved object; the conversion belongs to the load.
    EXPECT_EQ(fresh.bSeekIndex_Dir, -1351953124);
    EXPECT_EQ(back.bSeekIndex_Dir, 0);
    // The default range 10000 changes sign along with the conversion. In the round trip below,
    // where a direction is set, it stays 10000.
    EXPECT_EQ(back.fSeekIndex_Range_pulse, -10000.0);
}

TEST(SeekOrigin, StoredOrderAndRoundTrip) {
    C_SeekOriginComb g;
    g.strName = u"Z";
    g.iAxis = 1;
    g.bSeekIndex_Dir = 1;
    // Needs more than 32 bits: cut down to 32, this value would become 0.
    g.nAbsoluteValueBaseReferencePos = -(1LL << 40);
    // The length is passed explicitly because the data contains zero bytes; treated as text it
    // would end after the first byte.
    g.cAbsoluteDriverAppendData.SetBuffer("\x03\x00\x00\x00\x02\x00\x00\x00", 8);
    g.sSpeed.fVel = 7;
    const std::vector<std::string> keys = {
        "strName", "iAxis", "iIoIn", "bDir", "fMultiple", "bSetZeroOffset", "fZeroOffset", "bZeroOffsetRaito",
        "fZeroOffsetRaito", "bGotoZero", "sSpeed", "nSeekOriginMathodType", "fZeroOffsetAdjVal", "iCANID",
        "nChannel", "fSeekIndex_Range_pulse", "nSeekOriginFunctionSource", "bSeekIndex_Dir", "bAbsoluteValueAxis",
        "nAbsoluteValueBaseReferencePos", "nDriverManufacturerID", "cAbsoluteDriverAppendData", "m_cDate.m_dt"};
    // Keys keeps the entries of the named class, so a nested record such as sSpeed appears here by
    // its own key, without entries stored under another class.
    EXPECT_EQ(mltest::Keys(mltest::Entries(g), "class C_SeekOriginComb"), keys);
    C_SeekOriginComb h;
    mltest::Copy(g, h);
    EXPECT_TRUE(h.strName == u"Z");
    EXPECT_EQ(h.bSeekIndex_Dir, 1);
    EXPECT_EQ(h.fSeekIndex_Range_pulse, 10000.0);
    EXPECT_EQ(h.nAbsoluteValueBaseReferencePos, -(1LL << 40));
    EXPECT_EQ(h.cAbsoluteDriverAppendData == g.cAbsoluteDriverAppendData, 1);
    EXPECT_EQ(h.sSpeed.fVel, 7);
}

TEST(SeekOrigin, Sequences) {
    C_SeekOriginSequence s;
    // A new sequence already has its four entries. One is set and the last is left at -1, so the
    // copy shows that unused entries are stored too.
    s.iComb[0] = 2;
    C_SeekOriginSequence t;
    mltest::Copy(s, t);
    EXPECT_EQ(t.iComb.GetSize(), 4);
    EXPECT_EQ(t.iComb[0], 2);
    EXPECT_EQ(t.iComb[3], -1);
    // -1 is an allowed entry, as the copy above shows, and -2 is refused.
    s.iComb[1] = -2;
    CBuffer blob;
    ExpectReport([&] { s.SaveAllClassParameterToHashOpt(blob); }, "MotionLib/C_ReturnZero", "entry -2");
    // A new sequence, because s would already be refused for its entry -2 and the report could not
    // be put down to iAuxAction.
    C_SeekOriginSequence u;
    u.iAuxAction = -2;
    ExpectReport([&] { u.SaveAllClassParameterToHashOpt(blob); }, "MotionLib/C_ReturnZero", "action -2");
}
