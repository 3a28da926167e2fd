/*
 * Saves small fixture classes into hash stores and loads them back, checking both the records
 * written and the values restored. Each fixture lists its members through ProcessMember in one
 * override, which serves saving and loading alike, so member order fixes the value ids that the
 * tests look up. Files are matched to classes by text, and several tests load data written by one
 * struct into another to provoke the rename, type redirect and class selection questions. Those
 * questions go through a process-wide hook that ScriptedSelect answers from a queue, so a script
 * has to exist before the load it is meant to answer.
 */
#include "basekit/persist/autosaveclassdata.h"

#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "basekit/persist/selectlist.h"
#include "basekit/persist/storekey.h"
#include "basekit/hashstore/hashgather.h"
#include "basekit/system/filetest_testhelper.h"
#include "platform/win/msgbox.h"

// Smallest record: one double. It is nested by value, used as a list element and derived from, so
// its member v shows how prefixes and owner class texts behave in each place.
struct NcInner : CAutoSaveClassData {
    double v = 0;
    void OptSaveAndLoadDataStore(AutoSaveDataStruct& sd, CHashOpt& store, int nMode, const char* pPrefix) override {
        CheckAndSaveBackLinkClassTypeOfCSmartPointerClassSave(sd, store, "class NcInner");
        ProcessMember(sd, store, nMode, v, "v", "class NcInner", pPrefix);
        CAutoSaveClassData::OptSaveAndLoadDataStore(sd, store, nMode, pPrefix);
    }
};
// The macro specialises a global template, so it must stand outside the unnamed namespaces. That
// is why the fixtures sit at global scope and the test namespace is closed and reopened around
// them. It also enters the text in the run-time map during static construction.
ZR_DECLARE_CLASS_TEXT("class NcInner", NcInner)

struct NcConfig : CAutoSaveClassData {
    int m_nAxis = 1;
    double m_fSpeed = 2.5;
    unsigned char m_bFlag = 7;
    __int64 m_nBig = -5;
    CMyStringW m_strName = u"名字";
    CString m_strPath = u"/p";
    CAutoSaveStringW m_strAuto;
    CBuffer m_cBytes;
    CHashOpt m_cStore;
    CMyArray<int> m_cList;
    NcInner m_cA, m_cB;
    // The order of these calls is part of what the tests check: m_nAxis gets id 0, m_bFlag id 2,
    // m_strName id 4 and m_strPath id 5. Inserting or moving a member above them shifts the ids
    // expected in RecordsAndRoundTrip.
    void OptSaveAndLoadDataStore(AutoSaveDataStruct& sd, CHashOpt& store, int nMode, const char* pPrefix) override {
        const char* c = "class NcConfig";
        CheckAndSaveBackLinkClassTypeOfCSmartPointerClassSave(sd, store, c);
        ProcessMember(sd, store, nMode, m_nAxis, "m_nAxis", c, pPrefix);
        ProcessMember(sd, store, nMode, m_fSpeed, "m_fSpeed", c, pPrefix);
        ProcessMember(sd, store, nMode, m_bFlag, "m_bFlag", c, pPrefix);
        ProcessMember(sd, store, nMode, m_nBig, "m_nBig", c, pPrefix);
        ProcessMember(sd, store, nMode, m_strName, "m_strName", c, pPrefix);
        ProcessMember(sd, store, nMode, m_strPath, "m_strPath", c, pPrefix);
        ProcessMember(sd, store, nMode, m_strAuto, "m_strAuto", c, pPrefix);
        ProcessMember(sd, store, nMode, m_cBytes, "m_cBytes", c, pPrefix);
        ProcessMember(sd, store, nMode, m_cStore, "m_cStore", c, pPrefix);
        ProcessMember(sd, store, nMode, m_cList, "m_cList", c, pPrefix);
        ProcessMember(sd, store, nMode, m_cA, "m_cA", c, pPrefix);
        ProcessMember(sd, store, nMode, m_cB, "m_cB", c, pPrefix);
        CAutoSaveClassData::OptSaveAndLoadDataStore(sd, store, nMode, pPrefix);
    }
};
ZR_DECLARE_CLASS_TEXT("class NcConfig", NcConfig)

