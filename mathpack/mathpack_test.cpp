/*
 * Checks how CVovoziVuzodovMathPack stores, copies, packs and files its slots, comparing exact
 * values and exact report texts. gtest builds a new fixture for each test, so slots start fresh
 * and no state passes between tests. FillPlanned writes made-up outline data and flags straight
 * into a slot, so the tests need no planning run. The tests then call the object's methods and
 * read results back through them or from the slot structure itself. Calls expected to fail run
 * inside ReportMessage, whose returned text is compared. Tables are flat arrays stored column by
 * column, which is needed to read the expected numbers.
 */
#include "mathpack/mathpack.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mathpack/report_testhelper.h"

namespace {

// The text is compared character for character, so the two spaces before the first <= matter.
// shown replaces name in the range part alone: with "iSourceDataSlot" and "iOutLineSlot" the
// message names the first and then states the range of the second.
std::string Range(const char* op, const char* name, const char* shown = nullptr) {
    return std::string("执行 ") + op + " 发生错误, " + name + " 的范围为 0  <= " + (shown ? shown : name) + " < 32";
}

// Flattens a 2-D array in storage order. The shape is lost, so 3 x 10 and 10 x 3 arrays with the
// same data compare equal; tests that care about shape check size as well. The cast makes the
// product a size_t rather than an int.
std::vector<double> Values(const emxArray_real_T& a) {
    return std::vector<double>(a.data, a.data + static_cast<size_t>(a.size[0]) * a.size[1]);
}

struct MathPackTest : testing::Test {
    std::unique_ptr<CVovoziVuzodovMathPack> mp = std::make_unique<CVovoziVuzodovMathPack>();
    // Gives direct access to the slot inside mp, so writes through the reference change what later
    // calls see. The result is dereferenced unchecked, so i must be within 0 to 31.
    OutLineParameterStruct& Slot(int i) { return *mp->GetOutLineSlotDataPointer(i); }
    // A slot with points, an outline of 2 sections in 3 dimensions and a main line.
    void FillPlanned(int i) {
        std::vector<double> pts = {0, 0, 0, 1, 1, 1, 2, 0, 1};
        // Must come before the flags are set below, because SetPositionPoints resets both validity
        // flags to 0.
        mp->SetPositionPoints(i, pts.data(), 3, 3);
        OutLineParameterStruct& s = Slot(i);
        std::vector<double> par(19 * 2);
        // Distinct values 0, 0.5 up to 18.5, so a shifted or swapped element shows up in a
        // comparison.
        for (size_t k = 0; k < par.size(); ++k) par[k] = 0.5 * k;
        StoreSlotArray(s.m_OutLinePar, par.data(), 19, 2);
        std::vector<double> main(7 * 2, 0.0);
        main[0] = 1.5;
        // With 7 rows per column, index 7 is the first row of the second column. This is the 4.25
        // that GetEndMainLineTime is expected to return.
        main[7] = 4.25;
        StoreSlotArray(s.m_MainLinePar, main.data(), 7, 2);
        StoreSlotArray(s.m_SectionTimes, par.data(), 1, 3);
        s.m_CombineVUseIndex[0] = 1;
        s.m_CombineVUseIndex[1] = 3;
        // The count tells how many leading entries of m_CombineVUseIndex are in use, here 1 and 3.
        s.m_nCombineVUseIndexCount = 2;
        s.m_fMaxAxisVels[2] = 100;
        s.m_fMaxCombineAcc = 7;
        // The flags are set by hand after the data, which makes the slot look outlined and
        // planned.
        s.m_bOutLineParameterAvalidate = 1;
        s.m_bMovementPlanningAvalidate = 1;
        s.m_nPlanningMode = 1;
    }
};

}  // namespace

