/*
 * Stores the arrays of two serial-axis classes as keyed entries and reads them back. A constant
 * layout table per class lists the members with their depth, name and precomputed key; Save,
 * LoadInto and Equal all walk that table, so they cover the same members. SaveLoad chooses the
 * direction, moves the data through a file or a buffer, and after a save loads the result into a
 * second object for comparison. Loading fills a fresh object before the caller's object is
 * replaced.
 */
#include "planning/persist/classdatafiles.h"

#include <string_view>
#include <utility>
#include <vector>

#include "planning/core/rterror.h"
#include "planning/persist/fieldpath.h"
#include "planning/persist/hashdata.h"

namespace {

// One stored member: its depth below the root (0: a member of the class
// itself, 3: of the innermost search layer) and its name; the remap list is
// the entry without an array.
template <typename Obj>
struct Member {
    int depth;
    const char* name;
    CEmxReal Obj::*array;  // null: iInputAxis2ScaleRemapData
    // The field key of the member's path; for the remap list the key of the
    // levels above it (root to the search layer), which the element paths continue.
    uint32_t key = 0;
};

// Describes one class for the generic functions below. Save and LoadInto follow the order of
// members, but entries are found by key, so reordering rows does not change what a stored file
// means.
template <typename Obj>
struct ClassLayout {
    const char* outerLayer;  // the layer below the root
    std::vector<Member<Obj>> members;
};

// Entry r here names the array at entry r of kRecordArrays, so both lists must change together.
// ScaleFactor has to stay last, because LoadInto takes the result of the last read as the sign
// that an element exists.
const char* const kRecordMembers[7] = {"ControlX", "p", "BasisList", "XScaleList", "YBasis", "BeAddToOrgInputVal",
                                       "ScaleFactor"};

CEmxReal CInputAxisScaleRemapData::*const kRecordArrays[7] = {
    &CInputAxisScaleRemapData::ControlX,   &CInputAxisScaleRemapData::p,
    &CInputAxisScaleRemapData::BasisList,  &CInputAxisScaleRemapData::XScaleList,
    &CInputAxisScaleRemapData::YBasis,     &CInputAxisScaleRemapData::BeAddToOrgInputVal,
    &CInputAxisScaleRemapData::ScaleFactor};

// Computes the keys of a layout once: every level of these paths has index
// 1 except the element number of the remap list, which is fed per element.
template <typename Obj>
ClassLayout<Obj> WithKeys(ClassLayout<Obj> layout) {
    // The two classes differ only in the layer directly below the root; the two deeper layers have
    // the same names in both.
    const char* layers[3] = {layout.outerLayer, "SerialAxisConnectData", "SerialAxisConnectSearchData"};
    for (Member<Obj>& m : layout.members) {
        // Five nodes are the longest case: the root, three layers and the member name. A depth
        // above 3 would run past both this array and layers.
        FieldPathNode path[5];
        int n = 0;
        path[n++] = FieldPathNode("SourceStructData", 1);
        // Depth 0 adds no layer, so such a member hangs directly below the root. BeRotateOrBasis
        // with depth 2 gets the root, the outer layer, SerialAxisConnectData and its own name,
        // four nodes in all.
        for (int d = 0; d < m.depth; ++d) path[n++] = FieldPathNode(layers[d], 1);
        // The remap list leaves its name out, because the name must be hashed together with the
        // element number, and ElementKey does that later.
        if (m.array) path[n++] = FieldPathNode(m.name, 1);
        m.key = GenHashKeyFromFieldPath(nullptr, path, n);
    }
    return layout;
}

// The key of array r of remap element k (1-based): the list's prefix key
// continued with (list name, k), (data, 1), (member, 1).
uint32_t ElementKey(uint32_t prefixKey, const char* listName, int k, int r) {
    const FieldPathNode rest[3] = {FieldPathNode(listName, k), FieldPathNode("data", 1),
                                   FieldPathNode(kRecordMembers[r], 1)};
    // Continuing the prefix must give the same key as hashing all seven levels in one go; it only
    // avoids hashing the four upper levels again for every array.
    return ContinueHashKeyFromFieldPath(prefixKey, rest, 3);
}

template <typename Obj>
void Save(const ClassLayout<Obj>& layout, const Obj& object, CHashData& store) {
    // Every array gets an entry, even an empty one, while an empty remap list leaves no entry. The
    // count is therefore the number of arrays in the table plus seven per remap element.
    for (const Member<Obj>& m : layout.members) {
        if (m.array) {
            store.SaveToHashObject(m.key, (object.*m.array).Get());
            continue;
        }
        const CRemapDataArray& list = object.iInputAxis2ScaleRemapData;
        // LoadInto can rebuild only a row of elements, so a list such as 3 x 1 is refused here.
        // Members listed before it are already in the store by then; SaveLoad has written neither
        // file nor buffer at this point.
        if (list.size[0] > 1 && list.size[1] >= 1) rtExplicitError(ZR_RT_HERE);
        const int count = list.Length();
        // Elements are counted from 0 in memory and from 1 in the key, hence k + 1.
        for (int k = 0; k < count; ++k)
            for (int r = 0; r < 7; ++r)
                store.SaveToHashObject(ElementKey(m.key, m.name, k + 1, r), (list.data[k].*kRecordArrays[r]).Get());
    }
}

// Reads one array: the stored one, or 0 x 0 when missing. Returns missing.
bool ReadArray(uint32_t key, CHashData& store, CEmxReal& out) {
    // A missing entry leaves out untouched (the store reads nothing into it).
    const bool missing = store.LoadFromHashObject(key, out.Get()) == 0;
    // Without this an array that already held values would keep them and look as if they had been
    // loaded. An entry stored as empty counts as present, which matters for ScaleFactor.
    if (missing) out.Resize(0, 0);
    return missing;
}

// Fills every member of loaded (whatever it held is replaced).
template <typename Obj>
void LoadInto(const ClassLayout<Obj>& layout, CHashData& store, Obj& loaded) {
    for (const Member<Obj>& m : layout.members) {
        if (m.array) {
            ReadArray(m.key, store, loaded.*m.array);
            continue;
        }
        CRemapDataArray& list = loaded.iInputAxis2ScaleRemapData;
        // Elements of an earlier list must go first, since the loop below only appends.
        list.data.clear();
        list.data.reserve(16);
        // No element count is stored, so the loop tries 1, 2, 3 and so on until an element has no
        // ScaleFactor. If elements 1 and 3 are complete but 2 lacks it, the result has one element
        // and 3 is never looked at.
        for (int k = 1;; ++k) {
            // Read in place; an element without ScaleFactor ends the list and is dropped.
            CInputAxisScaleRemapData& element = list.data.emplace_back();
            bool scaleMissing = true;
            // Each pass overwrites scaleMissing, so after the loop it tells about the last array,
            // ScaleFactor, alone. Any other array without an entry just becomes 0 x 0 and the
            // element is kept.
            for (int r = 0; r < 7; ++r) scaleMissing = ReadArray(ElementKey(m.key, m.name, k, r), store, element.*kRecordArrays[r]);
            if (scaleMissing) {
                list.data.pop_back();
                break;
            }
        }
        const int count = static_cast<int>(list.data.size());
        // No elements give 0 x 0 and n elements give 1 x n, so a list saved as 1 x 0 does not come
        // back with the same shape.
        list.size[0] = count > 0 ? 1 : 0;
        list.size[1] = count;
    }
}

// Reads into a fresh object and hands it over whole: a damaged entry that
// fails half-way leaves the target as it was.
template <typename Obj>
void Load(const ClassLayout<Obj>& layout, CHashData& store, Obj& target) {
    Obj loaded;
    LoadInto(layout, store, loaded);
    target = std::move(loaded);
}

// Equal shapes and elements; NaN equals nothing.
bool Equal(const CEmxReal& a, const CEmxReal& b) {
    // Shapes are compared before elements, so 0 x 0 and 1 x 0 count as different although neither
    // has an element.
    if (a.Rows() != b.Rows() || a.Cols() != b.Cols()) return false;
    for (int i = 0; i < a.Numel(); ++i)
        if (!(a[i] == b[i])) return false;
    return true;
}

// Compares two objects member by member over the layout, including the shape of the remap list and
// the seven arrays of each element.
template <typename Obj>
bool Equal(const ClassLayout<Obj>& layout, const Obj& a, const Obj& b) {
    for (const Member<Obj>& m : layout.members) {
        if (m.array) {
            if (!Equal(a.*m.array, b.*m.array)) return false;
            continue;
        }
        const CRemapDataArray& x = a.iInputAxis2ScaleRemapData;
        const CRemapDataArray& y = b.iInputAxis2ScaleRemapData;
        // The vector sizes are compared as well as the two dimensions, which keeps y.data[k]
        // within range in the loop below.
        if (x.size[0] != y.size[0] || x.size[1] != y.size[1] || x.data.size() != y.data.size()) return false;
        for (size_t k = 0; k < x.data.size(); ++k)
            for (int r = 0; r < 7; ++r)
                if (!Equal(x.data[k].*kRecordArrays[r], y.data[k].*kRecordArrays[r])) return false;
    }
    return true;
}

// Both this and NoneZero return true for an empty array, so callers test for emptiness separately.
// For [1 0] both return false.
bool AllZero(const CEmxInt32& a) {
    for (int i = 0; i < a.Numel(); ++i)
        if (a[i] != 0) return false;
    return true;
}
bool NoneZero(const CEmxInt32& a) {
    for (int i = 0; i < a.Numel(); ++i)
        if (a[i] == 0) return false;
    return true;
}

// The entry operation of both class files.
template <typename Obj>
void SaveLoad(const ClassLayout<Obj>& layout, std::u16string_view fileName,
              bool fileForm, Obj& ClassData, const CEmxInt32& bLoad, const CEmxBytes& LoadBuffer,
              const CEmxText& FileDir, CEmxBytes& SaveBuffer) {
    // An empty text is passed on as a single backslash. Otherwise the characters are taken by
    // count, so the text needs no terminator.
    const std::u16string dir = FileDir.IsEmpty() ? std::u16string(u"\\")
                                                 : std::u16string(FileDir.Data(), FileDir.Data() + FileDir.Numel());
    // Anything but a non-empty array of zeros loads: [0 0] saves, while [0 1] and an empty array
    // load.
    const bool save = !bLoad.IsEmpty() && AllZero(bLoad);
    if (!save) {
        Obj loaded;
        {
            CHashData store;
            if (fileForm) {
                if (store.LoadFromFile(dir, fileName) != 1) rtExplicitError(ZR_RT_HERE);
            } else {
                // The bytes in storage order, as many as the longer dimension.
                store.LoadFromMem(LoadBuffer.Data(), LoadBuffer.Length());
            }
            LoadInto(layout, store, loaded);
            store.Delete();
        }
        // Replaced only after every entry has been read and the store deleted; an error raised
        // earlier leaves ClassData and SaveBuffer as they were.
        ClassData = std::move(loaded);
        // Cleared only now because a caller may pass the same array as LoadBuffer and SaveBuffer;
        // clearing it sooner would destroy the input.
        SaveBuffer.Resize(1, 0);
        return;
    }
    {
        CHashData store;
        Save(layout, ClassData, store);
        if (fileForm) store.SaveToFile(dir, fileName);
        // The buffer is filled in the file form too, so the caller gets the blob as well as the
        // file.
        store.SaveToMem(SaveBuffer);
        store.Delete();
    }
    Obj copy;
    {
        // A second store makes the check read what was really written. In the file form it reads
        // the file back, not SaveBuffer.
        CHashData store;
        if (fileForm) {
            if (store.LoadFromFile(dir, fileName) != 1) rtExplicitError(ZR_RT_HERE);
        } else {
            store.LoadFromMem(SaveBuffer);
        }
        LoadInto(layout, store, copy);
        store.Delete();
    }
    // This is the last step, reached after the file and SaveBuffer are written. It also catches
    // shapes that change on loading and any NaN.
    if (!Equal(layout, copy, ClassData)) rtExplicitError(ZR_RT_HERE);
}

using Calib = CSerialAxisConnectCalibrationData;
using Invert = CSerialAxisConnectInvertTransformData;

// Built on the first call and shared afterwards, so the keys are computed once. The names enter
// the keys: changing a string or a depth makes entries of existing data unreachable, and they then
// load as 0 x 0.
const ClassLayout<Calib>& CalibrationLayout() {
    static const ClassLayout<Calib> layout = WithKeys(ClassLayout<Calib>{
        "SerialAxisConnectCalibrationSearchData",
        {
            {3, "RotateVectorsOrBasisVector", &Calib::RotateVectorsOrBasisVector},
            {3, "RotatePointsOrNop", &Calib::RotatePointsOrNop},
            {3, "iInputAxis2ScaleRemapData", nullptr},
            {2, "iAxis2SeariesConnectionDataGroup", &Calib::iAxis2SeariesConnectionDataGroup},
            {2, "BeRotateOrBasis", &Calib::BeRotateOrBasis},
            {2, "iAxisLogicalIndex2AxisInputList", &Calib::iAxisLogicalIndex2AxisInputList},
            {1, "OpticCenterUserVectors", &Calib::OpticCenterUserVectors},
            {1, "OpticCenterUserPoints", &Calib::OpticCenterUserPoints},
            {1, "Plane_Vector", &Calib::Plane_Vector},
            {1, "Plane_OrgPointBasis", &Calib::Plane_OrgPointBasis},
            {1, "PlaneCheckUserPoint", &Calib::PlaneCheckUserPoint},
            {0, "iAxis2ScaleRemapDataControlPointCount", &Calib::iAxis2ScaleRemapDataControlPointCount},
            {0, "iAxis2ScaleFactorChangeRange", &Calib::iAxis2ScaleFactorChangeRange},
            {0, "UserPointsOfOpticCenterList", &Calib::UserPointsOfOpticCenterList},
            {0, "RotateArcOrBasisLenOfOpticCenterList", &Calib::RotateArcOrBasisLenOfOpticCenterList},
            {0, "RotateArcOrBasisLenOfPlaneList", &Calib::RotateArcOrBasisLenOfPlaneList},
            {0, "bePlaneVectorAndOrgPointBasisChangeValidate", &Calib::bePlaneVectorAndOrgPointBasisChangeValidate},
            {0, "PlaneCheckOptimizeiWeight", &Calib::PlaneCheckOptimizeiWeight},
            {0, "nMaxBreakCount", &Calib::nMaxBreakCount},
            {0, "RngNum", &Calib::RngNum},
        }});
    return layout;
}

// Members at depth 0 have no class layer in their path, so only their names keep them apart from
// the other class. A name used at depth 0 in both tables would share one key.
const ClassLayout<Invert>& InvertLayout() {
    static const ClassLayout<Invert> layout = WithKeys(ClassLayout<Invert>{
        "SerialAxisConnectForwardTransformData",
        {
            {3, "RotateVectorsOrBasisVector", &Invert::RotateVectorsOrBasisVector},
            {3, "RotatePointsOrNop", &Invert::RotatePointsOrNop},
            {3, "iInputAxis2ScaleRemapData", nullptr},
            {2, "iAxis2SeariesConnectionDataGroup", &Invert::iAxis2SeariesConnectionDataGroup},
            {2, "BeRotateOrBasis", &Invert::BeRotateOrBasis},
            {2, "iAxisLogicalIndex2AxisInputList", &Invert::iAxisLogicalIndex2AxisInputList},
            {1, "OrgUserVectors", &Invert::OrgUserVectors},
            {1, "OrgUserVectorsK", &Invert::OrgUserVectorsK},
            {1, "iSeriesOrgUserVectorsGroup", &Invert::iSeriesOrgUserVectorsGroup},
            {1, "OrgUserPoints", &Invert::OrgUserPoints},
            {1, "OrgUserPointsK", &Invert::OrgUserPointsK},
            {1, "iSeriesOrgUserPointsGroup", &Invert::iSeriesOrgUserPointsGroup},
            {0, "RotateArcOrBasisLenRange", &Invert::RotateArcOrBasisLenRange},
            {0, "iConstraintGroupOfOrgUserVectors", &Invert::iConstraintGroupOfOrgUserVectors},
            {0, "iConstraintGroupOfOrgUserPoints", &Invert::iConstraintGroupOfOrgUserPoints},
        }});
    return layout;
}

}  // namespace