// Two versions of one class for the matching flows.
struct NcOld : CAutoSaveClassData {
    // The defaults double as the saved values. NcNew starts its members at 0, so a 41 or 3 found
    // there can only have come from the file.
    int m_nOld = 41;
    int m_nOther = 3;
    double m_fRate = 0.5;
    NcInner m_cPart;
    void OptSaveAndLoadDataStore(AutoSaveDataStruct& sd, CHashOpt& store, int nMode, const char* pPrefix) override {
        // The owner text is "class X" here and in NcNew, although the struct names differ. The
        // loader therefore sees one class whose members have changed.
        ProcessMember(sd, store, nMode, m_nOld, "m_nOld", "class X", pPrefix);
        ProcessMember(sd, store, nMode, m_nOther, "m_nOther", "class X", pPrefix);
        ProcessMember(sd, store, nMode, m_fRate, "m_fRate", "class X", pPrefix);
        ProcessMember(sd, store, nMode, m_cPart, "m_cPart", "class X", pPrefix);
    }
};
ZR_DECLARE_CLASS_TEXT("class X", NcOld)

struct NcPart2 : NcInner {};
// NcPart2 inherits the override, so v is still registered under "class NcInner". Just the type
// text of a member holding an NcPart2 differs, which is what makes a type redirect necessary.
ZR_DECLARE_CLASS_TEXT("class NcPart2", NcPart2)

struct NcNew : CAutoSaveClassData {
    int m_nNew = 0;
    int m_nOther = 0;
    // No saved member has this name, and the rate in NcOld is a double, so it adds one more
    // unmatched member to a load.
    int m_nRateAsInt = 0;
    NcPart2 m_cPart2;
    // Neither switch is saved. With both off, m_nNew is the one member whose name NcOld does not
    // write, so a load has a single question to ask.
    bool withPart2 = false;
    bool withRate = false;
    void OptSaveAndLoadDataStore(AutoSaveDataStruct& sd, CHashOpt& store, int nMode, const char* pPrefix) override {
        ProcessMember(sd, store, nMode, m_nNew, "m_nNew", "class X", pPrefix);
        ProcessMember(sd, store, nMode, m_nOther, "m_nOther", "class X", pPrefix);
        if (withRate) ProcessMember(sd, store, nMode, m_nRateAsInt, "m_nRateAsInt", "class X", pPrefix);
        if (withPart2) ProcessMember(sd, store, nMode, m_cPart2, "m_cPart2", "class X", pPrefix);
    }
};

