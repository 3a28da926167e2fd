/*
 * Keeps a set of numbers in one sorted vector, with a counter and a stack of freed numbers beside
 * it for allocating IDs. Allocating and freeing an ID use the same insert and remove steps as
 * plain set use. Those steps also shift the iteration index, so the set can change in the middle
 * of a walk. Loading checks the whole stored form in local variables before it replaces any
 * member.
 */
#include "basekit/hashstore/hashgather.h"

#include <algorithm>

#include "basekit/hashstore/blobio.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/wprintf.h"

namespace {
constexpr unsigned kMaxIDs = 0x7FFFFFFEu;
}

unsigned CHashGather::GetUniqueID() {
    if (!m_gGivenBack.empty()) {
        const unsigned id = m_gGivenBack.back();
        MY_ASSERT(!IsElement(id), AFormat("CHashGather: the given-back ID %u is in use", id).c_str());
        m_gGivenBack.pop_back();
        AddNewElementToGather(id);
        return id;
    }
    // With a maximum of 2, the IDs 0, 1 and 2 are handed out and the next call returns kNoID.
    if (m_nNextID > m_nMaxID) return kNoID;
    MY_ASSERT(m_nNextID < kMaxIDs, AFormat("CHashGather: more than %u IDs", kMaxIDs).c_str());
    const unsigned id = m_nNextID++;
    AddNewElementToGather(id);
    return id;
}

int CHashGather::DeleteUniqueID(unsigned id) {
    MY_ASSERT(id < m_nNextID, AFormat("CHashGather::DeleteUniqueID(%u): never handed out (%u so far)", id, m_nNextID).c_str());
    // Pushing only after a real removal keeps a second delete of the same ID from stacking it
    // twice.
    if (!RemoveElement(id)) return 0;
    m_gGivenBack.push_back(id);
    return 1;
}

int CHashGather::IsUniqueIDUse(unsigned id) const { return id < m_nNextID && IsElement(id) ? 1 : 0; }

int CHashGather::IsElement(unsigned id) const {
    return std::binary_search(m_gElements.begin(), m_gElements.end(), id) ? 1 : 0;
}

int CHashGather::AddNewElementToGather(unsigned id) {
    // Elements arrive mostly in ascending order: appending is then O(1).
    if (m_gElements.empty() || m_gElements.back() < id) {
        m_gElements.push_back(id);
        return 1;
    }
    auto it = std::lower_bound(m_gElements.begin(), m_gElements.end(), id);
    if (it != m_gElements.end() && *it == id) return 0;
    // Taken before the insert, which may move the storage and invalidate the iterator.
    const size_t at = static_cast<size_t>(it - m_gElements.begin());
    m_gElements.insert(it, id);
    if (at < m_nIter) ++m_nIter;  // keep the iteration on the same next element
    return 1;
}

bool CHashGather::RemoveElement(unsigned id) {
    auto it = std::lower_bound(m_gElements.begin(), m_gElements.end(), id);
    if (it == m_gElements.end() || *it != id) return false;
    const size_t at = static_cast<size_t>(it - m_gElements.begin());
    m_gElements.erase(it);
    // With {2, 5, 9} and index 2 (next is 9), removing 2 shifts 9 to index 1, so the index follows
    // it.
    if (at < m_nIter) --m_nIter;
    return true;
}

void CHashGather::GatherSub(const CHashGather& other) {
    // The loop below would erase from the very vector it walks, so subtracting a set from itself
    // is handled apart. Neither path puts the removed numbers on the given-back stack.
    if (&other == this) {
        m_gElements.clear();
        m_nIter = 0;
        return;
    }
    for (unsigned id : other.m_gElements) RemoveElement(id);
}

void CHashGather::DeleteAllElement() {
    m_gElements.clear();
    m_gGivenBack.clear();
    m_nNextID = 0;
    m_nIter = 0;
}

int CHashGather::GetNextElement(unsigned& element) {
    if (m_nIter >= m_gElements.size()) return 0;
    element = m_gElements[m_nIter++];
    return 1;
}

void CHashGather::DeleteCurElement() {
    if (m_nIter == 0 || m_nIter > m_gElements.size()) return;
    m_gElements.erase(m_gElements.begin() + static_cast<std::ptrdiff_t>(m_nIter - 1));
    --m_nIter;
}

// Stored form: {u32 next ID, u32 maximum, u32 n, n elements, u32 k, k given back}.
int CHashGather::SaveHashObject(CBuffer& out) const {
    BlobPutU32(out, m_nNextID);
    BlobPutU32(out, m_nMaxID);
    BlobPutU32(out, static_cast<uint32_t>(m_gElements.size()));
    for (unsigned id : m_gElements) BlobPutU32(out, id);
    BlobPutU32(out, static_cast<uint32_t>(m_gGivenBack.size()));
    for (unsigned id : m_gGivenBack) BlobPutU32(out, id);
    return 1;
}

int CHashGather::LoadHashObject(const unsigned char* p, uint32_t n) {
    CBlobReader r(p, n);
    uint32_t next, maxID, count;
    // Dividing the bytes left avoids the wrap of count * 4 in 32 bits, and bounds the allocation
    // by the input's real size. It also means the element reads below cannot run short.
    if (!r.U32(next) || !r.U32(maxID) || !r.U32(count) || count > r.Left() / 4) return 0;
    std::vector<unsigned> elements(count);
    for (uint32_t i = 0; i < count; ++i) {
        r.U32(elements[i]);
        if (i && elements[i] <= elements[i - 1]) return 0;  // must be ascending and unique
    }
    uint32_t given;
    if (!r.U32(given) || given > r.Left() / 4) return 0;
    std::vector<unsigned> back(given);
    for (uint32_t i = 0; i < given; ++i) {
        r.U32(back[i]);
        // Only IDs handed out and free now can be on the stack: anything else
        // would make a later GetUniqueID raise the assertion report.
        if (back[i] >= next || std::binary_search(elements.begin(), elements.end(), back[i])) return 0;
    }
    // Duplicates are searched in a sorted copy because the order of back is the reuse order and
    // must survive.
    std::vector<unsigned> sorted(back);
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) return 0;
    if (!r.AtEnd() || next > kMaxIDs) return 0;
    // Nothing can be rejected from here on, so a failed load leaves the object as it was.
    m_gElements.swap(elements);
    m_gGivenBack.swap(back);
    m_nNextID = next;
    m_nMaxID = maxID;
    m_nIter = 0;
    return 1;
}
