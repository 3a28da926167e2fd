// CMatlabArray: a list of records that grows threefold, so records can be
// appended one at a time without a reallocation per record; and
// SearchNodeRecord, the node record of the minimum search that the list
// carries in AxisLink.
//
// DataList holds `capacity` records (1 x capacity); records 1..DataCount
// (1-based) are in use, the rest are empty records. A full list grows to
// 3 * capacity + 2 (0 -> 2 -> 8 -> 26 -> 80 ...); the records already stored
// are moved, not copied, so growth costs one allocation of the new block.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "planning/core/emxowned.h"
#include "planning/core/rterror.h"

// One node of the minimum search: the point, its outputs and the search
// state of the node. Every member is a 2-D double array with its own size.
struct SearchNodeRecord {
    CEmxReal CurX;          // the node's point (n x 1)
    CEmxReal CurY;          // the outputs at CurX (m x 1)
    CEmxReal Cury;          // squared 2-norm of CurY (1 x 1)
    CEmxReal Optimizey;     // best squared norm seen on this branch (1 x 1)
    CEmxReal BreakCount;    // (1 x 1)
    CEmxReal GlobalCounter; // (1 x 1)
    CEmxReal M;             // search directions (the list form: a 2 x 1 pair)
    CEmxReal CurMIndex;     // (1 x 1)
    CEmxReal PreGradientE;  // (n x 1)

    bool SameAs(const SearchNodeRecord& o) const {
        return CurX.SameAs(o.CurX) && CurY.SameAs(o.CurY) && Cury.SameAs(o.Cury) && Optimizey.SameAs(o.Optimizey) &&
               BreakCount.SameAs(o.BreakCount) && GlobalCounter.SameAs(o.GlobalCounter) && M.SameAs(o.M) &&
               CurMIndex.SameAs(o.CurMIndex) && PreGradientE.SameAs(o.PreGradientE);
    }
};

template <typename Record>
class CMatlabArray {
public:
    CMatlabArray() = default;
    CMatlabArray(const CMatlabArray&) = delete;  // one owner of DataList
    CMatlabArray& operator=(const CMatlabArray&) = delete;
    CMatlabArray(CMatlabArray&&) noexcept = default;
    CMatlabArray& operator=(CMatlabArray&&) noexcept = default;

    // Number of records DataList holds (its column count).
    int Capacity() const { return m_nCapacity; }
    uint32_t Count() const { return DataCount; }

    // Record i, 1 <= i <= DataCount; another i is the index run-time error.
    Record& GetAt(int64_t i) {
        if (i < 1 || i > static_cast<int64_t>(DataCount)) rtIndexError64(ZR_RT_HERE, i, 1, DataCount, "DataList");
        return DataList[i - 1];
    }
    const Record& GetAt(int64_t i) const { return const_cast<CMatlabArray*>(this)->GetAt(i); }
    // Storage element i (1 <= i <= capacity), used or not.
    const Record& Element(int i) const {
        if (i < 1 || i > m_nCapacity) rtIndexError(ZR_RT_HERE, i, 1, m_nCapacity, "DataList");
        return DataList[i - 1];
    }

    // Appends a copy of rec. A count of 4294967295 cannot grow: the
    // integer-overflow error, with nothing stored.
    void AddData(const Record& rec) { NextSlot() = rec; }

    // Empties the list (count 0; the storage is kept).
    void Reset() {
        for (uint32_t k = 0; k < DataCount && static_cast<int>(k) < m_nCapacity; ++k) DataList[k] = Record();
        DataCount = 0;
    }

    // Public as the list's two members: DataList (the storage) and DataCount.
    std::unique_ptr<Record[]> DataList;
    uint32_t DataCount = 0;

protected:
    // Grows when full, counts the new record and returns its element.
    Record& NextSlot() {
        // The overflow is checked before growing so that a failed append
        // leaves the list exactly as it was.
        if (DataCount == UINT32_MAX) rtIntegerOverflowError(ZR_RT_HERE);
        if (DataCount >= static_cast<uint32_t>(m_nCapacity)) {
            const int64_t grown = 3 * static_cast<int64_t>(m_nCapacity) + 2;
            if (grown > INT32_MAX) rtIntegerOverflowError(ZR_RT_HERE);
            std::unique_ptr<Record[]> list(new Record[grown]);
            for (int k = 0; k < m_nCapacity; ++k) list[k] = std::move(DataList[k]);
            DataList = std::move(list);
            m_nCapacity = static_cast<int>(grown);
        }
        ++DataCount;
        if (DataCount > static_cast<uint32_t>(m_nCapacity))
            rtIndexError64(ZR_RT_HERE, DataCount, 1, m_nCapacity, "DataList");
        return DataList[DataCount - 1];
    }

private:
    int m_nCapacity = 0;
};

// The node list of the minimum search, with the nine-field append.
class CSearchNodeArray : public CMatlabArray<SearchNodeRecord> {
public:
    using CMatlabArray<SearchNodeRecord>::AddData;
    // Appends one node from its fields: curX (nx values), curY (ny values)
    // and preGradientE (ne values) become columns; the scalars 1 x 1; the
    // pair (m1, m2) 2 x 1.
    void AddData(const double* curX, int nx, const double* curY, int ny, double cury, double optimizey,
                 double breakCount, double globalCounter, double m1, double m2, double curMIndex,
                 const double* preGradientE, int ne) {
        SearchNodeRecord& r = NextSlot();
        r.CurX.Assign(nx, 1, curX);
        r.CurY.Assign(ny, 1, curY);
        Scalar(r.Cury, cury);
        Scalar(r.Optimizey, optimizey);
        Scalar(r.BreakCount, breakCount);
        Scalar(r.GlobalCounter, globalCounter);
        r.M.Resize(2, 1);
        r.M[0] = m1;
        r.M[1] = m2;
        Scalar(r.CurMIndex, curMIndex);
        r.PreGradientE.Assign(ne, 1, preGradientE);
    }

private:
    static void Scalar(CEmxReal& a, double v) {
        a.Resize(1, 1);
        a[0] = v;
    }
};