namespace {

using namespace zr_storekey;

std::string Text(CHashOpt& s, const CStoreKey& k) {
    const char* t = FindText(s, k);
    return t ? t : "<none>";
}

// Scripted list selection: records each question, answers from a queue
// (an answer >= 0 picks that entry, -1 cancels); Cancel when empty.
struct ScriptedSelect {
    std::deque<int> answers;
    std::vector<std::u16string> titles;
    std::vector<std::vector<std::u16string>> lists;
    ScriptedSelect() {
        // The lambda captures this, so the object must stay in place while the hook is set. Title
        // and list are recorded before the answer is looked up, so cancelled questions count in
        // titles too.
        ZrSetSelectFromListHook([this](const CMyStringW& title, const CMyArray<CMyStringW>& list, CStringA& chosen, int& index) {
            titles.emplace_back(title.GetBuffer());
            lists.emplace_back();
            for (int i = 0; i < list.GetSize(); ++i) lists.back().emplace_back(list[i].GetBuffer());
            // An empty queue cancels without popping. A load that repeats a refused question
            // therefore gets a Cancel once the script runs out, instead of the same bad pick
            // forever.
            if (answers.empty() || answers.front() < 0) {
                if (!answers.empty()) answers.pop_front();
                return 0;
            }
            // The index decides the choice. The text in chosen is a filler, and
            // DerivationClassSelection still expects the real class name to come back.
            index = answers.front();
            answers.pop_front();
            chosen = "x";
            return 1;
        });
        SetMessageBoxCapture(true);
        // Discards boxes captured earlier, so a test counts just those raised after its script was
        // created.
        TakeCapturedMessageBoxes();
    }
    ~ScriptedSelect() {
        // The hook must go before the object does, since it points into it. With two scripts
        // alive, the later one holds the hook, and destroying it leaves no hook rather than
        // restoring the earlier one.
        ZrSetSelectFromListHook(nullptr);
        SetMessageBoxCapture(false);
    }
};

TEST(NameClassData, RecordsAndRoundTrip) {
    NcConfig a;
    a.m_nAxis = 8;
    a.m_strName = u"";
    a.m_strAuto = u"auto";
    // The length is passed explicitly because the data starts with a zero byte, which would end a
    // C string at once.
    a.m_cBytes.SetBuffer("\x00\x01", 2);
    a.m_cList.Add(4);
    a.m_cList.Add(5);
    a.m_cA.v = 1.25;
    a.m_cB.v = -3;
    a.m_cStore.AddIndexKey(1).BindLogInVar(2);
    a.m_cStore++;
    CBuffer blob;
    // The buffer is then opened as a plain store, so the records can be checked independently of
    // the loading code.
    a.SaveAllClassParameterToHashOpt(blob);
    CHashOpt s;
    ASSERT_EQ(s.LoadFromMem(blob), 1);
    // Value ids from 0 in registration order, each with its three texts.
    EXPECT_EQ(Text(s, CStoreKey(1).Int(0)), "m_nAxis");
    EXPECT_EQ(Text(s, CStoreKey(2).Int(0)), "class NcConfig");
    EXPECT_EQ(Text(s, CStoreKey(3).Int(0)), "int");
    EXPECT_EQ(Text(s, CStoreKey(3).Int(4)), "class CMyStringW");
    EXPECT_EQ(Text(s, CStoreKey(3).Int(5)), "class ATL::CStringT<wchar_t,class StrTraitMFC_DLL<wchar_t,class ATL::ChTraitsCRT<wchar_t> > >");
    const unsigned char* data = nullptr;
    EXPECT_EQ(FindData(s, CStoreKey(4).Int(0), data), 4);
    EXPECT_EQ(ReadInt(data), 8);
    EXPECT_EQ(FindData(s, CStoreKey(4).Int(2), data), 1);  // unsigned char
    EXPECT_EQ(FindData(s, CStoreKey(5).Int(4), data), 2);  // an empty text: its terminator
    // The nested member v of class NcInner is declared once for m_cA and m_cB,
    // saved under the prefixed names.
    int declared = 0;
    for (int id = 0; id < 40; ++id) declared += Text(s, CStoreKey(10).Int(id)) == "v";
    EXPECT_EQ(declared, 1);
    bool prefixed = false;
    // The prefix is joined to the member name without a separator: "m_cB" and "v" give "m_cBv".
    for (int id = 0; id < 40; ++id) prefixed = prefixed || Text(s, CStoreKey(1).Int(id)) == "m_cBv";
    EXPECT_TRUE(prefixed);

    NcConfig b;
    b.LoadMismatchData(0);
    // A non-empty start value makes the length check below meaningful: 0 shows that the saved
    // empty text replaced it, not that the member was skipped.
    b.m_strName = u"x";
    b.LoadAllClassParameterFromHashOpt(blob);
    EXPECT_EQ(b.m_nAxis, 8);
    EXPECT_EQ(b.m_strName.GetLength(), 0);
    EXPECT_EQ(b.m_strAuto == u"auto", true);
    EXPECT_EQ(b.m_cBytes.GetLogicalBufferSize(), 2);
    EXPECT_EQ(b.m_cList.GetSize(), 2);
    EXPECT_EQ(b.m_cList[1], 5);
    EXPECT_EQ(b.m_cA.v, 1.25);
    EXPECT_EQ(b.m_cB.v, -3);
    EXPECT_EQ(b.m_cStore.GetRecordCount(), 1);
    CBuffer again;
    // Saving an unchanged object twice must give identical bytes, so the stored form may not
    // depend on addresses or on leftovers of the first save.
    a.SaveAllClassParameterToHashOpt(again);
    EXPECT_EQ(again == blob, 1);

    filetest::TempDir dir;
    const CMyStringW path = filetest::W(dir.path() + "cfg.zrcfg");
    EXPECT_EQ(a.SaveAllClassParameterToHashOpt(path, 0), 1);
    NcConfig c;
    c.LoadAllClassParameterFromHashOpt(path, 0);
    EXPECT_EQ(c.m_nAxis, 8);
    // A save that cannot write its file says so (the path lies under a file).
    EXPECT_EQ(a.SaveAllClassParameterToHashOpt(filetest::W(dir.path() + "cfg.zrcfg/under.zrcfg"), 0), 0);
    // Bytes that are no store change nothing and ask no question.
    ScriptedSelect select;
    // Questions stay switched on for this object, since LoadMismatchData(0) is not called. An
    // empty titles list thus shows that the junk was rejected before any member matching began.
    NcConfig d;
    d.m_nAxis = 5;
    CBuffer junk;
    junk.SetBuffer("not a store at all", 18);
    d.LoadAllClassParameterFromHashOpt(junk);
    EXPECT_EQ(d.m_nAxis, 5);
    EXPECT_EQ(d.m_strName == CMyStringW(u"名字"), 1);
    EXPECT_TRUE(select.titles.empty());
}

TEST(NameClassData, TypeNamesAndRegisterValue) {
    AutoSaveDataStruct sd;
    EXPECT_STREQ(CAutoSaveClassData::GetTypeName<double>(sd), "double");
    EXPECT_STREQ(CAutoSaveClassData::GetTypeName<CMyStringW>(sd), "class CMyStringW");
    // The size 12 is the 11 characters of "class Other" plus the terminator, which is needed
    // because the entry is read back as a C string. An entry in this map takes precedence over the
    // declared text of CBuffer.
    WriteData(sd.m_cMapStore, CStoreKey(28).Text("class CBuffer"), "class Other", 12);
    EXPECT_STREQ(CAutoSaveClassData::GetTypeName<CBuffer>(sd), "class Other");
    CHashOpt store;
    // Ids come back in order of registration in a fresh store: m0 gives 0, m1 gives 1 and m2 gives
    // 2.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(CAutoSaveClassData::RegisterValue(sd, store, ("m" + std::to_string(i)).c_str(), "class C", "int"),
                  static_cast<unsigned>(i));
    EXPECT_EQ(Text(store, CStoreKey(1).Int(2)), "m2");
    EXPECT_EQ(Text(store, CStoreKey(3).Int(1)), "int");
}

