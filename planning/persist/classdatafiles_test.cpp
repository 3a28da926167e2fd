/*
 * Checks saving and loading of the serial-axis classes in the buffer and file forms. SampleInvert
 * builds the usual input, ExpectSameInvert compares the members that it sets, and Entries counts
 * what a blob holds. The tests cover round trips, saves that must be refused, incomplete remap
 * lists, the meaning of the flag arrays and the file's place. The last test loads damaged blobs
 * and files and requires that a failed load leaves the target and the output buffer unchanged.
 */
#include "planning/persist/classdatafiles.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "planning/persist/hashbindpool.h"
#include "planning/core/failuretext_testhelper.h"
#include "planning/persist/damage_testhelper.h"
#include "planning/persist/fieldpath.h"
#include "planning/persist/hashdata.h"
#include "platform/win/textconv.h"
#include "testsupport/testseed.h"

namespace {

// These serve for both flags. As bLoad, kZero saves while kNone and kOne load; as bFile, kNone
// means the file for the inverse class but the buffer for the calibration class.
const CEmxInt32 kNone(0, 0);
const CEmxInt32 kZero(1, 1, {0});
const CEmxInt32 kOne(1, 1, {1});

CEmxText Text(const std::string& s) {
    const std::u16string u = Utf8ToUtf16(s);
    // Sized by UTF-16 units after the conversion, not by the bytes of s, which can be more.
    CEmxText t(1, static_cast<int>(u.size()));
    for (size_t i = 0; i < u.size(); ++i) t[static_cast<int>(i)] = u[i];
    return t;
}

// A temporary directory of its own, removed at the end.
struct TempDir {
    std::string path;
    TempDir() {
        // mkdtemp writes the final name into this array, so it must be a writable local and not a
        // pointer to a literal; path takes a copy before the array goes away.
        char tmpl[] = "/tmp/zr_classfile_XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
};

// Leaves several members empty on purpose of the checks below: they must still get entries and
// load as empty. With remaps of 0 the list is 0 x 0, the one empty shape the loader produces.
CSerialAxisConnectInvertTransformData SampleInvert(int remaps) {
    CSerialAxisConnectInvertTransformData d;
    d.RotateVectorsOrBasisVector = CEmxReal(3, 2, {0, 0, 1, 1, 0, 0});
    d.RotatePointsOrNop = CEmxReal(3, 2, {1, 2, 3});
    d.iInputAxis2ScaleRemapData.SetDefaults(remaps > 0 ? 1 : 0, remaps);
    // Only the first element gets a p of its own, so elements that are mixed up on loading show in
    // the comparison.
    if (remaps > 0) d.iInputAxis2ScaleRemapData.data[0].p = CEmxReal(1, 2, {0.25, -0.5});
    d.BeRotateOrBasis = CEmxReal(1, 2, {1, 0});
    d.OrgUserPoints = CEmxReal(3, 1, {4, 5, 6});
    // Infinities compare equal to themselves and so pass the check after saving, unlike NaN.
    d.RotateArcOrBasisLenRange = CEmxReal(2, 2, {-1, 1, -INFINITY, INFINITY});
    d.iConstraintGroupOfOrgUserPoints = CEmxReal(1, 1, {0});
    return d;
}

// Looks only at the members SampleInvert fills, and at p alone within the remap elements. Tests
// that care about another member, such as OrgUserVectorsK, check it themselves.
void ExpectSameInvert(const CSerialAxisConnectInvertTransformData& a, const CSerialAxisConnectInvertTransformData& b) {
    EXPECT_TRUE(a.RotateVectorsOrBasisVector.SameAs(b.RotateVectorsOrBasisVector));
    EXPECT_TRUE(a.RotatePointsOrNop.SameAs(b.RotatePointsOrNop));
    EXPECT_TRUE(a.BeRotateOrBasis.SameAs(b.BeRotateOrBasis));
    EXPECT_TRUE(a.OrgUserPoints.SameAs(b.OrgUserPoints));
    EXPECT_TRUE(a.RotateArcOrBasisLenRange.SameAs(b.RotateArcOrBasisLenRange));
    EXPECT_TRUE(a.iConstraintGroupOfOrgUserPoints.SameAs(b.iConstraintGroupOfOrgUserPoints));
    // A failed ASSERT leaves this helper but not the calling test; here it stops the loop below
    // from indexing a shorter list.
    ASSERT_EQ(a.iInputAxis2ScaleRemapData.size[0], b.iInputAxis2ScaleRemapData.size[0]);
    ASSERT_EQ(a.iInputAxis2ScaleRemapData.size[1], b.iInputAxis2ScaleRemapData.size[1]);
    for (size_t k = 0; k < a.iInputAxis2ScaleRemapData.data.size(); ++k)
        EXPECT_TRUE(a.iInputAxis2ScaleRemapData.data[k].p.SameAs(b.iInputAxis2ScaleRemapData.data[k].p));
}

// Counts by loading the blob into a fresh store, so it also shows that the blob can be read.
int Entries(const CEmxBytes& blob) {
    CHashData s;
    s.LoadFromMem(blob);
    return s.GetRecordCount();
}

}  // namespace

TEST(ClassDataFiles, InverseDataBufferFormRoundTripsAndCountsEntries) {
    struct Case {
        int remaps;
        int entries;
    };
    // The inverse class has 14 arrays besides the list, and each remap element adds seven: 14, 14
    // + 7 = 21 and 14 + 3 * 7 = 35.
    for (Case c : {Case{0, 14}, Case{1, 21}, Case{3, 35}}) {
        CSerialAxisConnectInvertTransformData d = SampleInvert(c.remaps);
        // Starts with old bytes, so the save has to replace the buffer and not append to it.
        CEmxBytes blob(1, 3, {1, 2, 3});
        SaveLoadClassData_CSerialAxisConnectInvertTransformData(nullptr, d, CEmxInt32(1, 2, {0, 0}), CEmxBytes(),
                                                                kZero, CEmxText(), blob);
        EXPECT_EQ(blob.Rows(), 1);
        EXPECT_EQ(Entries(blob), c.entries);
        // Starts with two remap elements, so loading 0, 1 or 3 has to shrink or grow the list, not
        // just fill it.
        CSerialAxisConnectInvertTransformData back = SampleInvert(2);
        back.OrgUserVectorsK = CEmxReal(1, 1, {9});  // replaced by the load
        CEmxBytes after(1, 1, {7});
        // One non-zero element in bLoad is enough to load; only [0 0] above means save.
        SaveLoadClassData_CSerialAxisConnectInvertTransformData(nullptr, back, CEmxInt32(1, 2, {0, 1}), blob, kZero,
                                                                CEmxText(), after);
        ExpectSameInvert(back, d);
        EXPECT_EQ(back.OrgUserVectorsK.Numel(), 0);
        EXPECT_EQ(after.Rows(), 1);
        EXPECT_EQ(after.Cols(), 0);
    }
}

TEST(ClassDataFiles, SavesThatCannotBeReadBackFail) {
    CEmxBytes blob;
    CSerialAxisConnectInvertTransformData column = SampleInvert(0);
    // A 3 x 1 list is refused while the entries are being collected, before any blob is made,
    // which is why blob stays empty.
    column.iInputAxis2ScaleRemapData.SetDefaults(3, 1);
    PlanningFailureText([&] {
        SaveLoadClassData_CSerialAxisConnectInvertTransformData(nullptr, column, kZero, CEmxBytes(), kZero, CEmxText(),
                                                                blob);
    });
    EXPECT_EQ(blob.Numel(), 0);  // untouched
    // 1 x 0 reloads as 0 x 0; a NaN equals nothing.
    CSerialAxisConnectInvertTransformData rowOfNone = SampleInvert(0);
    // Sets the dimension alone, giving a 1 x 0 list with no elements. It is stored without
    // complaint, and the failure comes from comparing it with the reloaded 0 x 0 list.
    rowOfNone.iInputAxis2ScaleRemapData.size[0] = 1;
    PlanningFailureText([&] {
        SaveLoadClassData_CSerialAxisConnectInvertTransformData(nullptr, rowOfNone, kZero, CEmxBytes(), kZero,
                                                                CEmxText(), blob);
    });
    CSerialAxisConnectInvertTransformData withNaN = SampleInvert(1);
    // Uses a member whose other elements are ordinary numbers: a single NaN among them is enough
    // to make the comparison fail.
    withNaN.OrgUserPoints[1] = NAN;
    PlanningFailureText([&] {
        SaveLoadClassData_CSerialAxisConnectInvertTransformData(nullptr, withNaN, kZero, CEmxBytes(), kZero,
                                                                CEmxText(), blob);
    });
}

TEST(ClassDataFiles, LoaderStopsAtTheFirstElementWithoutScaleFactor) {
    CSerialAxisConnectInvertTransformData d = SampleInvert(3);
    // Spells out all seven levels of an element's path, from the root to the array, independently
    // of the layout table. If a name or level there changes, the lookups below no longer find the
    // entries.
    const auto path = [](int k, const char* member, FieldPathNode* p) {
        p[0] = {"SourceStructData", 1};
        p[1] = {"SerialAxisConnectForwardTransformData", 1};
        p[2] = {"SerialAxisConnectData", 1};
        p[3] = {"SerialAxisConnectSearchData", 1};
        p[4] = {"iInputAxis2ScaleRemapData", static_cast<double>(k)};
        p[5] = {"data", 1};
        p[6] = {member, 1};
    };
    struct Case {
        int element;
        const char* drop;
        int loaded;
    };
    // Without its ControlX, element 3 is still kept, so three load. Without its ScaleFactor,
    // element 2 ends the list, so only element 1 loads although element 3 is complete in the
    // store.
    for (Case c : {Case{3, "ControlX", 3}, Case{2, "ScaleFactor", 1}}) {
        CHashData store;
        S_CSerialAxisConnectInvertTransformData_TS(nullptr, d, store);
        FieldPathNode p[7];
        path(c.element, c.drop, p);
        const uint32_t dropped = GenHashKeyFromFieldPath(nullptr, p, 7);
        // A store of the remap entries only, without the one entry.
        CHashData rebuilt;
        CEmxReal any;
        for (int k = 1; k <= 3; ++k) {
            for (const char* m : {"ControlX", "p", "BasisList", "XScaleList", "YBasis", "BeAddToOrgInputVal",
                                  "ScaleFactor"}) {
                path(k, m, p);
                const uint32_t key = GenHashKeyFromFieldPath(nullptr, p, 7);
                // Finding each entry also proves that a key hashed from the whole path equals the
                // one the saver gets by continuing a prefix.
                ASSERT_EQ(store.LoadFromHashObject(key, any.Get()), 1);
                // Copies 20 of the 21 remap entries. The other members of the class are left out
                // as well, which the last check of the loop uses.
                if (key != dropped) rebuilt.SaveToHashObject(key, any.Get());
            }
        }
        CSerialAxisConnectInvertTransformData out;
        L_CSerialAxisConnectInvertTransformData_TS(nullptr, rebuilt, out);
        EXPECT_EQ(out.iInputAxis2ScaleRemapData.size[1], c.loaded) << c.drop;
        if (c.loaded == 3) {
            EXPECT_EQ(out.iInputAxis2ScaleRemapData.data[2].ControlX.Rows(), 0);
        }
        EXPECT_EQ(out.RotatePointsOrNop.Numel(), 0);  // not in the rebuilt store: 0 x 0
    }
}

TEST(ClassDataFiles, FormsAndDirectionsFollowTheFlags) {
    TempDir tmp;
    const CEmxText dir = Text(tmp.path + "/sub");  // the last level is created
    const std::string invertFile = tmp.path + "/sub/SaveLoadClassData_CSerialAxisConnectInvertTransformData.dat";
    const std::string calibFile = tmp.path + "/sub/SaveLoadClassData_CSerialAxisConnectCalibrationData.dat";
    CSerialAxisConnectInvertTransformData d = SampleInvert(1);
    CEmxBytes blob;
    // Inverse class: an empty bFile selects the file form; [1 0] too.
    SaveLoadClassData_CSerialAxisConnectInvertTransformData(nullptr, d, kZero, CEmxBytes(), kNone, dir, blob);
    ASSERT_TRUE(std::filesystem::exists(invertFile));
    // A save in the file form fills the buffer too, and the file has exactly as many bytes as the
    // blob.
    EXPECT_EQ(std::filesystem::file_size(invertFile), static_cast<uintmax_t>(blob.Numel()));
    CSerialAxisConnectInvertTransformData back;
    // The load buffer is empty here, so the data can only have come from the file. The same call
    // must clear blob, which still holds the saved bytes.
    SaveLoadClassData_CSerialAxisConnectInvertTransformData(nullptr, back, kNone, CEmxBytes(), CEmxInt32(1, 2, {1, 0}),
                                                            dir, blob);
    ExpectSameInvert(back, d);
    EXPECT_EQ(blob.Numel(), 0);

    // Calibration class: [1] is the file form, an empty bFile the buffer form.
    CSerialAxisConnectCalibrationData c;
    c.Plane_Vector = CEmxReal(3, 1, {0, 0, 1});
    c.RngNum = CEmxReal(1, 1, {5489});
    SaveLoadClassData_CSerialAxisConnectCalibrationData(nullptr, c, kZero, CEmxBytes(), kOne, dir, blob);
    ASSERT_TRUE(std::filesystem::exists(calibFile));
    // The calibration class has 19 arrays besides the remap list, and the list is empty, so it
    // adds nothing.
    EXPECT_EQ(Entries(blob), 19);
    CSerialAxisConnectCalibrationData cb;
    // The same array is input and output here; the load must finish reading it before clearing it.
    // Both flags are empty, meaning load and buffer form for this class.
    SaveLoadClassData_CSerialAxisConnectCalibrationData(nullptr, cb, kNone, blob, kNone, CEmxText(), blob);
    EXPECT_TRUE(cb.Plane_Vector.SameAs(c.Plane_Vector));
    EXPECT_TRUE(cb.RngNum.SameAs(c.RngNum));
    // [1 0] has a zero element: the buffer form, no file written.
    std::filesystem::remove(calibFile);
    SaveLoadClassData_CSerialAxisConnectCalibrationData(nullptr, c, kZero, CEmxBytes(), CEmxInt32(1, 2, {1, 0}), dir,
                                                        blob);
    EXPECT_FALSE(std::filesystem::exists(calibFile));
    EXPECT_EQ(Entries(blob), 19);

    // A blob of the sibling class shares no path: every member loads 0 x 0.
    CEmxBytes invertBlob;
    SaveLoadClassData_CSerialAxisConnectInvertTransformData(nullptr, d, kZero, CEmxBytes(), kZero, CEmxText(),
                                                            invertBlob);
    // The blob itself is valid, so the load succeeds. cb still holds values from the load above,
    // and they must be replaced by empty arrays, not kept.
    SaveLoadClassData_CSerialAxisConnectCalibrationData(nullptr, cb, kNone, invertBlob, kZero, CEmxText(), blob);
    EXPECT_EQ(cb.RotatePointsOrNop.Numel(), 0);
    EXPECT_EQ(cb.iInputAxis2ScaleRemapData.size[0], 0);

    // A missing file fails with ClassData unchanged; an empty buffer fails in the store.
    std::filesystem::remove(calibFile);
    PlanningFailureText([&] {
        // kOne selects the file form and the file is gone, so the error comes before c is touched,
        // as the check of RngNum confirms.
        SaveLoadClassData_CSerialAxisConnectCalibrationData(nullptr, c, kNone, CEmxBytes(), kOne, dir, blob);
    });
    EXPECT_EQ(c.RngNum[0], 5489);
    PlanningFailureText([&] {
        // The buffer form with no bytes at all; kOne as bLoad is another way to ask for a load.
        SaveLoadClassData_CSerialAxisConnectCalibrationData(nullptr, c, kOne, CEmxBytes(), kZero, CEmxText(), blob);
    });
}

TEST(ClassDataFiles, EmptyFileDirPutsTheFileBesideTheProgram) {
    CSerialAxisConnectCalibrationData c;
    c.nMaxBreakCount = CEmxReal(1, 1, {12});
    CEmxBytes blob;
    SaveLoadClassData_CSerialAxisConnectCalibrationData(nullptr, c, kZero, CEmxBytes(), kOne, CEmxText(), blob);
    const std::string file = Utf16ToUtf8(MatlabHashBind_FillRunDir()) +
                             "/SaveLoadClassData_CSerialAxisConnectCalibrationData.dat";
    // EXPECT, not ASSERT, lets the test go on to the removal below; the file lies outside any
    // TempDir, so nothing else would delete it.
    EXPECT_TRUE(std::filesystem::exists(file));
    std::filesystem::remove(file);
}

// Damaged class data, sealed so the bytes reach the entries: a load either
// fails with ClassData and SaveBuffer as they were, or replaces ClassData
// whole; a load from a damaged file leaves the file as it was.
TEST(ClassDataFiles, DamagedDataFailsWithTheClassDataUnchanged) {
    const zr_test::TestSeed seed(3301, 600);
    CSerialAxisConnectInvertTransformData d = SampleInvert(2);
    CEmxBytes blob;
    SaveLoadClassData_CSerialAxisConnectInvertTransformData(nullptr, d, kZero, CEmxBytes(), kZero, CEmxText(), blob);
    const std::vector<unsigned char> base(blob.Data(), blob.Data() + blob.Numel());
    // Has one remap element where the saved object has two, so a target that was partly replaced
    // differs from it.
    const CSerialAxisConnectInvertTransformData before = SampleInvert(1);
    int failed = 0, loaded = 0;
    // One load of bytes in the given form; checks what a failure leaves.
    auto load = [&](const std::vector<unsigned char>& bytes, const CEmxInt32& bFile, const CEmxText& dir,
                    const std::string& what) {
        CSerialAxisConnectInvertTransformData target = before;
        CEmxBytes in(1, static_cast<int>(bytes.size()));
        // An empty vector may return a null pointer, which memcpy must not be given even for a
        // length of 0.
        if (!bytes.empty()) std::memcpy(in.Data(), bytes.data(), bytes.size());
        // The single byte 7 marks the buffer: it must survive a failed load and be gone after a
        // successful one.
        CEmxBytes out(1, 1, {7});
        if (RaisesReport([&] {
                SaveLoadClassData_CSerialAxisConnectInvertTransformData(nullptr, target, kNone, in, bFile, dir, out);
            })) {
            ++failed;
            ExpectSameInvert(target, before);
            // ExpectSameInvert skips this member, so it is compared here as one the sample leaves
            // empty.
            EXPECT_TRUE(target.OrgUserVectorsK.SameAs(before.OrgUserVectorsK)) << what;
            EXPECT_TRUE(out.SameAs(CEmxBytes(1, 1, {7}))) << what;
        } else {
            ++loaded;
            EXPECT_EQ(out.Numel(), 0) << what;
        }
    };
    for (const planning_test::DamagedBlob& b : planning_test::DamagedBlobs(base, true, seed.Seed(), seed.Count()))
        load(b.bytes, kZero, CEmxText(), b.what);
    // Both counters must move, otherwise the damage would exercise just one of the two outcomes
    // and the checks of the other would never run.
    EXPECT_GT(failed, 0);
    EXPECT_GT(loaded, 0);

    TempDir tmp;
    const std::string file = tmp.path + "/SaveLoadClassData_CSerialAxisConnectInvertTransformData.dat";
    for (const planning_test::DamagedBlob& b : planning_test::DamagedBlobs(base, true, seed.Seed(), 50)) {
        // Of the cases labelled as byte changes, only those with "^ 1" in the label are kept,
        // which limits the file writes; all other kinds of damage run.
        if (b.what.rfind("byte ", 0) == 0 && b.what.find("^ 1") == std::string::npos) continue;
        {
            // The inner block closes the stream, so all bytes are in the file before the load
            // opens it.
            std::ofstream f(file, std::ios::binary | std::ios::trunc);
            f.write(reinterpret_cast<const char*>(b.bytes.data()), static_cast<std::streamsize>(b.bytes.size()));
        }
        // The empty byte list is ignored in the file form; the damaged bytes reach the load only
        // through the file just written.
        load({}, kOne, Text(tmp.path), b.what);
        std::ifstream f(file, std::ios::binary);
        // The extra parentheses around the first argument keep this from being parsed as a
        // function declaration.
        const std::vector<unsigned char> after((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        EXPECT_EQ(after, b.bytes) << b.what;
    }
}