TEST_F(MathPackTest, EveryOperationChecksItsSlotIndexesFirst) {
    double* p = nullptr;
    int a = 0, b = 0;
    void* buf = nullptr;
    int idx[1] = {0};
    // Pairs the expected text with a call that takes the index under test. The lambdas capture the
    // locals above by reference, so they can run only while this test's frame exists.
    struct Case {
        std::string text;
        std::function<void(int)> call;
    };
    // The other arguments are often null pointers or empty slots, so getting the range text shows
    // that the index is checked before them. Methods with two indexes appear twice, with a valid
    // value such as 5 or 0 for the other one.
    const std::vector<Case> cases = {
        {Range("GetOutLineSlotDataPointer", "iOutLineSlot"), [&](int i) { mp->GetOutLineSlotDataPointer(i); }},
        {Range("GetOutLinePointCount", "iOutLineSlot"), [&](int i) { mp->GetOutLinePointCount(i); }},
        {Range("GetOutLineDemCount", "iOutLineSlot"), [&](int i) { mp->GetOutLineDemCount(i); }},
        {Range("BeOutLineParameterAvalidate", "iOutLineSlot"), [&](int i) { mp->BeOutLineParameterAvalidate(i); }},
        {Range("BeMovementPlanningAvalidate", "iOutLineSlot"), [&](int i) { mp->BeMovementPlanningAvalidate(i); }},
        {Range("SetPositionPoints", "iOutLineSlot"), [&](int i) { mp->SetPositionPoints(i, nullptr, 1, 1); }},
        {Range("GetPositionPoints", "iOutLineSlot"), [&](int i) { mp->GetPositionPoints(i, p, a, b); }},
        {Range("SetDataList", "iDataSlot"), [&](int i) { mp->SetDataList(i, nullptr, 1, 1); }},
        {Range("GetDataList", "iDataSlot"), [&](int i) { mp->GetDataList(i, p, a, b); }},
        {Range("GetSectionDemDataList", "iSourceDataSlot", "iOutLineSlot"),
         [&](int i) { mp->GetSectionDemDataList(i, 5, idx, 0); }},
        {Range("GetSectionDemDataList", "iTargetDataSlot", "iOutLineSlot"),
         [&](int i) { mp->GetSectionDemDataList(5, i, idx, 0); }},
        {Range("CopyOutLineSlotPositionPointToDataSlot", "iOutLineSlot"),
         [&](int i) { mp->CopyOutLineSlotPositionPointToDataSlot(i, 0); }},
        {Range("CopyOutLineSlotPositionPointToDataSlot", "iDataSlot"),
         [&](int i) { mp->CopyOutLineSlotPositionPointToDataSlot(0, i); }},
        {Range("CopyPositionPointsToOtherOutLineSlot", "iSourceOutLineSlot"),
         [&](int i) { mp->CopyPositionPointsToOtherOutLineSlot(i, 5); }},
        {Range("CopyPositionPointsToOtherOutLineSlot", "iTargetOutLineSlot"),
         [&](int i) { mp->CopyPositionPointsToOtherOutLineSlot(5, i); }},
        {Range("CopyOutLineParameterToOtherOutLineSlot", "iSourceOutLineSlot"),
         [&](int i) { mp->CopyOutLineParameterToOtherOutLineSlot(i, 5); }},
        {Range("CopyOutLineParameterToOtherOutLineSlot", "iTargetOutLineSlot"),
         [&](int i) { mp->CopyOutLineParameterToOtherOutLineSlot(5, i); }},
        {Range("SavePositionPointsToFile", "iOutLineSlot"), [&](int i) { mp->SavePositionPointsToFile(i, u"x"); }},
        {Range("LoadPositionPointsFromFile", "iOutLineSlot"),
         [&](int i) { mp->LoadPositionPointsFromFile(i, u"x"); }},
        {Range("SaveOutLineSlotDataToBuffer", "iOutLineSlot"),
         [&](int i) { mp->SaveOutLineSlotDataToBuffer(i, buf, a); }},
        {Range("LoadOutLineSlotDataFromBuffer", "iOutLineSlot"),
         [&](int i) { mp->LoadOutLineSlotDataFromBuffer(nullptr, i); }},
    };
    for (const Case& c : cases) {
        // -1 and 32 are the nearest values outside the range, so an off-by-one in either bound
        // would show.
        EXPECT_EQ(ReportMessage([&] { c.call(-1); }), c.text);
        EXPECT_EQ(ReportMessage([&] { c.call(32); }), c.text);
    }
    // 0 and 31 pass the range check.
    for (int i : {0, 31}) {
        EXPECT_EQ(mp->BeOutLineParameterAvalidate(i), 0);
        // A 0 x 0 table has no elements to read, so a null data pointer goes with it.
        mp->SetDataList(i, nullptr, 0, 0);
    }
}

