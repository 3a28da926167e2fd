// CHashGather: a set of unsigned 32-bit numbers that also hands out unique IDs.
//
// Use it as an ID allocator (GetUniqueID / DeleteUniqueID: the ID given back
// most recently is reused first) or as a plain set of numbers. Elements are
// visited in ascending order, which for IDs from GetUniqueID is allocation
// order. A gather held by a hash store is saved with it, allocator state
// included (next ID, given-back stack, maximum).
//
// Thread safety: none; the owning store's user serialises access.
#pragma once

#include <cstdint>
#include <vector>

#include "basekit/hashstore/hashobject.h"

class CHashGather : public CHashObjectBase {
public:
    static constexpr unsigned kNoID = 0xFFFFFFFFu;

    CHashGather() = default;

    // Hands out the ID given back most recently, else the next never-used
    // number (from 0); the ID becomes an element. Returns 0xFFFFFFFF when the
    // next new number would pass the maximum. More than 0x7FFFFFFE IDs, or a
    // given-back ID that is an element again, raise the assertion report.
    unsigned GetUniqueID();
    // IDs up to maxID inclusive (0xFFFFFFFF: no maximum, the default).
    void SetMaxUniqueID(unsigned maxID) { m_nMaxID = maxID; }
    // 1: id was in use; it is freed, given back and no longer an element.
    // 0: it was already free. An id never handed out raises the assertion report.
    int DeleteUniqueID(unsigned id);
    // 1 when id was handed out and is an element.
    int IsUniqueIDUse(unsigned id) const;

    // Adds id; 0 when it is already an element.
    int AddNewElementToGather(unsigned id);
    // 1 when id is an element.
    int IsElement(unsigned id) const;
    // Removes every element of other from this set.
    void GatherSub(const CHashGather& other);
    // Empties the set; ID numbering restarts at 0 (the maximum stays).
    void DeleteAllElement();
    int GetGatherSize() const { return static_cast<int>(m_gElements.size()); }

    // Iteration in ascending order: ResetElementIndex, then GetNextElement
    // until it returns 0. DeleteCurElement removes the element last returned
    // (no effect before the first one); the iteration goes on with the next.
    void ResetElementIndex() { m_nIter = 0; }
    int GetNextElement(unsigned& element);
    void DeleteCurElement();

    int GetHashObjectKind() const override { return KIND_GATHER; }
    CHashObjectBase* CloneHashObject() const override { return new CHashGather(*this); }
    int SaveHashObject(CBuffer& out) const override;
    int LoadHashObject(const unsigned char* p, uint32_t n) override;

private:
    bool RemoveElement(unsigned id);

    std::vector<unsigned> m_gElements;  // ascending, no duplicates
    std::vector<unsigned> m_gGivenBack; // stack: back() is reused first
    unsigned m_nNextID = 0;             // IDs handed out so far are below this
    unsigned m_nMaxID = kNoID;
    size_t m_nIter = 0;                 // index of the next element to visit
};