TEST(NameClassData, RenameAsksOncePerLoad) {
    NcOld old;
    CBuffer blob;
    old.SaveAllClassParameterToHashOpt(blob);
    ScriptedSelect sel;
    // One answer is enough: m_nOther is matched by name and not asked about. Entry 0 is m_nOld, so
    // m_nNew receives 41.
    sel.answers = {0};
    NcNew n;
    n.LoadAllClassParameterFromHashOpt(blob);
    EXPECT_EQ(n.m_nNew, 41);
    EXPECT_EQ(n.m_nOther, 3);
    ASSERT_EQ(sel.titles.size(), 1u);
    EXPECT_EQ(sel.titles[0], u"选择变量 (int) (class X)::(m_nNew) 对应于原先保存的文件中变量名字\r\n请咨询技术人员或默认<按\"取消\">处理");
    // The list leaves out m_nOther, which the program class already matches. It is not filtered by
    // type, so doubles and class members are offered for an int, and the nested v appears under
    // its own class.
    EXPECT_EQ(sel.lists[0], (std::vector<std::u16string>{u"(int) (class X)::(m_nOld)", u"(double) (class X)::(m_fRate)",
                                                         u"(class NcInner) (class X)::(m_cPart)", u"(double) (class NcInner)::(v)"}));
    // The mapping lives for one call: the next load asks again.
    NcNew again;
    again.LoadAllClassParameterFromHashOpt(blob);
    EXPECT_EQ(sel.titles.size(), 2u);  // cancelled by the empty script
    EXPECT_EQ(again.m_nNew, 0);
    // Without questions nothing is asked.
    NcNew quiet;
    // With questions off, the unmatched m_nNew is passed over while members with matching names
    // still load.
    quiet.LoadMismatchData(0);
    quiet.LoadAllClassParameterFromHashOpt(blob);
    EXPECT_EQ(sel.titles.size(), 2u);
    EXPECT_EQ(quiet.m_nOther, 3);
}

