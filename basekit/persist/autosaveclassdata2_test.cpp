/*
 * Checks the area-keyed class store from outside: small listed classes are saved to a blob or a
 * file, and the result is reloaded into fresh objects or opened as a plain hash store. Records are
 * then looked up with keys built by hand, so the checks pin the stored byte layout as well as the
 * round trip. The same keys let the damage tests alter one record, write the store out again and
 * see which members still load. Two classes registered under one class text play two program
 * versions sharing one file. Tests that provoke a report capture message boxes first, then switch
 * the capture off for the tests after them.
 */
#include "basekit/persist/autosaveclassdata2.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "basekit/buffers/crc32c.h"
#include "basekit/hashstore/hashgather.h"
#include "basekit/system/filetest_testhelper.h"
#include "basekit/system/myfileedit.h"
#include "basekit/system/tracelog.h"
#include "platform/win/msgbox.h"
#include "testsupport/childprocess.h"
#include "testsupport/fullfs.h"
#include "testsupport/tracelogsince.h"

// The file list that PulseHost sends as message 66.
class CFilePathContentStructAtom : public CAutoSaveClassData2 {
public:
    CString m_cPathStr;
    CBuffer m_cFileContentBuffer;
    void OptSaveAndLoadDataStore(CAutoSaveClassData_Data& d) override {
        BeginListing(d);
        ProcessNamedData("m_cPathStr", m_cPathStr, d);
        ProcessNamedData("m_cFileContentBuffer", m_cFileContentBuffer, d);
        // Pops this element's class text and area, so the scope of the enclosing array is on top
        // again when the next element or the parent's next member is processed.
        EndListing(d);
        CAutoSaveClassData2::OptSaveAndLoadDataStore(d);
    }
};
// This text is part of the area key of each element and of the array's type text, so changing it
// would make records saved under the old text unreachable.
ZR_DECLARE_CLASS_TEXT("class CFilePathContentStructAtom", CFilePathContentStructAtom)

class CFilePathContentStruct : public CAutoSaveClassData2 {
public:
    CMyArray<CFilePathContentStructAtom> m_cContentList;
    void OptSaveAndLoadDataStore(CAutoSaveClassData_Data& d) override {
        BeginListing(d);
        // Saving writes a header with the element count and then runs each element's own listing.
        // Loading resizes the array to the stored count first, so elements already present beyond
        // it are dropped.
        ProcessNamedData("m_cContentList", m_cContentList, d);
        EndListing(d);
        CAutoSaveClassData2::OptSaveAndLoadDataStore(d);
    }
};
ZR_DECLARE_CLASS_TEXT("class CFilePathContentStruct", CFilePathContentStruct)

namespace {

struct Settings : CAutoSaveClassData2 {
    char c = 'a';
    // The integer defaults need the full width or the sign of their type: 200 does not fit a
    // signed char, 60000 a signed short, 4000000000 a signed int. A record read back with the
    // wrong width or sign would change the value.
    unsigned char uc = 200;
    short s = -300;
    unsigned short us = 60000;
    int i = -7;
    unsigned int ui = 4000000000u;
    __int64 i64 = -(1LL << 40);
    // On 64-bit Linux uint64_t is unsigned long, which selects that ProcessData overload. The
    // value has just the top bit set.
    uint64_t u64 = 1ULL << 63;
    float f = 1.5f;
    double period = 0.002;
    // Two characters outside ASCII. Tests that must prove this text was loaded clear or replace
    // the member first, because a new object already holds it.
    CMyStringW text = u"文本";
    CHashOpt nested;
    bool withExtra = false;
    int extra = 99;
    void OptSaveAndLoadDataStore(CAutoSaveClassData_Data& d) override {
        BeginListing(d);
        ProcessNamedData("c", c, d);
        ProcessNamedData("uc", uc, d);
        ProcessNamedData("s", s, d);
        ProcessNamedData("us", us, d);
        ProcessNamedData("i", i, d);
        ProcessNamedData("ui", ui, d);
        ProcessNamedData("i64", i64, d);
        ProcessNamedData("u64", u64, d);
        ProcessNamedData("f", f, d);
        // The key uses the name given here, not the C++ member's name. SettingsIntPeriod lists its
        // int under the same name, and so reaches the same record.
        ProcessNamedData("m_fPeriod", period, d);
        ProcessNamedData("text", text, d);
        ProcessNamedData("nested", nested, d);
        // With the flag off no record is written. An object that sets it before loading then asks
        // for a record the store lacks, and extra stays 99.
        if (withExtra) ProcessNamedData("extra", extra, d);
        EndListing(d);
        CAutoSaveClassData2::OptSaveAndLoadDataStore(d);
    }
};

// The same member names with another type for m_fPeriod.
struct SettingsIntPeriod : CAutoSaveClassData2 {
    int period = 5;
    void OptSaveAndLoadDataStore(CAutoSaveClassData_Data& d) override {
        BeginListing(d);
        ProcessNamedData("m_fPeriod", period, d);
        EndListing(d);
    }
};

}  // namespace
// Settings and SettingsIntPeriod share one class text, so both listings resolve to the same area.
// Only the type text stored with the number tells the two apart.
ZR_DECLARE_CLASS_TEXT("class Settings", Settings)
ZR_DECLARE_CLASS_TEXT("class Settings", SettingsIntPeriod)

