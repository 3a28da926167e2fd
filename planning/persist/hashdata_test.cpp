/*
 * Tests CHashData from single records up to whole damaged files. The early tests fix the record
 * bytes, the refusals and the round trips; later ones cover nested structures, the return of
 * pooled objects and directory names. The last test damages a saved table in many ways and checks
 * that a load or read either works or leaves its target as it was. Tests that write files put them
 * in the program directory and remove them at the end.
 */
#include "planning/persist/hashdata.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "planning/persist/hashbindpool.h"
#include "planning/core/rterror.h"
#include "planning/core/failuretext_testhelper.h"
#include "planning/persist/damage_testhelper.h"
#include "platform/win/textconv.h"
#include "testsupport/testseed.h"

namespace {

// The process id keeps parallel test runs apart and the counter keeps calls within one run apart,
// as they share the program directory.
std::u16string Unique(const char* stem) {
    static int counter = 0;
    return Utf8ToUtf16(std::string(stem) + "_" + std::to_string(getpid()) + "_" + std::to_string(++counter));
}

std::string ProgramDir() { return Utf16ToUtf8(MatlabHashBind_FillRunDir()); }

// The raw record bytes under a 4-byte field key.
std::vector<unsigned char> RawRecord(CHashData& store, uint32_t key) {
    // The store hands out arrays, not record bytes, so its blob is loaded into a separate table
    // that can be searched directly.
    CEmxBytes blob;
    store.SaveToMem(blob);
    CHashOpt table;
    CBuffer b;
    b.SetBuffer(blob.Data(), blob.Numel());
    EXPECT_EQ(table.LoadFromMem(b), 1);
    const unsigned char* data = nullptr;
    CHashObjectBase* obj = nullptr;
    // The key's own memory serves as the key bytes, which matches FieldKeyBytes on a little-endian
    // machine.
    const int len = table.LookupRecord(reinterpret_cast<const unsigned char*>(&key), 4, data, obj);
    // The bytes are copied into a vector because the table they were found in ends with this
    // function.
    return len < 0 ? std::vector<unsigned char>{} : std::vector<unsigned char>(data, data + len);
}

}  // namespace

TEST(HashData, RecordsHaveOneLayoutWhateverWroteThem) {
    CHashData s;
    s.SaveToHashObject(5, 1.5);
    // The head is 2 dimensions, 1 row, 1 column; then 1.5, which is 0x3FF8000000000000 as a
    // double, lowest byte first.
    const std::vector<unsigned char> expect = {2, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F};
    EXPECT_EQ(RawRecord(s, 5), expect);
    const double one = 1.5;
    s.SaveToHashObject(6, &one, 1);
    EXPECT_EQ(RawRecord(s, 6), expect);

    // A second write under one key replaces the record.
    s.SaveToHashObject(7, CEmxReal(2, 3, {1, 2, 3, 4, 5, 6}).Get());
    s.SaveToHashObject(7, CEmxReal(1, 2, {8, 9}).Get());
    // Keys 5, 6 and 7 make three records; the second write to 7 adds none.
    EXPECT_EQ(s.GetRecordCount(), 3);
    CEmxReal out;
    ASSERT_EQ(s.LoadFromHashObject(7, out.Get()), 1);
    EXPECT_TRUE(out.SameAs(CEmxReal(1, 2, {8, 9})));
    // An empty column reads back 0 x 1.
    s.SaveToHashObject(8, nullptr, 0);
    ASSERT_EQ(s.LoadFromHashObject(8, out.Get()), 1);
    EXPECT_EQ(out.Rows(), 0);
    EXPECT_EQ(out.Cols(), 1);
    // Absent keys: a field key never written, the struct key of a field-only table.
    EXPECT_EQ(s.LoadFromHashObject(9, out.Get()), 0);
    CEmxBytes bytes;
    EXPECT_EQ(s.LoadStructRecord(bytes), 0);
}