TEST(NameClassData, RefusedChoiceAndRedirects) {
    NcOld old;
    old.m_cPart.v = 9.5;
    CBuffer blob;
    old.SaveAllClassParameterToHashOpt(blob);
    ScriptedSelect sel;
    // m_nNew: a double offered for an int is refused, then Cancel.
    // m_nRateAsInt: cancelled. m_cPart2 (class NcPart2): the class NcInner
    // member redirects the type.
    NcNew n;
    n.withRate = true;
    n.withPart2 = true;
    // Traced by entry: 1 offers m_fRate for m_nNew and is refused, -1 cancels the repeat, -1
    // cancels m_nRateAsInt, and 2 picks m_cPart for m_cPart2. The redirect starts another attempt,
    // where the empty queue cancels m_cPart2. That makes five questions, so the two members
    // cancelled earlier are not asked about again within the load.
    sel.answers = {1, -1, -1, 2};
    n.LoadAllClassParameterFromHashOpt(blob);
    auto boxes = TakeCapturedMessageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, u"变量类型重定向: 转换的内存变量必须都为class类结构才允许转换, 文件指向的类型为 int , 而指向的类型为 double ,请重新选着");
    EXPECT_EQ(boxes[1].text, u"变量类型重定向: 选择的变量的类型和目标变量的类型不一致, 文件指向的类型为 class NcPart2 , 而指向的类型为 class NcInner , 类型将被重新定向!!!!");
    EXPECT_EQ(sel.titles.size(), 5u);  // the refused choice asked again; m_cPart2 asked again after its redirect
    EXPECT_EQ(sel.titles[0], sel.titles[1]);
    EXPECT_EQ(n.m_cPart2.v, 0);  // the member name still differs: asked in the next attempt, cancelled
    EXPECT_EQ(n.m_nNew, 0);

    // A rename then a redirect in one attempt: the rename is dropped and asked again.
    ScriptedSelect sel2;
    NcNew m;
    m.withPart2 = true;
    // The first 0 and 2 rename m_nNew and redirect the type of m_cPart2. The second pair answers
    // the new attempt: 0 renames m_nNew again, and 2 now settles the member name, so both 41 and
    // 9.5 arrive.
    sel2.answers = {0, 2, 0, 2};
    m.LoadAllClassParameterFromHashOpt(blob);
    ASSERT_GE(sel2.titles.size(), 3u);
    EXPECT_EQ(sel2.titles[2], sel2.titles[0]);  // m_nNew asked again after the redirect
    EXPECT_EQ(m.m_nNew, 41);
    EXPECT_EQ(m.m_cPart2.v, 9.5);
}

TEST(NameClassData, DerivationClassSelection) {
    ScriptedSelect sel;
    CHashOpt store;
    WriteData(store, CStoreKey(0), nullptr, 0);
    // The store is built by hand: id 3 carries the class text, and the same id is entered in the
    // gather below, so the two numbers must agree.
    SetText(store, CStoreKey(2).Int(3), "class CAutoSaveClassData");
    static_cast<CHashGather*>(BindReplacing(store, CStoreKey(16), CHashObjectBase::KIND_GATHER))->AddNewElementToGather(3);
    CStringA name;
    sel.answers = {0};
    CAutoSaveClassData base;
    // The caller owns the object returned, hence the unique_ptr. One call both writes the chosen
    // class name to name and creates an instance of it; a cancelled selection returns null.
    std::unique_ptr<CDynamicClassCreatorObject> made(base.UserSelectNewDerivationClass(store, "class Gone", name));
    ASSERT_EQ(sel.titles.size(), 1u);
    EXPECT_EQ(sel.titles[0], u"文件指定的类 class Gone 不你存在, 请重新指定类名字");
    ASSERT_GE(sel.lists[0].size(), 1u);
    EXPECT_EQ(sel.lists[0][0], u"class CDynamicClassCreatorObject");  // the file's own class is not offered
    EXPECT_EQ(name, "class CDynamicClassCreatorObject");
    EXPECT_NE(made, nullptr);
    sel.answers = {-1};
    EXPECT_EQ(base.UserSelectNewDerivationClass(store, "class Gone", name), nullptr);
}