namespace {

// Builds the raw key bytes, not hex digits. A part with first = 1 is appended as text with its
// closing zero byte, any other part as a four-byte int in native byte order. {0,"0"}, {0,"0"},
// {1,"m_fPeriod"}, {0,"0"} gives 4 + 4 + 10 + 4 = 22 bytes. A number part must parse as an int, or
// stoi throws.
std::string KeyHex(const std::vector<std::pair<int, std::string>>& parts) {
    std::string k;
    for (auto& [isText, v] : parts) {
        if (isText) {
            k += v;
            k.push_back('\0');
        } else {
            int n = std::stoi(v);
            k.append(reinterpret_cast<const char*>(&n), 4);
        }
    }
    return k;
}

// Area ids are stored as four-byte data records. A missing key and a record of another length both
// give -1, which never equals an expected id.
int AreaOf(CHashOpt& s, const std::string& key) {
    const unsigned char* data = nullptr;
    CHashObjectBase* object = nullptr;
    const int len = s.LookupRecord(reinterpret_cast<const unsigned char*>(key.data()), key.size(), data, object);
    if (len != 4) return -1;
    int v;
    std::memcpy(&v, data, 4);
    return v;
}

// The key must name a buffer object, since the cast does not check the kind. The returned pointer
// leads into the store itself: writing through it changes the record, and it must not outlive s or
// that record.
CBuffer* BufferAt(CHashOpt& s, const std::string& key) {
    const unsigned char* data = nullptr;
    CHashObjectBase* object = nullptr;
    if (s.LookupRecord(reinterpret_cast<const unsigned char*>(key.data()), key.size(), data, object) < 0 || !object)
        return nullptr;
    return &static_cast<CHashObject_Buffer*>(object)->m_cBuffer;
}

// Reads the buffer as whole ints and drops a remainder. The 11-byte record of a 3-byte content
// gives two ints, kind 2 and length 3. The buffer must not be null.
std::vector<int> Ints(const CBuffer* b) {
    std::vector<int> v(b->GetLogicalBufferSize() / 4);
    std::memcpy(v.data(), b->GetBuffer(), v.size() * 4);
    return v;
}

// The second entry has an empty path and a buffer that was never filled, so the callers cover the
// empty forms of both records as well.
CFilePathContentStruct TwoFiles() {
    CFilePathContentStruct f;
    f.m_cContentList.SetArraySize(2);
    f.m_cContentList[0].m_cPathStr = u"/a/one.txt";
    f.m_cContentList[0].m_cFileContentBuffer.SetBuffer("one", 3);
    f.m_cContentList[1].m_cPathStr = u"";
    return f;
}

// Keys begin with an int that tells the record sorts apart: 0 for members, 1 for type texts, 2 for
// areas, 3 for the area allocator. In an area key all texts of the path come first and the indexes
// follow.
TEST(AreaClassData, FileListExampleKeysAndRecords) {
    CFilePathContentStruct f = TwoFiles();
    CBuffer blob;
    f.SaveAllClassParameterToHashOptInMem(blob);
    CHashOpt s;
    ASSERT_EQ(s.LoadFromMem(blob), 1);
    const std::string cls = "class CFilePathContentStruct", atom = "class CFilePathContentStructAtom";
    const int A = AreaOf(s, KeyHex({{0, "2"}, {1, cls}}));
    EXPECT_EQ(A, 0);  // the first area of a run: the outermost class text alone
    CBuffer* header = BufferAt(s, KeyHex({{0, "0"}, {0, std::to_string(A)}, {1, "m_cContentList"}, {0, "0"}}));
    ASSERT_NE(header, nullptr);
    // Kind 0, type text id 0, count 2. The array is the first member to need a type text, so its
    // text gets id 0, which the next lookup confirms.
    EXPECT_EQ(Ints(header), (std::vector<int>{0, 0, 2}));
    const unsigned char* data = nullptr;
    CHashObjectBase* object = nullptr;
    const std::string t0 = KeyHex({{0, "1"}, {0, "0"}});
    // LookupRecord gives 0 for a key that holds an object instead of plain data, so the result
    // shows the record sort before the cast relies on it.
    ASSERT_EQ(s.LookupRecord(reinterpret_cast<const unsigned char*>(t0.data()), t0.size(), data, object), 0);
    EXPECT_STREQ(static_cast<CHashObject_String*>(object)->GetText(), "class CMyArray<class CFilePathContentStructAtom>");
    EXPECT_EQ(AreaOf(s, KeyHex({{0, "2"}, {1, cls}, {1, "CMyArray"}, {0, "0"}})), 1);
    for (int e = 0; e < 2; ++e) {
        const std::string idx = std::to_string(e);
        // Each element takes two new areas, one for its place in the array and one with its class
        // text added. Element 0 gets 2 and 3, element 1 gets 4 and 5.
        EXPECT_EQ(AreaOf(s, KeyHex({{0, "2"}, {1, cls}, {1, "CMyArray"}, {1, "m_cContentList"}, {0, "0"}, {0, idx}})), 2 + 2 * e);
        const int E = AreaOf(s, KeyHex({{0, "2"}, {1, cls}, {1, "CMyArray"}, {1, "m_cContentList"}, {1, atom}, {0, "0"}, {0, idx}}));
        EXPECT_EQ(E, 3 + 2 * e);
        // A member key ends with the current index: 0 for a member of the outermost object, the
        // element's number inside an array.
        CBuffer* path = BufferAt(s, KeyHex({{0, "0"}, {0, std::to_string(E)}, {1, "m_cPathStr"}, {0, idx}}));
        CBuffer* content = BufferAt(s, KeyHex({{0, "0"}, {0, std::to_string(E)}, {1, "m_cFileContentBuffer"}, {0, idx}}));
        ASSERT_TRUE(path && content);
        EXPECT_EQ(Ints(path)[0], 3);
        EXPECT_EQ(Ints(path)[1], e == 0 ? 11 : 1);  // characters + 1
        // Two ints, then two bytes for each character and the terminator. "/a/one.txt" has 10
        // characters, so 8 + 2 * 11 = 30 bytes; the empty path still stores its terminator and
        // takes 10.
        EXPECT_EQ(path->GetLogicalBufferSize(), 8 + 2 * (e == 0 ? 11 : 1));
        EXPECT_EQ(Ints(content)[0], 2);
        EXPECT_EQ(content->GetLogicalBufferSize(), e == 0 ? 11 : 8);
    }
    // The allocator is saved with the store.
    const std::string alloc = KeyHex({{0, "3"}});
    ASSERT_EQ(s.LookupRecord(reinterpret_cast<const unsigned char*>(alloc.data()), alloc.size(), data, object), 0);
    // Six areas were handed out, ids 0 to 5: the class, the array scope and two for each of the
    // two elements.
    EXPECT_EQ(static_cast<CHashGather*>(object)->GetGatherSize(), 6);

    CFilePathContentStruct back;
    back.m_cContentList.SetArraySize(5);  // loads as 2
    back.LoadAllClassParameterFromHashOptInMem(blob);
    ASSERT_EQ(back.m_cContentList.GetSize(), 2);
    EXPECT_EQ(back.m_cContentList[0].m_cPathStr == u"/a/one.txt", true);
    EXPECT_EQ(back.m_cContentList[0].m_cFileContentBuffer.GetLogicalBufferSize(), 3);
    EXPECT_EQ(back.m_cContentList[1].m_cPathStr.GetLength(), 0);
    // Saving twice gives identical bytes.
    CBuffer again;
    f.SaveAllClassParameterToHashOptInMem(again);
    EXPECT_EQ(again == blob, 1);
}

TEST(AreaClassData, ScalarsTextsAndAddedMembersRoundTrip) {
    filetest::TempDir dir;
    Settings a;
    a.period = 0.004;
    a.i64 = 123456789012345LL;
    a.text = u"";
    a.nested.AddIndexKey(5).BindLogInVar(6);
    a.nested++;
    const CMyStringW path = filetest::W(dir.path() + "settings_PCIE.dat");
    a.SaveAllClassParameterToHashOpt(path, 0);
    Settings b;
    b.withExtra = true;  // added after the file was saved
    // The saved text is empty. Starting from another value shows that an empty text is loaded as a
    // value and not treated as a missing record.
    b.text = u"before";
    EXPECT_EQ(b.LoadAllClassParameterFromHashOpt(path, 0), 1);
    EXPECT_EQ(b.period, 0.004);
    EXPECT_EQ(b.i64, 123456789012345LL);
    EXPECT_EQ(b.c, 'a');
    EXPECT_EQ(b.us, 60000);
    EXPECT_EQ(b.u64, 1ULL << 63);
    EXPECT_EQ(b.text.GetLength(), 0);
    EXPECT_EQ(b.extra, 99);
    EXPECT_EQ(b.nested.GetRecordCount(), 1);
    Settings missing;
    // Differs from the default 0.002, so a load that reset the object before failing would be
    // noticed.
    missing.period = 1;
    EXPECT_EQ(missing.LoadAllClassParameterFromHashOpt(filetest::W(dir.path() + "none.dat"), 0), 0);
    EXPECT_EQ(missing.period, 1);
    // A file that is no store: the load answers 0 and changes nothing.
    filetest::Write(dir.path() + "junk.dat", std::string(64, 'j'));
    EXPECT_EQ(missing.LoadAllClassParameterFromHashOpt(filetest::W(dir.path() + "junk.dat"), 0), 0);
    EXPECT_EQ(missing.period, 1);
}

// A relative path is saved in the working folder also when that folder's
// name is not UTF-8 (GBK).
TEST(AreaClassData, ARelativePathIsSavedInAGbkNamedWorkingFolder) {
    filetest::TempDir dir;
    const std::string folder = dir.path() + "\xB2\xE2\xCA\xD4";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    // The working folder belongs to the whole process. It is put back before the checks, so that
    // later tests do not resolve relative paths inside this temporary folder.
    const std::string saved = std::filesystem::current_path().string();
    ASSERT_EQ(::chdir(folder.c_str()), 0);
    Settings a;
    a.period = 0.25;
    a.SaveAllClassParameterToHashOpt(u"settings.dat", 0);
    ASSERT_EQ(::chdir(saved.c_str()), 0);
    EXPECT_TRUE(filetest::Exists(folder + "/settings.dat"));
    // EF BF BD is the UTF-8 form of U+FFFD, here once for each of the four bytes of the folder
    // name. A folder so named would mean the path had gone through a lossy conversion to Unicode.
    EXPECT_FALSE(filetest::Exists(dir.path() + "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"));
}

// A save to a full disk (a small tmpfs in a private mount namespace): the
// file of the last good save stays byte for byte, and the failure is traced
// (the call returns nothing), as the first class-data store does.
TEST(AreaClassData, ASaveToAFullDiskIsTracedAndKeepsTheFile) {
    filetest::TempDir dir;
    const std::string folder = dir.path() + "disk";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const CMyStringW path = filetest::W(folder + "/settings_PCIE.dat");
    // Created before the first save, so the text searched at the end covers the trace lines of
    // this test.
    const zrtest::TraceLogSince traced(TraceLogPath());
    const int r = zrtest::RunOnFullFileSystem(
        folder, [&] { Settings().SaveAllClassParameterToHashOpt(path, 0); },
        [&]() -> int {
            // The first callback made the file that must survive. The return values name the step
            // that failed: 2 no file to begin with, 3 its bytes changed, 4 it no longer loads the
            // old text.
            const std::string before = filetest::Read(folder + "/settings_PCIE.dat");
            if (before.empty()) return 2;
            Settings a;
            // 65536 characters at two bytes each need 131072 bytes, far beyond the "16k" passed
            // below, so this save cannot complete.
            a.text = CMyStringW(std::string(64 * 1024, 't').c_str());
            a.SaveAllClassParameterToHashOpt(path, 0);
            if (filetest::Read(folder + "/settings_PCIE.dat") != before) return 3;
            Settings b;
            // Cleared because the constructor sets the very text that is expected; only a real
            // load can bring it back.
            b.text = u"";
            b.LoadAllClassParameterFromHashOpt(path, 0);
            return b.text == CMyStringW(u"文本") ? 0 : 4;
        },
        "16k");
    if (r == zrtest::kNoPrivateMount) GTEST_SKIP() << "no private mount namespace here (needs CAP_SYS_ADMIN)";
    EXPECT_EQ(r, 0);
    EXPECT_NE(traced.Text().find("class data: the file could not be written"),
              std::string::npos);
}

// Damaged blobs: each refuses its record only, the rest loads, nothing reports.
TEST(AreaClassData, DamagedRecordsAreRefused) {
    SetMessageBoxCapture(true);
    Settings a;
    a.period = 0.5;
    a.i = 11;
    CBuffer blob;
    a.SaveAllClassParameterToHashOptInMem(blob);
    CHashOpt good;
    ASSERT_EQ(good.LoadFromMem(blob), 1);
    const std::string periodKey = KeyHex({{0, "0"}, {0, "0"}, {1, "m_fPeriod"}, {0, "0"}});
    const std::string textKey = KeyHex({{0, "0"}, {0, "0"}, {1, "text"}, {0, "0"}});
    const std::string allocKey = KeyHex({{0, "3"}});
    // The pointer is valid only as long as its string. Temporaries passed in the table below live
    // until the end of the whole WriteRecord call.
    auto key = [](const std::string& k) { return reinterpret_cast<const unsigned char*>(k.data()); };
    struct Case {
        const char* name;
        std::function<void(CHashOpt&)> damage;
    } cases[] = {
        {"short number", [&](CHashOpt& s) { s.WriteRecord(key(periodKey), periodKey.size(), key(std::string("\0\0\0\0\1\2", 6)), 6); }},
        {"unknown type id", [&](CHashOpt& s) { s.WriteRecord(key(periodKey), periodKey.size(), key(std::string("\x63\0\0\0\1\2\3\4\5\6\7\x08", 12)), 12); }},
        {"type int for a double", [&](CHashOpt& s) {
             // A double's record is a four-byte type id and eight value bytes. These 12 bytes have
             // the right length, so the type text alone must cause the refusal.
             int rec[3] = {0, 0, 0};  // id 0 is "char"
             s.WriteRecord(key(periodKey), periodKey.size(), reinterpret_cast<unsigned char*>(rec), 12);
         }},
        {"buffer where a number belongs", [&](CHashOpt& s) {
             // The number's data record is removed first, so that a buffer object can take its
             // place under the same key.
             s.DeleteRecord(key(periodKey), periodKey.size());
             s.BindObject(key(periodKey), periodKey.size(), CHashObjectBase::KIND_BUFFER, [] { return static_cast<CHashObjectBase*>(new CHashObject_Buffer); });
         }},
        {"number where a text belongs", [&](CHashOpt& s) { s.WriteRecord(key(textKey), textKey.size(), key("abcd"), 4); }},
        {"text of the wrong kind", [&](CHashOpt& s) {
             const unsigned char* d; CHashObjectBase* o;
             s.LookupRecord(key(textKey), textKey.size(), d, o);
             // The lowest byte of the kind on a little-endian machine: kind 3, a text, becomes
             // kind 2, a byte buffer, while count and length stay right.
             static_cast<CHashObject_Buffer*>(o)->m_cBuffer.GetBuffer()[0] = 2;
         }},
        {"text length mismatch", [&](CHashOpt& s) {
             const unsigned char* d; CHashObjectBase* o;
             s.LookupRecord(key(textKey), textKey.size(), d, o);
             // The lowest byte of the character count. The saved text has two characters and a
             // terminator, so the record is 8 + 2 * 3 = 14 bytes, while a count of 50 would need
             // 108.
             static_cast<CHashObject_Buffer*>(o)->m_cBuffer.GetBuffer()[4] = 50;
         }},
        {"allocator replaced by data", [&](CHashOpt& s) { s.WriteRecord(key(allocKey), allocKey.size(), key("zz"), 2); }},
    };
    for (auto& c : cases) {
        // Each case damages its own copy, so no damage carries over to the next. Writing the copy
        // out again makes a blob the store accepts, and the fault is met only when the listing
        // reads that member.
        CHashOpt s(good);
        c.damage(s);
        CBuffer bad;
        s.SaveToMem(bad);
        Settings b;
        b.period = -1;
        b.text = u"kept";
        b.i = 0;
        EXPECT_NO_THROW(b.LoadAllClassParameterFromHashOptInMem(bad)) << c.name;
        EXPECT_EQ(b.i, 11) << c.name;  // the undamaged members load
        // The case name selects the check: names containing "text" must leave the text member
        // alone, the others the period. The allocator case touches neither record and is held only
        // to loading i. Keep this in mind when renaming or adding a case.
        if (std::string(c.name).find("text") != std::string::npos) {
            EXPECT_EQ(b.text == u"kept", 1) << c.name;
        } else if (std::string(c.name) != "allocator replaced by data") {
            EXPECT_EQ(b.period, -1) << c.name;
        }
    }
    // A double saved, an int asked for: refused, the member keeps its value.
    SettingsIntPeriod other;
    EXPECT_NO_THROW(other.LoadAllClassParameterFromHashOptInMem(blob));
    EXPECT_EQ(other.period, 5);
    SetMessageBoxCapture(false);
    TakeCapturedMessageBoxes();
}

TEST(AreaClassData, DamagedArraysAndRandomBytes) {
    SetMessageBoxCapture(true);
    CFilePathContentStruct f = TwoFiles();
    CBuffer blob;
    f.SaveAllClassParameterToHashOptInMem(blob);
    CHashOpt good;
    ASSERT_EQ(good.LoadFromMem(blob), 1);
    const std::string headerKey = KeyHex({{0, "0"}, {0, "0"}, {1, "m_cContentList"}, {0, "0"}});
    for (int variant = 0; variant < 4; ++variant) {
        CHashOpt s(good);
        // Points into the copy s, so the edit below changes this variant only. The three ints are
        // kind, type text id and count.
        CBuffer* h = BufferAt(s, headerKey);
        int* v = reinterpret_cast<int*>(h->GetBuffer());
        if (variant == 0) v[0] = 2;            // wrong kind
        if (variant == 1) v[1] = 7;            // type id without text
        if (variant == 2) v[2] = -1;           // negative count
        if (variant == 3) v[2] = 0x7FFFFFFF;   // a count no store can hold
        CBuffer bad;
        s.SaveToMem(bad);
        CFilePathContentStruct b;
        // One element, where the undamaged blob would give two. A refused header must return
        // before the array is resized, so both the size and the old path have to survive.
        b.m_cContentList.SetArraySize(1);
        b.m_cContentList[0].m_cPathStr = u"kept";
        EXPECT_NO_THROW(b.LoadAllClassParameterFromHashOptInMem(bad)) << variant;
        EXPECT_EQ(b.m_cContentList.GetSize(), 1) << variant;
        EXPECT_EQ(b.m_cContentList[0].m_cPathStr == u"kept", 1) << variant;
    }
    // Cut and flipped blobs: the store refuses them or the listing refuses records.
    std::mt19937 rng(5489);
    CCrc32_X86 crc32;
    int accepted = 0;
    for (int t = 0; t < 300; ++t) {
        CBuffer bad;
        bad.SetBuffer(blob.GetBuffer(), blob.GetLogicalBufferSize());
        if (t % 3 == 0) {
            // Every third blob is cut to a random length from 0 up to one byte less than the
            // whole, so an empty blob is possible too.
            bad.SetBuffer(blob.GetBuffer(), rng() % blob.GetLogicalBufferSize());
        } else {
            // Flip bits behind the head and make the checksum fit, so the
            // damage reaches the records and the listing.
            const int n = bad.GetLogicalBufferSize();
            // One to four flips, depending on t. They start at byte 16 to leave the head intact;
            // bytes 12 to 15 hold the checksum of all that follows the head, which is computed
            // anew below.
            for (int k = 0; k < 1 + t % 4; ++k) bad.GetBuffer()[16 + rng() % (n - 16)] ^= 1 << (rng() % 8);
            const unsigned crc = crc32.UpdateCrc32Val(0, bad.GetBuffer() + 16, n - 16);
            std::memcpy(bad.GetBuffer() + 12, &crc, 4);
        }
        CFilePathContentStruct b;
        EXPECT_NO_THROW(b.LoadAllClassParameterFromHashOptInMem(bad)) << t;
        CHashOpt probe;
        accepted += probe.LoadFromMem(bad);
    }
    EXPECT_GT(accepted, 50);  // many damaged blobs passed the store's checks and reached the listing
    SetMessageBoxCapture(false);
    TakeCapturedMessageBoxes();
}

// Two versions of one class (one class text): the later one lists members,
// types and an array area the earlier one does not know, and lists "changed"
// as a text where the earlier one has a number, "number" the other way round.
struct LaterVersion : CAutoSaveClassData2 {
    short first = 0;
    int shared = 0, number = 0;
    CMyStringW text;
    CMyStringW changed;
    CMyArray<CFilePathContentStructAtom> list;
    void OptSaveAndLoadDataStore(CAutoSaveClassData_Data& d) override {
        BeginListing(d);
        // Listed first so that "short" takes type text id 0 and "int" the next one. A plain save
        // of EarlierVersion would give id 0 to "int"; saving over this file must not, or the
        // stored short would lose its type.
        ProcessNamedData("first", first, d);
        ProcessNamedData("shared", shared, d);
        ProcessNamedData("text", text, d);
        ProcessNamedData("changed", changed, d);
        ProcessNamedData("number", number, d);
        ProcessNamedData("list", list, d);
        EndListing(d);
        CAutoSaveClassData2::OptSaveAndLoadDataStore(d);
    }
};
struct EarlierVersion : CAutoSaveClassData2 {
    int shared = 0, changed = 0;
    double own = 0;
    CMyStringW number;
    bool twice = false;  // lists "shared" a second time
    void OptSaveAndLoadDataStore(CAutoSaveClassData_Data& d) override {
        BeginListing(d);
        ProcessNamedData("shared", shared, d);
        ProcessNamedData("changed", changed, d);
        ProcessNamedData("own", own, d);
        ProcessNamedData("number", number, d);
        // The key consists of area, name and index, not the type, so a double under the name of an
        // int is still a duplicate.
        if (twice) ProcessNamedData("shared", own, d);
        EndListing(d);
        CAutoSaveClassData2::OptSaveAndLoadDataStore(d);
    }
};

// A save over a stored file replaces the records its listing writes and
// keeps every other one with its meaning: the later version's members (their
// type texts included, whose ids the earlier version's texts must not take),
// its array area, and a member stored as another type is replaced. Saving
// again gives the same bytes; a missing file gets a plain save; a member
// listed twice is still reported.
TEST(AreaClassData, ASaveOverAStoredFileKeepsWhatItsListingDoesNotWrite) {
    // One class text puts both structs in the same area, as two versions of one class would be.
    // The registration has to come before the first save, because BeginListing needs the text.
    ZrRegisterClassText(typeid(LaterVersion), "class Versioned");
    ZrRegisterClassText(typeid(EarlierVersion), "class Versioned");
    filetest::TempDir dir;
    const std::string file = dir.path() + "versioned.dat";
    const CMyStringW path = filetest::W(file);
    LaterVersion later;
    later.first = -12;
    later.shared = 1;
    later.text = u"kept";
    later.changed = u"a text";
    later.number = 4;
    later.list = TwoFiles().m_cContentList;
    later.SaveAllClassParameterToHashOpt(path, 0);

    EarlierVersion earlier;
    earlier.shared = 5;
    earlier.changed = 7;
    earlier.own = 2.5;
    earlier.number = u"now a text";
    earlier.SaveAllClassParameterOverHashOpt(path, 0);
    // Kept for two comparisons: with a second save over the file, and at the end with the file
    // after a save that failed.
    const std::string once = filetest::Read(file);
    earlier.SaveAllClassParameterOverHashOpt(path, 0);
    EXPECT_TRUE(filetest::Read(file) == once);

    LaterVersion reread;
    reread.changed = u"constructed";
    reread.LoadAllClassParameterFromHashOpt(path, 0);
    EXPECT_EQ(reread.first, -12);
    // Both versions list this member as an int, so the earlier version's 5 has replaced the 1 that
    // was stored first.
    EXPECT_EQ(reread.shared, 5);
    EXPECT_TRUE(reread.text == CMyStringW(u"kept"));
    EXPECT_TRUE(reread.changed == CMyStringW(u"constructed"));  // now a number: refused
    ASSERT_EQ(reread.list.GetSize(), 2);
    EXPECT_EQ(reread.list[0].m_cPathStr, CString(u"/a/one.txt"));
    EXPECT_EQ(reread.list[0].m_cFileContentBuffer.GetLogicalBufferSize(), 3);
    EarlierVersion back;
    back.LoadAllClassParameterFromHashOpt(path, 0);
    EXPECT_EQ(back.shared, 5);
    EXPECT_EQ(back.changed, 7);
    EXPECT_EQ(back.own, 2.5);
    EXPECT_TRUE(back.number == CMyStringW(u"now a text"));

    const std::string fresh = dir.path() + "fresh.dat";
    earlier.SaveAllClassParameterOverHashOpt(filetest::W(fresh), 0);
    const std::string over = filetest::Read(fresh);
    earlier.SaveAllClassParameterToHashOpt(filetest::W(fresh), 0);
    EXPECT_TRUE(filetest::Read(fresh) == over);

    SetMessageBoxCapture(true);
    // Discards boxes left from before, so that boxes[0] belongs to the save below.
    TakeCapturedMessageBoxes();
    earlier.twice = true;
    EXPECT_THROW(earlier.SaveAllClassParameterOverHashOpt(path, 0), CMy_Assert_Exception);
    const auto boxes = TakeCapturedMessageBoxes();
    ASSERT_GE(boxes.size(), 1u);
    EXPECT_NE(std::u16string(boxes[0].text).find(u"double shared(0) 重复记录"), std::u16string::npos);
    SetMessageBoxCapture(false);
    // The duplicate is reported while the listing runs, and the file must still hold the bytes of
    // the last good save.
    EXPECT_TRUE(filetest::Read(file) == once);
}

TEST(AreaClassData, DuplicateScalarKeyReports) {
    struct Twice : CAutoSaveClassData2 {
        int a = 1, b = 2;
        void OptSaveAndLoadDataStore(CAutoSaveClassData_Data& d) override {
            BeginListing(d);
            ProcessNamedData("same", a, d);
            ProcessNamedData("same", b, d);
            EndListing(d);
        }
    };
    SetMessageBoxCapture(true);
    TakeCapturedMessageBoxes();
    CBuffer blob;
    // This struct is local to the test, so its class text is registered at run time. It must be
    // there before the save.
    ZrRegisterClassText(typeid(Twice), "class Twice");
    Twice t;
    EXPECT_THROW(t.SaveAllClassParameterToHashOptInMem(blob), CMy_Assert_Exception);
    auto boxes = TakeCapturedMessageBoxes();
    ASSERT_GE(boxes.size(), 1u);
    // The text names the area id, then the type, name and index of the member listed second: area
    // 0, int, "same", index 0.
    EXPECT_EQ(boxes[0].text, u"CAutoSaveClassData2错误，变量 nCurAreaID:0: int same(0) 重复记录");
    SetMessageBoxCapture(false);
}

// Child side of BlobCrossesProcesses: saves the file list to a file.
TEST(AreaClassDataChild, SaveFileList) {
    const char* path = std::getenv("ZR_AREA_CHILD_PATH");
    // In a normal run of the whole suite the variable is not set, and the test skips without
    // writing anything.
    if (path == nullptr) GTEST_SKIP() << "runs as a child process only";
    CFilePathContentStruct f = TwoFiles();
    CBuffer blob;
    f.SaveAllClassParameterToHashOptInMem(blob);
    ASSERT_EQ(CMyFileEdit::ExportFile(CMyStringW(path), blob), 1);
}

TEST(AreaClassData, BlobCrossesProcesses) {
    filetest::TempDir dir;
    const std::string path = dir.path() + "msg66.bin";
    // The filter must match the suite and test name of the child above exactly.
    const pid_t child = zrtest::SpawnSelf("AreaClassDataChild.SaveFileList", {"ZR_AREA_CHILD_PATH=" + path});
    ASSERT_GT(child, 0);
    // An exit code of 0 alone does not prove that a file was written, since a skipped test also
    // ends with 0; the import below does.
    ASSERT_EQ(zrtest::WaitChild(child, 20000), 0);
    CBuffer blob;
    ASSERT_EQ(CMyFileEdit::ImportFile(filetest::W(path), blob), 1);
    CFilePathContentStruct back;
    // The bytes come from another process, so a load that works here shows that the blob holds no
    // pointers or other state of the process that saved it.
    back.LoadAllClassParameterFromHashOptInMem(blob);
    ASSERT_EQ(back.m_cContentList.GetSize(), 2);
    EXPECT_EQ(back.m_cContentList[0].m_cPathStr == u"/a/one.txt", true);
    EXPECT_EQ(std::memcmp(back.m_cContentList[0].m_cFileContentBuffer.GetBuffer(), "one", 3), 0);
}

}  // namespace