TEST_F(MathPackTest, StateQueriesOfOutlineSlots) {
    // Slot 3 is queried before FillPlanned fills it, so this covers the case without an outline.
    EXPECT_EQ(ReportMessage([&] { mp->GetOutLinePointCount(3); }),
              "执行 GetOutLinePointCount 错误, 对应 iOutLineSlot 没有轮廓信息, 在调用此函数之前调用类似 "
              "GetOutLineParameterFromPoints 的函数获取轮廓信息");
    EXPECT_EQ(ReportMessage([&] { mp->GetOutLineDemCount(3); }), "");
    FillPlanned(3);
    EXPECT_EQ(mp->GetOutLinePointCount(3), 3);
    EXPECT_EQ(mp->GetOutLineDemCount(3), 3);
    EXPECT_EQ(mp->GetEndMainLineTime(&Slot(3)), 4.25);
    // Planned on the controller: no main line.
    OutLineParameterStruct& s = Slot(4);
    // The planned flag is 1 but m_MainLinePar is still empty, so the flag alone does not mean that
    // there is an end time to read.
    s.m_bMovementPlanningAvalidate = 1;
    s.m_nPlanningMode = 2;
    EXPECT_EQ(ReportMessage([&] { mp->GetEndMainLineTime(&s); }), "");
    EXPECT_EQ(mp->GetOutLineSlotParameter(4), &s);
    EXPECT_EQ(mp->GetVectorsDataSlot(2)->numDimensions, 2);
    // Every slot has its own planning state behind its handle.
    EXPECT_EQ(s.m_pPlanningState.pd, &s.m_PlanningState);
}

TEST_F(MathPackTest, PointsAndTables) {
    std::vector<double> pts(15);
    for (int k = 0; k < 15; ++k) pts[k] = k * 1.5;
    // Filling the slot first sets both validity flags to 1, so the zeros checked below come from
    // SetPositionPoints.
    FillPlanned(1);
    mp->SetPositionPoints(1, pts.data(), 3, 5);
    double* p = nullptr;
    int nDem = 0, nPoint = 0;
    mp->GetPositionPoints(1, p, nDem, nPoint);
    EXPECT_EQ(nDem, 3);
    EXPECT_EQ(nPoint, 5);
    EXPECT_EQ(std::vector<double>(p, p + 15), pts);
    EXPECT_EQ(Slot(1).m_bHavePosList, 1);
    EXPECT_EQ(mp->BeOutLineParameterAvalidate(1), 0);
    EXPECT_EQ(mp->BeMovementPlanningAvalidate(1), 0);
    EXPECT_EQ(Slot(1).m_OutLinePar.size[1], 2);  // the old outline stays, no longer valid
    EXPECT_EQ(ReportMessage([&] { mp->GetPositionPoints(2, p, nDem, nPoint); }),
              "执行 GetPositionPoints 发生错误 , iOutLineSlot : 2 指定的槽没有位置数据信息");

    // Unlike GetPositionPoints, an empty data slot gives null and zero sizes. p, nDem and nPoint
    // still hold the earlier results here, so the checks prove that they are overwritten.
    mp->GetDataList(7, p, nDem, nPoint);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(nDem, 0);
    EXPECT_EQ(nPoint, 0);

    std::vector<double> table = {1, 2, 3, 4, 5, 6};  // 3 x 2
    mp->SetDataList(0, table.data(), 3, 2);
    int none[1] = {0};
    // Picking zero rows still keeps the column count: the result is 0 x 2.
    mp->GetSectionDemDataList(0, 1, none, 0);
    EXPECT_EQ(mp->GetVectorsDataSlot(1)->size[0], 0);
    EXPECT_EQ(mp->GetVectorsDataSlot(1)->size[1], 2);
    // Row indexes start at 0 and may repeat or go backwards. The table's rows are (1,4), (2,5) and
    // (3,6), so picking 2, 0, 2 gives the columns 3,1,3 and 6,4,6.
    int pick[3] = {2, 0, 2};
    mp->GetSectionDemDataList(0, 1, pick, 3);
    EXPECT_EQ(Values(*mp->GetVectorsDataSlot(1)), (std::vector<double>{3, 1, 3, 6, 4, 6}));
    // Index 3 is one past the last row. The valid 0 before it must not leave a partial result, so
    // the target keeps its previous table.
    int bad[2] = {0, 3};
    EXPECT_EQ(ReportMessage([&] { mp->GetSectionDemDataList(0, 1, bad, 2); }), "");
    EXPECT_EQ(Values(*mp->GetVectorsDataSlot(1)), (std::vector<double>{3, 1, 3, 6, 4, 6}));
    EXPECT_EQ(ReportMessage([&] { mp->GetSectionDemDataList(4, 4, bad, 2); }),
              "GetSectionDemDataList 错误，iSourceDataSlot 和 iTargetDataSlot 不能为相同的槽 ");

    mp->CopyOutLineSlotPositionPointToDataSlot(1, 9);
    EXPECT_EQ(Values(*mp->GetVectorsDataSlot(9)), pts);
    EXPECT_EQ(ReportMessage([&] { mp->CopyOutLineSlotPositionPointToDataSlot(2, 9); }),
              "执行 CopyOutLineSlotPositionPointToDataSlot 错误, iOutLineSlot1 中不含有位置点信息");
}