TEST(HashData, MalformedRecordsFail) {
    struct Case {
        const char* what;
        std::vector<unsigned char> record;
        const char* text;  // the start of the failure's text
    };
    const char* const kAssert = "Assertion failed.";
    // Each record trips one check of ReadRecord. The bytes FF FF FF FF are -1 and FE FF FF FF are
    // -2; 0, 0, 1, 0 is 65536, so the count is 2^32. A proper 1 x 1 record has 18 bytes, so 17 and
    // 19 both fail, and nine bytes fall one short of a full head even though 1 x 0 has no
    // elements.
    const Case cases[] = {
        {"three dimensions", {3, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, kAssert},
        {"negative rows", {2, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0}, "Value -1 is not greater than or equal to zero."},
        {"negative columns", {2, 0, 1, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF}, "Value -2 is not greater than or equal to zero."},
        {"count beyond int", {2, 0, 0, 0, 1, 0, 0, 0, 1, 0}, "Integer overflow detected."},
        {"one byte short", {2, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, kAssert},
        {"one byte long", {2, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, kAssert},
        {"short head", {2, 0, 1}, kAssert},
        {"short head of 1 x 0", {2, 0, 1, 0, 0, 0, 0, 0, 0}, kAssert},
    };
    for (const Case& c : cases) {
        CHashData s;
        const uint32_t key = 11;
        CMatlabHashBindInterface* o = nullptr;
        {
            // Write the damaged record straight into the table, as a file could hold it.
            CEmxBytes blob;
            CHashOpt table;
            // SaveToHashObject could not produce these records, as it builds the head itself.
            table.WriteRecord(reinterpret_cast<const unsigned char*>(&key), 4, c.record.data(),
                              static_cast<uint32_t>(c.record.size()));
            CBuffer b;
            table.SaveToMem(b);
            blob.Assign(1, b.GetLogicalBufferSize(), b.GetBuffer());
            // This load has to succeed: the blob was written by the table itself, so only the
            // later read of the record can fail.
            s.LoadFromMem(blob);
        }
        (void)o;
        // 42 marks the target, so a read that resized or wrote it before failing would show.
        CEmxReal out(1, 1, {42});
        const std::string text = PlanningFailureText([&] { s.LoadFromHashObject(key, out.Get()); });
        // rfind with position 0 matches only at the start, so the text may go on after the
        // expected words.
        EXPECT_EQ(text.rfind(c.text, 0), 0u) << c.what << ": " << text;
        EXPECT_EQ(out[0], 42) << c.what;
    }
}

TEST(HashData, MemoryBlobsAndFilesRoundTrip) {
    CHashData a;
    a.SaveToHashObject(1, CEmxReal(2, 2, {1, 2, 3, 4}).Get());
    a.SaveToHashObject(2, 7.0);
    CEmxBytes blob;
    a.SaveToMem(blob);
    EXPECT_EQ(blob.Rows(), 1);
    CHashData b;
    b.LoadFromMem(blob);
    CEmxReal out;
    ASSERT_EQ(b.LoadFromHashObject(1, out.Get()), 1);
    EXPECT_TRUE(out.SameAs(CEmxReal(2, 2, {1, 2, 3, 4})));
    // A blob the table refuses fails and leaves the table.
    CEmxBytes bad = blob;
    // One flipped bit is enough for the blob to be refused.
    bad[bad.Numel() - 6] ^= 1;
    PlanningFailureText([&] { b.LoadFromMem(bad); });
    // Two records are still there, so the refused load did not clear the table first.
    EXPECT_EQ(b.GetRecordCount(), 2);

    const std::u16string name = Unique("hashdata") + u".dat";
    a.SaveToFile(name);
    CHashData c;
    EXPECT_EQ(c.LoadFromFile(name), 1);
    EXPECT_EQ(c.GetRecordCount(), 2);
    ASSERT_EQ(c.LoadFromHashObject(2, out.Get()), 1);
    EXPECT_EQ(out[0], 7.0);
    // With the file gone, the next load covers the missing-file case: it returns 0 and raises
    // nothing.
    std::filesystem::remove(ProgramDir() + "/" + Utf16ToUtf8(name));
    CHashData d;
    EXPECT_EQ(d.LoadFromFile(name), 0);
    EXPECT_EQ(d.GetRecordCount(), 0);
    PlanningFailureText([&] { d.SaveToFile(u"", name); });  // the two-argument form needs a directory
}

TEST(HashData, StructuresNestUnderTheStructKey) {
    // Makes a leaf writer for v: key 100 holds v and key 101 holds the row {v, -v}, so a later
    // read shows which write it came from.
    const auto writer = [](double v) {
        return [v](CHashData& s) {
            s.SaveToHashObject(100, v);
            s.SaveToHashObject(101, CEmxReal(1, 2, {v, -v}).Get());
        };
    };
    CHashData s;
    int calls = 0;
    PlanningFailureText([&] { s.LoadStructFromHashObject([&](CHashData&) { ++calls; }); });  // unbound
    s.SetStoreDataStructType(CHashData::kStructType);
    EXPECT_EQ(CHashData::kStructType.size(), 34u);
    // Bound, no structure: 0 and an empty scratch.
    EXPECT_EQ(s.LoadStructFromHashObject([&](CHashData& t) { calls += 1 + t.GetRecordCount(); }), 0);
    // The sum is 1 only if the unbound call above never ran its reader and the bound one ran it
    // once on a store without records.
    EXPECT_EQ(calls, 1);
    s.SaveStructToHashObject(writer(1));
    s.SaveStructToHashObject(writer(2));
    // Both structures went under the one struct key, so the second replaced the first; the values
    // read below are those of writer(2).
    EXPECT_EQ(s.GetRecordCount(), 1);
    CEmxReal a, b;
    EXPECT_EQ(s.LoadStructFromHashObject([&](CHashData& t) {
        EXPECT_EQ(t.LoadFromHashObject(100, a.Get()), 1);
        EXPECT_EQ(t.LoadFromHashObject(101, b.Get()), 1);
    }),
              1);
    EXPECT_EQ(a[0], 2.0);
    EXPECT_TRUE(b.SameAs(CEmxReal(1, 2, {2, -2})));
    // A type name that differs in its last character is refused.
    CHashData other;
    other.SetStoreDataStructType(u"MISO_MinimizePoint_Search_AutoSavE");
    PlanningFailureText([&] { other.LoadStructFromHashObject([](CHashData&) {}); });
}

TEST(HashData, DeleteReleasesOnceAndScratchObjectsAreGivenBack) {
    // Counts are compared with this starting value, so objects held elsewhere in the process do
    // not matter.
    const int live = MatlabHashBind_LiveCount();
    {
        CHashData s;
        EXPECT_EQ(MatlabHashBind_LiveCount(), live + 1);
        s.Delete();
        s.Delete();
        // Checked while s is still in scope, so it is Delete() that gave the object back and not
        // the destructor.
        EXPECT_EQ(MatlabHashBind_LiveCount(), live);
    }
    {
        CHashData s;
        s.SetStoreDataStructType(CHashData::kStructType);
        // A failing leaf reader unwinds through the scratch store.
        PlanningFailureText([&] { s.LoadStructFromHashObject([](CHashData&) { rtAssertionFailed(ZR_RT_HERE); }); });
    }
    // Covers the outer store and the scratch store, neither of which had Delete() called on it.
    EXPECT_EQ(MatlabHashBind_LiveCount(), live);
}

TEST(HashData, NormAndMakeSureDir) {
    const std::string prog = ProgramDir();
    EXPECT_EQ(Utf16ToUtf8(NormAndMakeSureDir(u"")), prog + "/");
    const std::u16string sub = Unique("normdir");
    const std::string made = prog + "/" + Utf16ToUtf8(sub) + "/";
    EXPECT_EQ(Utf16ToUtf8(NormAndMakeSureDir(u"\\" + sub)), made);
    EXPECT_TRUE(std::filesystem::is_directory(made));
    EXPECT_EQ(Utf16ToUtf8(NormAndMakeSureDir(u"\\" + sub + u"\\")), made);  // exists: used as it is
    // Drops the final slash to show that it is put back. The path does not begin with a backslash,
    // so no program directory is put in front.
    const std::u16string absolute = Utf8ToUtf16(made.substr(0, made.size() - 1));
    EXPECT_EQ(NormAndMakeSureDir(absolute), Utf8ToUtf16(made));
    PlanningFailureText([&] { NormAndMakeSureDir(u"\\" + sub + u"\\missing\\deeper"); });
    // The parent must not have been made on the way to the failure.
    EXPECT_FALSE(std::filesystem::exists(made + "missing"));
    std::filesystem::remove_all(made);
}

// Damaged blobs, sealed so the bytes reach the records, and the same bytes
// unsealed as files: the table refuses a blob whole and keeps its records;
// a table it takes reads every record whole or fails the read with the
// target untouched, nested structures included; a load leaves the file.
TEST(HashData, DamagedBlobsAreRefusedWholeOrReadRecordByRecord) {
    const zr_test::TestSeed seed(8713, 600);
    CHashData a;
    a.SaveToHashObject(1, CEmxReal(2, 3, {1, 2, 3, 4, 5, 6}).Get());
    a.SaveToHashObject(2, 7.0);
    a.SaveToHashObject(3, nullptr, 0);
    a.SaveStructToHashObject([](CHashData& t) {
        t.SaveToHashObject(100, CEmxReal(1, 2, {0.5, -0.5}).Get());
        t.SaveToHashObject(101, 9.0);
    });
    CEmxBytes blob;
    a.SaveToMem(blob);
    const std::vector<unsigned char> base(blob.Data(), blob.Data() + blob.Numel());
    // Taken while a is alive, so the sweep below must give back each store it creates, including
    // those left by an error.
    const int live = MatlabHashBind_LiveCount();

    // Reads every key the table had; a failed read leaves the target.
    int refusedBlobs = 0, failedReads = 0, failedStructs = 0;
    auto readAll = [&](CHashData& t, const std::string& what) {
        // Key 100 lives only in the nested table, so an undamaged outer table reports it absent,
        // which is not a failure.
        for (uint32_t key : {1u, 2u, 3u, 100u}) {
            CEmxReal out(1, 1, {-1});
            // Only failed reads are checked for an untouched target; a damaged blob that loads may
            // hold changed values.
            if (RaisesReport([&] { t.LoadFromHashObject(key, out.Get()); })) {
                ++failedReads;
                EXPECT_TRUE(out.SameAs(CEmxReal(1, 1, {-1}))) << what << " key " << key;
            }
        }
        t.SetStoreDataStructType(CHashData::kStructType);
        // Counts failures of the outer struct record, of the nested blob and of the leaves alike.
        failedStructs += RaisesReport([&] {
            t.LoadStructFromHashObject([&](CHashData& leaves) {
                CEmxReal x;
                leaves.LoadFromHashObject(100, x.Get());
                leaves.LoadFromHashObject(101, x.Get());
            });
        });
    };
    for (const planning_test::DamagedBlob& d : planning_test::DamagedBlobs(base, true, seed.Seed(), seed.Count())) {
        CHashData t;
        // The store is new, so a refused blob must leave it with no records at all.
        if (RaisesReport([&] { t.LoadFromMem(d.bytes.data(), static_cast<int>(d.bytes.size())); })) {
            ++refusedBlobs;
            EXPECT_EQ(t.GetRecordCount(), 0) << d.what;
            continue;
        }
        readAll(t, d.what);
    }
    EXPECT_EQ(MatlabHashBind_LiveCount(), live);
    // The sweep reached the table's checks, the records' and the nested table's.
    EXPECT_GT(refusedBlobs, 0);
    EXPECT_GT(failedReads, 0);
    EXPECT_GT(failedStructs, 0);

    const std::u16string name = Unique("hashdata_damaged") + u".dat";
    const std::string path = ProgramDir() + "/" + Utf16ToUtf8(name);
    for (const planning_test::DamagedBlob& d : planning_test::DamagedBlobs(base, false, seed.Seed(), 50)) {
        {
            // The inner scope closes the stream, so all bytes are in the file before the store
            // opens it.
            std::ofstream f(path, std::ios::binary | std::ios::trunc);
            f.write(reinterpret_cast<const char*>(d.bytes.data()), static_cast<std::streamsize>(d.bytes.size()));
        }
        CHashData t;
        // Stays -1 when the load raises, so a raised error and a returned 0 both go to the check
        // for an empty table.
        int loaded = -1;
        RaisesReport([&] { loaded = t.LoadFromFile(name); });
        if (loaded == 1) readAll(t, d.what);
        else EXPECT_EQ(t.GetRecordCount(), 0) << d.what;
        std::ifstream f(path, std::ios::binary);
        const std::vector<unsigned char> after((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        EXPECT_EQ(after, d.bytes) << d.what;
    }
    std::filesystem::remove(path);
}