// Adds the entries to a store the caller owns and deletes; the reload comparison belongs to
// SaveLoad and is not made here.
void S_CSerialAxisConnectCalibrationData_TS(ArcInterSpaceFrom3PointStackData* sd, const Calib& object,
                                            CHashData& store) {
    (void)sd;  // the field keys need no work block
    Save(CalibrationLayout(), object, store);
}
void L_CSerialAxisConnectCalibrationData_TS(ArcInterSpaceFrom3PointStackData* sd, CHashData& store, Calib& target) {
    (void)sd;
    // A store without any of this class's keys is no error: the target then ends up with 0 x 0
    // arrays and an empty list.
    Load(CalibrationLayout(), store, target);
}
void S_CSerialAxisConnectInvertTransformData_TS(ArcInterSpaceFrom3PointStackData* sd, const Invert& object,
                                                CHashData& store) {
    (void)sd;
    Save(InvertLayout(), object, store);
}
void L_CSerialAxisConnectInvertTransformData_TS(ArcInterSpaceFrom3PointStackData* sd, CHashData& store,
                                                Invert& target) {
    (void)sd;
    Load(InvertLayout(), store, target);
}

void SaveLoadClassData_CSerialAxisConnectCalibrationData(ArcInterSpaceFrom3PointStackData* state, Calib& ClassData,
                                                         const CEmxInt32& bLoad, const CEmxBytes& LoadBuffer,
                                                         const CEmxInt32& bFile, const CEmxText& FileDir,
                                                         CEmxBytes& SaveBuffer) {
    // One zero is enough to choose the buffer: [1 1] gives the file form, while [1 0] and an empty
    // array give the buffer form.
    const bool fileForm = !bFile.IsEmpty() && NoneZero(bFile);
    (void)state;  // the field keys need no work block
    SaveLoad(CalibrationLayout(), u"SaveLoadClassData_CSerialAxisConnectCalibrationData.dat", fileForm,
             ClassData, bLoad, LoadBuffer, FileDir, SaveBuffer);
}

void SaveLoadClassData_CSerialAxisConnectInvertTransformData(ArcInterSpaceFrom3PointStackData* state,
                                                             Invert& ClassData, const CEmxInt32& bLoad,
                                                             const CEmxBytes& LoadBuffer, const CEmxInt32& bFile,
                                                             const CEmxText& FileDir, CEmxBytes& SaveBuffer) {
    // Differs from the calibration class for mixed and empty flags: [1 0] and an empty array
    // select the file here, and only an array of zeros selects the buffer.
    const bool fileForm = !(!bFile.IsEmpty() && AllZero(bFile));
    (void)state;
    SaveLoad(InvertLayout(), u"SaveLoadClassData_CSerialAxisConnectInvertTransformData.dat", fileForm,
             ClassData, bLoad, LoadBuffer, FileDir, SaveBuffer);
}