TEST_F(MathPackTest, CopiesBetweenOutlineSlots) {
    FillPlanned(2);
    FillPlanned(3);
    std::vector<double> pts = {9, 8};
    mp->SetPositionPoints(1, pts.data(), 2, 1);
    mp->CopyPositionPointsToOtherOutLineSlot(1, 3);  // target was speed-planned
    // Slot 1 has this flag at 0, so the 1 is the target's own value left in place.
    // SetPositionPoints differs here, as it clears both flags.
    EXPECT_EQ(mp->BeMovementPlanningAvalidate(3), 1);
    EXPECT_EQ(mp->BeOutLineParameterAvalidate(3), 0);
    EXPECT_EQ(Values(Slot(3).m_PosList), pts);

    // A source with count 0 leaves the target's entries and sets its count 0.
    Slot(2).m_nCombineVUseIndexCount = 0;
    // 77 lies beyond the count of 0. If entries were copied regardless of the count, it would
    // appear in slot 5 in place of 4.
    Slot(2).m_CombineVUseIndex[0] = 77;
    Slot(5).m_CombineVUseIndex[0] = 4;
    Slot(5).m_nCombineVUseIndexCount = 1;
    mp->CopyOutLineParameterToOtherOutLineSlot(2, 5);
    EXPECT_EQ(Slot(5).m_CombineVUseIndex[0], 4);
    EXPECT_EQ(Slot(5).m_nCombineVUseIndexCount, 0);
    EXPECT_EQ(mp->BeOutLineParameterAvalidate(5), 1);
    EXPECT_EQ(Values(Slot(5).m_OutLinePar), Values(Slot(2).m_OutLinePar));

    // Source = target fails before any content check (slot 6 holds nothing).
    for (const char* op : {"CopyPositionPointsToOtherOutLineSlot", "CopyOutLineParameterToOtherOutLineSlot"}) {
        const std::string text = std::string("执行 ") + op +
                                 " 的时候发生错误,iSourceOutLineSlot 和  iTargetOutLineSlot 的值不能相同";
        EXPECT_EQ(ReportMessage([&] {
                      // Index 4 is the first letter after "Copy", P or O, which tells the two
                      // operation names apart.
                      if (op[4] == 'P') mp->CopyPositionPointsToOtherOutLineSlot(6, 6);
                      else mp->CopyOutLineParameterToOtherOutLineSlot(6, 6);
                  }),
                  text);
    }
    EXPECT_EQ(ReportMessage([&] { mp->CopyPositionPointsToOtherOutLineSlot(6, 7); }), "");
    EXPECT_EQ(ReportMessage([&] { mp->CopyOutLineParameterToOtherOutLineSlot(6, 7); }), "");
}