TEST(NameClassData, DamagedFilesNeverReport) {
    NcOld old;
    CBuffer blob;
    old.SaveAllClassParameterToHashOpt(blob);
    CHashOpt good;
    ASSERT_EQ(good.LoadFromMem(blob), 1);
    struct Case {
        const char* name;
        void (*damage)(CHashOpt&);
        // A 0 means that the member kept the value set before loading. The "long" case still
        // expects 41, because ZrTypeTextEqual accepts a stored "long" for an "int".
        int expectOld;
    } cases[] = {
        {"value record missing", [](CHashOpt& s) { s.DeleteRecord(CStoreKey(4).Int(0).Data(), 8); }, 0},
        {"number of another width", [](CHashOpt& s) { WriteData(s, CStoreKey(4).Int(0), "12345678", 8); }, 0},
        {"id without texts", [](CHashOpt& s) { s.DeleteRecord(CStoreKey(3).Int(0).Data(), 8); }, 0},
        {"load records inside the file", [](CHashOpt& s) { WriteData(s, CStoreKey(25).Int(0), "\1\0\0\0", 4); }, 0},
        {"type text of 32-bit long", [](CHashOpt& s) { SetText(s, CStoreKey(3).Int(0), "long"); }, 41},
    };
    for (auto& c : cases) {
        // Each case damages its own copy, so the cases do not add up.
        CHashOpt s(good);
        c.damage(s);
        CBuffer bad;
        s.SaveToMem(bad);
        NcOld back;
        // The defaults 41 and 3 equal the saved values and would hide a member that failed to
        // load, so both are cleared first.
        back.m_nOld = 0;
        back.m_nOther = 0;
        // No script is installed in this test, so questions have to be off before a member can
        // fail to match.
        back.LoadMismatchData(0);
        EXPECT_NO_THROW(back.LoadAllClassParameterFromHashOpt(bad)) << c.name;
        EXPECT_EQ(back.m_nOld, c.expectOld) << c.name;
        // Damage to one value costs that member alone, and m_nOther still loads as 3. Load records
        // inside the file are the exception: nothing is taken from it, so m_nOther stays 0.
        EXPECT_EQ(back.m_nOther, std::string(c.name) == "load records inside the file" ? 0 : 3) << c.name;
    }
}

}  // namespace

struct NcList : CAutoSaveClassData {
    CMyArray<NcInner> m_cPoints;
    // Placed after the list to show that members following a variable number of element records
    // are still found.
    int m_nAfter = 0;
    void OptSaveAndLoadDataStore(AutoSaveDataStruct& sd, CHashOpt& store, int nMode, const char* pPrefix) override {
        ProcessMember(sd, store, nMode, m_cPoints, "m_cPoints", "class NcList", pPrefix);
        ProcessMember(sd, store, nMode, m_nAfter, "m_nAfter", "class NcList", pPrefix);
    }
};
ZR_DECLARE_CLASS_TEXT("class NcList", NcList)