TEST_F(MathPackTest, FlatFormOfSlots) {
    void* buf = nullptr;
    int len = 0;
    // The test does not free buf. It copies the bytes into vectors before saving another slot, so
    // later saves cannot affect them.
    mp->SaveOutLineSlotDataToBuffer(0, buf, len);
    // A fresh slot: 37 records, arrays 2-D 0 x 0. Walk the chain's headers.
    int records = 0;
    // A record starts with a header of four ints, 16 bytes. h[2] is the offset of its data,
    // directly after the header, and h[3] is the offset of the next record, or -1 at the end.
    // Offsets count bytes from the start of the buffer.
    for (int off = 0; off != -1; ++records) {
        const int* h = reinterpret_cast<const int*>(static_cast<const char*>(buf) + off);
        ASSERT_EQ(h[2], off + 16);
        // records counts from 0, so this is the fourth record; h[4] is the first int of its data.
        if (records == 3) {
            EXPECT_TRUE(h[0] == 4 && h[1] == 1 && h[4] == 2);  // numDimensions of m_OutLinePar
        }
        off = h[3];
    }
    EXPECT_EQ(records, 37);
    std::vector<char> fresh(static_cast<const char*>(buf), static_cast<const char*>(buf) + len);

    // A filled slot packed and unpacked into another reproduces the flat
    // form; the target keeps its planning state and information outputs.
    FillPlanned(4);
    mp->SaveOutLineSlotDataToBuffer(4, buf, len);
    std::vector<char> filled(static_cast<const char*>(buf), static_cast<const char*>(buf) + len);
    OutLineParameterStruct& t = Slot(5);
    // Gives the target an information output of a recognisable size, 1 x 4, which loading must
    // leave alone.
    StoreSlotArray(t.m_OutLineTimes, nullptr, 1, 4);
    // Moves the generator away from its starting state, so a reset during loading would fail the
    // comparison below.
    t.m_PlanningState.generator.discard(3);
    const auto generator = t.m_PlanningState.generator;
    mp->LoadOutLineSlotDataFromBuffer(filled.data(), 5);
    const OutLineParameterStruct& s = Slot(4);
    EXPECT_EQ(t.m_bHavePosList, 1);
    EXPECT_EQ(t.m_bOutLineParameterAvalidate, 1);
    EXPECT_EQ(t.m_bMovementPlanningAvalidate, 1);
    EXPECT_EQ(t.m_nPlanningMode, 1);
    EXPECT_EQ(Values(t.m_OutLinePar), Values(s.m_OutLinePar));
    EXPECT_EQ(Values(t.m_MainLinePar), Values(s.m_MainLinePar));
    EXPECT_EQ(Values(t.m_PosList), Values(s.m_PosList));
    EXPECT_EQ(Values(t.m_SectionTimes), Values(s.m_SectionTimes));
    EXPECT_EQ(t.m_nCombineVUseIndexCount, 2);
    EXPECT_EQ(t.m_CombineVUseIndex[1], 3);
    EXPECT_EQ(t.m_fMaxAxisVels[2], 100);
    EXPECT_EQ(t.m_fMaxCombineAcc, 7);
    EXPECT_EQ(t.m_OutLineTimes.size[1], 4);
    EXPECT_TRUE(t.m_PlanningState.generator == generator);

    // Loading a slot's own buffer into itself changes nothing.
    mp->SaveOutLineSlotDataToBuffer(4, buf, len);
    // Source bytes and target belong to the same object, so loading must not spoil the buffer
    // while it replaces the slot's contents.
    mp->LoadOutLineSlotDataFromBuffer(buf, 4);
    mp->SaveOutLineSlotDataToBuffer(4, buf, len);
    EXPECT_EQ(std::vector<char>(static_cast<const char*>(buf), static_cast<const char*>(buf) + len), filled);

    // A fresh slot's buffer clears a used slot.
    mp->LoadOutLineSlotDataFromBuffer(fresh.data(), 5);
    // The flags hold 0 or 1, so a sum of 0 means that all three are cleared.
    EXPECT_EQ(t.m_bHavePosList + t.m_bOutLineParameterAvalidate + t.m_bMovementPlanningAvalidate, 0);
    EXPECT_EQ(t.m_OutLinePar.size[1], 0);
    EXPECT_EQ(t.m_nCombineVUseIndexCount, 0);
    EXPECT_EQ(t.m_fMaxAxisVels[2], 0);

    // The slot index is valid here, so the null check is reached; with a bad index the range text
    // comes first.
    EXPECT_EQ(ReportMessage([&] { mp->LoadOutLineSlotDataFromBuffer(nullptr, 5); }),
              "调用 LoadOutLineSlotDataFromBuffer 错误, 参数 pbuf 的指针不能为 0");
}

TEST_F(MathPackTest, DamagedSlotBufferLeavesTheSlotUnchanged) {
    FillPlanned(4);
    void* buf = nullptr;
    int len = 0;
    mp->SaveOutLineSlotDataToBuffer(4, buf, len);
    std::vector<char> damaged(static_cast<const char*>(buf), static_cast<const char*>(buf) + len);
    // Record 5 holds the sizes of m_OutLinePar: make it claim 20 rows, so the
    // values record no longer matches.
    int off = 0;
    // Follows the next-record offset four times, from the first record to the fifth.
    for (int r = 0; r < 4; ++r) off = reinterpret_cast<const int*>(damaged.data() + off)[3];
    int* sizes = reinterpret_cast<int*>(damaged.data() + off + 16);
    // Stops the test if the walk reached a different record, before its bytes are changed.
    ASSERT_EQ(sizes[0], 19);
    // The sizes now ask for 20 x 2 = 40 values while the values record still holds 38.
    sizes[0] = 20;
    std::vector<double> pts = {5, 6};
    mp->SetPositionPoints(6, pts.data(), 1, 2);
    EXPECT_EQ(ReportMessage([&] { mp->LoadOutLineSlotDataFromBuffer(damaged.data(), 6); }).find("执行"),
              std::string::npos);
    // The records before the damaged one are intact, yet nothing from them may reach the slot. The
    // whole buffer has to be checked before the first field is stored.
    EXPECT_EQ(Slot(6).m_bHavePosList, 1);
    EXPECT_EQ(Slot(6).m_bOutLineParameterAvalidate, 0);
    EXPECT_EQ(Values(Slot(6).m_PosList), pts);
    EXPECT_EQ(Slot(6).m_OutLinePar.size[0], 0);
}

TEST_F(MathPackTest, PointFiles) {
    // mkdtemp replaces the X characters in place, so the template must be a writable array and not
    // a string literal.
    char tmpl[] = "/tmp/zr_mathpack_XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    const std::u16string file = Utf8ToUtf16(dir + "/points.dat");
    std::vector<double> pts(30);
    for (int k = 0; k < 30; ++k) pts[k] = k - 0.25;
    mp->SetPositionPoints(1, pts.data(), 3, 10);
    mp->SavePositionPointsToFile(1, file.c_str());
    // The file holds doubles: the number of dimensions, the two sizes, then the values. That makes
    // 3 * 8 + 30 * 8 = 264 bytes.
    EXPECT_EQ(std::filesystem::file_size(dir + "/points.dat"), 264u);
    FillPlanned(2);
    mp->LoadPositionPointsFromFile(2, file.c_str());
    EXPECT_EQ(Values(Slot(2).m_PosList), pts);
    EXPECT_EQ(Slot(2).m_PosList.size[0], 3);
    // As with copying points between slots, loading them clears the outline flag and keeps the
    // planned flag.
    EXPECT_EQ(mp->BeMovementPlanningAvalidate(2), 1);
    EXPECT_EQ(mp->BeOutLineParameterAvalidate(2), 0);
    // Saving over an existing file replaces it.
    mp->SetPositionPoints(1, pts.data(), 2, 1);
    mp->SavePositionPointsToFile(1, file.c_str());
    // 3 * 8 + 2 * 8 = 40 bytes; a leftover tail of the longer file would make it larger.
    EXPECT_EQ(std::filesystem::file_size(dir + "/points.dat"), 40u);

    // Cut short, or 3-D: the report, the slot unchanged.
    std::filesystem::resize_file(dir + "/points.dat", 32);
    EXPECT_EQ(ReportMessage([&] { mp->LoadPositionPointsFromFile(2, file.c_str()); }), "");
    {
        // Three dimensions of size 1 and one value. At 40 bytes it is as long as the valid file
        // before, so the dimension count is what sets it apart.
        const double three[] = {3, 1, 1, 1, 7};
        // The temporary stream closes at the end of the statement, so the data is in the file
        // before the load below.
        std::ofstream(dir + "/points.dat", std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(three), sizeof three);
    }
    EXPECT_EQ(ReportMessage([&] { mp->LoadPositionPointsFromFile(2, file.c_str()); }), "");
    EXPECT_EQ(Values(Slot(2).m_PosList), pts);
    EXPECT_EQ(ReportMessage([&] { mp->SavePositionPointsToFile(7, file.c_str()); }), "");  // no points
    std::filesystem::remove_all(dir);
}