namespace {

TEST(NameClassData, ListsOfRecords) {
    NcList a;
    a.m_cPoints.SetArraySize(3);
    for (int i = 0; i < 3; ++i) a.m_cPoints[i].v = 10.0 + i;
    a.m_nAfter = 5;
    CBuffer blob;
    a.SaveAllClassParameterToHashOpt(blob);
    CHashOpt s;
    ASSERT_EQ(s.LoadFromMem(blob), 1);
    // The entry with index -1 stands for the list itself, ahead of its elements, and carries the
    // element type. Element 0 follows with its own entry, and its members use that name as prefix,
    // giving "m_cPoints[0]v".
    EXPECT_EQ(Text(s, CStoreKey(1).Int(0)), "m_cPoints[-1]");
    EXPECT_EQ(Text(s, CStoreKey(3).Int(0)), "class NcInner");
    EXPECT_EQ(Text(s, CStoreKey(1).Int(1)), "m_cPoints[0]");
    EXPECT_EQ(Text(s, CStoreKey(1).Int(2)), "m_cPoints[0]v");

    NcList b;
    // Starting with more elements than the file holds shows that loading shrinks the list to 3
    // instead of just overwriting the first three.
    b.m_cPoints.SetArraySize(7);
    b.LoadMismatchData(0);
    b.LoadAllClassParameterFromHashOpt(blob);
    ASSERT_EQ(b.m_cPoints.GetSize(), 3);
    EXPECT_EQ(b.m_cPoints[2].v, 12.0);
    EXPECT_EQ(b.m_nAfter, 5);

    NcList empty;
    CBuffer emptyBlob;
    empty.SaveAllClassParameterToHashOpt(emptyBlob);
    b.LoadAllClassParameterFromHashOpt(emptyBlob);
    EXPECT_EQ(b.m_cPoints.GetSize(), 0);  // an empty list in the file empties the list

    NcOld other;  // a file without the list leaves it unchanged
    CBuffer otherBlob;
    other.SaveAllClassParameterToHashOpt(otherBlob);
    NcList c;
    c.m_cPoints.SetArraySize(2);
    // The file has neither m_cPoints nor m_nAfter, so with questions on both would count as
    // unmatched.
    c.LoadMismatchData(0);
    c.LoadAllClassParameterFromHashOpt(otherBlob);
    EXPECT_EQ(c.m_cPoints.GetSize(), 2);
}

}  // namespace

struct NcShape : CAutoSaveClassData {
    double size = 1;
    void OptSaveAndLoadDataStore(AutoSaveDataStruct& sd, CHashOpt& store, int nMode, const char* pPrefix) override {
        CheckAndSaveBackLinkClassTypeOfCSmartPointerClassSave(sd, store, "class NcShape");
        ProcessMember(sd, store, nMode, size, "size", "class NcShape", pPrefix);
    }
};
ZR_DECLARE_CLASS_TEXT("class NcShape", NcShape)
struct NcCircle : NcShape {
    double radius = 0;
    void OptSaveAndLoadDataStore(AutoSaveDataStruct& sd, CHashOpt& store, int nMode, const char* pPrefix) override {
        // The derived class reports its text first, and the NcShape part reports "class NcShape"
        // afterwards. The saved class must still be "class NcCircle", which the pointer test
        // checks.
        CheckAndSaveBackLinkClassTypeOfCSmartPointerClassSave(sd, store, "class NcCircle");
        ProcessMember(sd, store, nMode, radius, "radius", "class NcCircle", pPrefix);
        // Saves and loads the inherited size; without this call just radius would survive.
        NcShape::OptSaveAndLoadDataStore(sd, store, nMode, pPrefix);
    }
};
ZR_DECLARE_CLASS_TEXT("class NcCircle", NcCircle)
struct NcSquare : NcShape {};
// Adds no members and inherits the override, so it serves as a second registered class that a user
// could pick.
ZR_DECLARE_CLASS_TEXT("class NcSquare", NcSquare)
struct NcDrawing : CAutoSaveClassData {
    // Declared for the base class, while the object held may be a derived one. The file must
    // therefore record the object's real class for loading to create it again.
    CSmartPointer<NcShape> m_pShape;
    void OptSaveAndLoadDataStore(AutoSaveDataStruct& sd, CHashOpt& store, int nMode, const char* pPrefix) override {
        ProcessMember(sd, store, nMode, m_pShape, "m_pShape", "class NcDrawing", pPrefix);
    }
};

namespace {

TEST(NameClassData, SmartPointerMembersKeepTheirClass) {
    // NcCircle is deliberately absent from this registration, because the first load below needs a
    // class that the file names but the program cannot create.
    static const int registered = [] {
        CDynamicClassCreatorObject::RegisterClassW("class NcShape", [] { return static_cast<CDynamicClassCreatorObject*>(new NcShape); });
        CDynamicClassCreatorObject::RegisterClassW("class NcSquare", [] { return static_cast<CDynamicClassCreatorObject*>(new NcSquare); });
        return 1;
    }();
    (void)registered;
    NcDrawing a;
    auto* circle = new NcCircle;
    circle->radius = 2.5;
    circle->size = 7;
    a.m_pShape.LoadFromOutsidePointer(circle, 1, 0);
    CBuffer blob;
    a.SaveAllClassParameterToHashOpt(blob);
    CHashOpt s;
    ASSERT_EQ(s.LoadFromMem(blob), 1);
    EXPECT_EQ(Text(s, CStoreKey(6).Int(0)), "class NcCircle");

    // NcCircle is not registered: the user picks a registered class instead.
    ScriptedSelect sel;
    // Cancelling leaves the pointer null. With no object created there are no members to match, so
    // the class selection remains the single question.
    sel.answers = {-1};
    NcDrawing cancelled;
    cancelled.LoadAllClassParameterFromHashOpt(blob);
    EXPECT_EQ(cancelled.m_pShape == 0, 1);
    ASSERT_EQ(sel.titles.size(), 1u);
    EXPECT_EQ(sel.titles[0], u"文件指定的类 class NcCircle 不你存在, 请重新指定类名字");

    // Must come after the cancelled load; once the class is registered, the same bytes load
    // without a selection.
    CDynamicClassCreatorObject::RegisterClassW("class NcCircle", [] { return static_cast<CDynamicClassCreatorObject*>(new NcCircle); });
    NcDrawing b;
    b.LoadAllClassParameterFromHashOpt(blob);
    ASSERT_NE(b.m_pShape == 0, 1);
    // The cast shows that a real NcCircle was created and not just an NcShape. radius then checks
    // the derived part and size the base part.
    auto* loaded = dynamic_cast<NcCircle*>(b.m_pShape.GetPointer());
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->radius, 2.5);
    EXPECT_EQ(loaded->size, 7);
}

}  // namespace

struct NcStructSaved : CAutoSaveClassData {
    int m_nOld = 8;
    void OptSaveAndLoadDataStore(AutoSaveDataStruct& sd, CHashOpt& store, int nMode, const char* pPrefix) override {
        // The owner text begins with "struct" rather than "class", while the member type is a
        // plain int like m_nNew. A refusal can therefore come from the owner alone.
        ProcessMember(sd, store, nMode, m_nOld, "m_nOld", "struct Y", pPrefix);
    }
};

namespace {

TEST(NameClassData, OtherClassThatIsNoClassIsAskedAgain) {
    NcStructSaved old;
    CBuffer blob;
    old.SaveAllClassParameterToHashOpt(blob);
    ScriptedSelect sel;
    // Unlike the type mismatch in RefusedChoiceAndRedirects, this refusal raises no message box;
    // the question is simply repeated, and the empty queue then cancels it.
    sel.answers = {0};  // (int) (struct Y)::(m_nOld) for (int) (class X)::(m_nNew): refused
    NcNew n;
    n.LoadAllClassParameterFromHashOpt(blob);
    ASSERT_EQ(sel.titles.size(), 3u);  // m_nNew asked again, then cancelled; then m_nOther, cancelled
    EXPECT_EQ(sel.titles[0], sel.titles[1]);
    EXPECT_EQ(sel.lists[0], (std::vector<std::u16string>{u"(int) (struct Y)::(m_nOld)"}));
    EXPECT_EQ(n.m_nNew, 0);
    EXPECT_TRUE(TakeCapturedMessageBoxes().empty());
}

}  // namespace
