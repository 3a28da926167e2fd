// CMyArray<T>: the library's general-purpose growable array.
//
// Use it for every sequence the system keeps: plain values, plain records and
// class types (wide strings, buffers, smart pointers, nested arrays). It owns
// its storage alone and copies deeply.
//
// Storage model (the fields are public because the system's code reads them
// directly; only the members below change them):
//   - m_pArrayData holds exactly m_nMemSize constructed elements (array new;
//     plain values are left uninitialised), or is null when nothing is held.
//   - 0 <= m_nArraySize <= m_nMemSize.
//   - Slots from m_nArraySize to m_nMemSize - 1 are live but unused: shrinking
//     the size neither destroys nor resets them, and growing the size within
//     the capacity brings them back unchanged.
//   - Storage is released only as a whole (array delete). The capacity only
//     grows, by doubling (ExpandMem) or to an exact size (ReallocateMem,
//     CreateArray), until ReleaseMem, CreateArray or destruction.
//   - Elements are copied with T's assignment, never with raw memory copies;
//     growth moves the elements in use when T's move assignment cannot throw.
//
// Failures: every broken precondition (bad index, negative size, empty array)
// and every failed allocation raises the assertion report (MY_ASSERT) and
// abandons the member with CMy_Assert_Exception; the array is left as it was,
// except after a failed ReallocateMem/CreateArray, which leaves it empty.
//
// Aliasing: Add, Append, SetData and InsertData accept a source that lies in
// the array's own storage; the source is read before the old storage is
// released.
//
// Thread safety: none; one thread uses an array at a time, or its owner
// serialises access.
#pragma once

#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/wintypes.h"

template <typename T>
class CSort;

// The report text of a failed growth; nNewSize is the capacity asked for.
CString MyArrayExpandMemMessage(int nNewSize);

template <typename T>
class CMyArray {
public:
    T* m_pArrayData;   // element storage (array new), null when none
    int m_nArraySize;  // elements in use
    int m_nMemSize;    // elements the storage holds (capacity)

    // ---- Construction, copying, conversion, destruction ----

    // An empty array; allocates nothing.
    CMyArray() : m_pArrayData(nullptr), m_nArraySize(0), m_nMemSize(0) {}
    // An array of nSize new elements, capacity exactly nSize. Requires nSize >= 0.
    explicit CMyArray(int nSize) : CMyArray() { SetArraySize(nSize); }
    // A deep copy whose capacity equals the source's size; an empty source allocates nothing.
    CMyArray(const CMyArray& src) : CMyArray() { CopyFrom(src.m_pArrayData, src.m_nArraySize); }
    // Takes the other array's storage; the other array is left as new.
    CMyArray(CMyArray&& src) noexcept
        : m_pArrayData(src.m_pArrayData), m_nArraySize(src.m_nArraySize), m_nMemSize(src.m_nMemSize) {
        src.m_pArrayData = nullptr;
        src.m_nArraySize = src.m_nMemSize = 0;
    }
    // Converts each element of an array of another type with T's assignment from U.
    template <typename U>
    CMyArray(const CMyArray<U>& src) : CMyArray() {
        operator=(src);
    }
    ~CMyArray() { delete[] m_pArrayData; }

    // Deep copy: ReallocateMem(source size), then element-wise assignment.
    // The storage is kept when it is large enough (also for self-assignment).
    CMyArray& operator=(const CMyArray& src) {
        if (this != &src) CopyFrom(src.m_pArrayData, src.m_nArraySize);
        return *this;
    }
    CMyArray& operator=(CMyArray&& src) noexcept {
        if (this != &src) {
            delete[] m_pArrayData;
            m_pArrayData = src.m_pArrayData;
            m_nArraySize = src.m_nArraySize;
            m_nMemSize = src.m_nMemSize;
            src.m_pArrayData = nullptr;
            src.m_nArraySize = src.m_nMemSize = 0;
        }
        return *this;
    }
    // Converting assignment: element i = source element i through T's assignment from U.
    template <typename U>
    CMyArray& operator=(const CMyArray<U>& src) {
        const int n = src.GetSize();
        const U* p = src.GetData();
        ReallocateMem(n);
        for (int i = 0; i < n; ++i) m_pArrayData[i] = p[i];
        return *this;
    }

    // Releases the storage; the array is as new (null storage, size and capacity 0).
    void ReleaseMem() {
        m_nArraySize = 0;
        delete[] m_pArrayData;
        m_pArrayData = nullptr;
        m_nMemSize = 0;
    }
    // The same as ReleaseMem: destroys the elements, frees the storage, size 0.
    void FreeData() { ReleaseMem(); }

    // ---- Size and storage ----

    int GetSize() const { return m_nArraySize; }
    // The storage; null when nothing is allocated. Valid until the storage is replaced.
    T* GetData() { return m_pArrayData; }
    const T* GetData() const { return m_pArrayData; }

    // Makes the capacity at least n, keeping the elements in use; the size is unchanged.
    // Growth: the larger of twice the capacity and n. Failed allocation: report, array unchanged.
    void ExpandMem(int n) { delete[] GrowStorage(n); }

    // Sets the size to n (n >= 0), growing through ExpandMem when needed.
    // Shrinking destroys and resets nothing.
    void SetArraySize(int n) {
        MY_ASSERT(n >= 0);
        if (m_nMemSize < n) ExpandMem(n);
        m_nArraySize = n;
    }

    // Sets the size to n for an array the caller overwrites entirely: on growth the
    // old elements are discarded and exactly n are allocated; otherwise the storage
    // and its elements stay. Failed allocation: report, the array is left empty.
    void ReallocateMem(int n) {
        MY_ASSERT(n >= 0);
        if (n > m_nMemSize) {
            ReplaceStorage(n);
        } else {
            m_nArraySize = n;
        }
    }

    // Replaces the storage by exactly n fresh elements; size and capacity n.
    // Failed allocation: report, the array is left empty.
    void CreateArray(int n) {
        MY_ASSERT(n >= 0);
        ReplaceStorage(n);
    }

    // Grows the size by one; the new last element is whatever its slot holds.
    void IncSize() { SetArraySize(m_nArraySize + 1); }

    // Makes index n valid (size n + 1 when smaller); never shrinks.
    void EnsureSize(int n) {
        if (m_nArraySize <= n) {
            MY_ASSERT(n < INT32_MAX);  // the size n + 1 must fit an int
            ExpandMem(n + 1);
            m_nArraySize = n + 1;
        }
    }

    // ---- Element access ----

    // Returns element i. Requires 0 <= i < GetSize() (two separate reports: upper
    // bound first, then lower). Valid until the storage is replaced.
    T& GetAt(__int64 i) {
        MY_ASSERT(i < static_cast<__int64>(m_nArraySize));
        MY_ASSERT(i >= 0);
        return m_pArrayData[i];
    }
    const T& GetAt(__int64 i) const {
        MY_ASSERT(i < static_cast<__int64>(m_nArraySize));
        MY_ASSERT(i >= 0);
        return m_pArrayData[i];
    }
    T& operator[](__int64 i) { return GetAt(i); }
    const T& operator[](__int64 i) const { return GetAt(i); }
    T& ElementAt(__int64 i) { return GetAt(i); }

    // Address of element n. Requires 0 <= n < GetSize(); never one past the end.
    T* operator+(int n) {
        MY_ASSERT(n < m_nArraySize && n >= 0);
        return m_pArrayData + n;
    }
    const T* operator+(int n) const {
        MY_ASSERT(n < m_nArraySize && n >= 0);
        return m_pArrayData + n;
    }

    // The last element. Requires a non-empty array.
    T& GetEndData() {
        MY_ASSERT(m_nArraySize >= 1);
        return m_pArrayData[m_nArraySize - 1];
    }
    const T& GetEndData() const {
        MY_ASSERT(m_nArraySize >= 1);
        return m_pArrayData[m_nArraySize - 1];
    }
    T* GetEndDataPointer() {
        MY_ASSERT(m_nArraySize >= 1);
        return m_pArrayData + m_nArraySize - 1;
    }

    // ---- Adding and removing at the ends, bulk copies ----

    // Appends a copy of value. value may be one of this array's own elements.
    void Add(const T& value) {
        if (m_nArraySize < m_nMemSize) {
            m_pArrayData[m_nArraySize] = value;
            ++m_nArraySize;
            return;
        }
        MY_ASSERT(m_nArraySize < INT32_MAX);
        // The old storage is released only after value (which may lie in it) is copied.
        T* old = GrowStorage(m_nArraySize + 1, IsInside(&value));
        try {
            m_pArrayData[m_nArraySize] = value;
        } catch (...) {
            delete[] old;
            throw;
        }
        delete[] old;
        ++m_nArraySize;
    }

    // Appends n elements copied from p (n >= 0); p may point into this array.
    void Append(const T* p, int n) {
        MY_ASSERT(n >= 0 && n <= INT32_MAX - m_nArraySize);
        const int s = m_nArraySize;
        T* old = nullptr;
        if (s + n > m_nMemSize) old = GrowStorage(s + n, IsInside(p));
        try {
            for (int i = 0; i < n; ++i) m_pArrayData[s + i] = p[i];
        } catch (...) {
            delete[] old;
            throw;
        }
        delete[] old;
        SetArraySize(s + n);
    }
    void Append(const CMyArray& other) { Append(other.m_pArrayData, other.m_nArraySize); }

    // Replaces the content by n elements copied from p; p may point into this array.
    void SetData(const T* p, int n) {
        MY_ASSERT(n >= 0);
        T* old = nullptr;
        if (n > m_nMemSize) old = GrowStorage(n, IsInside(p));
        try {
            for (int i = 0; i < n; ++i) m_pArrayData[i] = p[i];
        } catch (...) {
            delete[] old;
            throw;
        }
        delete[] old;
        m_nArraySize = n;
    }

    // Assigns value to every element in use; unused slots are untouched.
    void Fill(T value) {
        for (int i = 0; i < m_nArraySize; ++i) m_pArrayData[i] = value;
    }

    // Drops the last element (not destroyed). Requires a non-empty array.
    void DelEndData() {
        MY_ASSERT(m_nArraySize > 0);
        --m_nArraySize;
    }
    // Removes element 0, moving the others one place down. Requires a non-empty array.
    void DelStartData() {
        MY_ASSERT(m_nArraySize > 0);
        for (int i = 1; i < m_nArraySize; ++i) m_pArrayData[i - 1] = m_pArrayData[i];
        --m_nArraySize;
    }

    // ---- Search, comparison, reversal ----

    // Index of the first element at or after nStart (>= 0) equal to value; -1 when none.
    int Find(const T& value, int nStart = 0) const {
        for (int i = nStart < 0 ? 0 : nStart; i < m_nArraySize; ++i) {
            if (m_pArrayData[i] == value) return i;
        }
        return -1;
    }
    // result becomes the ascending list of indices whose element equals value.
    void FindAll(const T& value, CMyArray<int>& result) const {
        result.SetArraySize(0);
        for (int i = 0; i < m_nArraySize; ++i) {
            if (m_pArrayData[i] == value) result.Add(i);
        }
    }
    // The same as FindAll with a value.
    void FindAllIndex(const T& value, CMyArray<int>& result) const { FindAll(value, result); }
    // result becomes every position where sub occurs, overlapping occurrences included.
    // An empty sub matches at every position 0 to size - 1.
    void FindAll(const CMyArray& sub, CMyArray<int>& result) const {
        result.SetArraySize(0);
        const int m = sub.m_nArraySize;
        for (int i = 0; i < m_nArraySize; ++i) {
            if (m > m_nArraySize - i) break;  // no later position can hold the whole sub-array
            bool match = true;
            for (int j = 0; j < m; ++j) {
                if (!(sub.m_pArrayData[j] == m_pArrayData[i + j])) {
                    match = false;
                    break;
                }
            }
            if (match) result.Add(i);
        }
    }

    // 1 when both arrays have the same size and equal elements, else 0.
    int operator==(const CMyArray& other) const {
        if (m_nArraySize != other.m_nArraySize) return 0;
        for (int i = 0; i < m_nArraySize; ++i) {
            if (!(m_pArrayData[i] == other.m_pArrayData[i])) return 0;
        }
        return 1;
    }
    int operator!=(const CMyArray& other) const { return 1 - operator==(other); }

    // Reverses the elements in use; size, capacity and storage stay.
    void Reverse() {
        // Swapping in place through one temporary element costs no allocation; the
        // result equals that of assigning from a reversed copy.
        for (int i = 0, j = m_nArraySize - 1; i < j; ++i, --j) {
            T t = m_pArrayData[i];
            m_pArrayData[i] = m_pArrayData[j];
            m_pArrayData[j] = t;
        }
    }

    // ---- Insertion, removal, sub-arrays, ordered search ----

    // Inserts n elements copied from p before element nPos (0 <= nPos <= size); with
    // n == 0 nothing happens and p may be null. p may point into this array.
    void InsertData(const T* p, int nPos, int n) {
        MY_ASSERT(nPos >= 0);
        MY_ASSERT(nPos <= m_nArraySize);
        if (n == 0) return;
        MY_ASSERT(p != nullptr);
        MY_ASSERT(n > 0);
        if (IsInside(p)) {
            // The source moves with the tail (and may be released by growth): copy it first.
            CMyArray copy;
            copy.SetData(p, n);
            InsertData(copy.m_pArrayData, nPos, n);
            return;
        }
        MY_ASSERT(n <= INT32_MAX - m_nArraySize);
        ExpandMem(m_nArraySize + n);
        for (int k = m_nArraySize - nPos - 1; k >= 0; --k) m_pArrayData[nPos + n + k] = m_pArrayData[nPos + k];
        for (int i = 0; i < n; ++i) m_pArrayData[nPos + i] = p[i];
        m_nArraySize += n;
    }
    // Inserts one element before nPos; the value is copied before anything moves.
    void InsertData(T value, int nPos) { InsertData(&value, nPos, 1); }
    // Inserts all elements of src before nPos; src may be this array.
    void InsertData(const CMyArray& src, int nPos) { InsertData(src.m_pArrayData, nPos, src.m_nArraySize); }

    // Inserts value into an ascending array behind any equal elements; returns its index.
    int InsertDataInSortArray(const T& value) {
        if (m_nArraySize == 0) {
            Add(value);
            return 0;
        }
        const int k = FindTargetValLocationInSortArrayFast(value) + 1;
        InsertData(value, k);
        return k;
    }

    // Removes elements nPos to nPos + n - 1. n == 0 does nothing (nPos >= 0 still required).
    void RemoveData(int nPos, int n) {
        MY_ASSERT(nPos >= 0);
        if (n == 0) return;
        MY_ASSERT(static_cast<int64_t>(nPos) + n <= m_nArraySize);  // 64 bits: nPos + n may pass INT32_MAX
        MY_ASSERT(n >= 1);
        for (int s = nPos + n; s < m_nArraySize; ++s) m_pArrayData[s - n] = m_pArrayData[s];
        m_nArraySize -= n;
    }
    // Removes the elements at the n listed positions (strictly increasing) in one pass.
    void RemoveData(const int* pList, int n) {
        if (n == 0) return;
        MY_ASSERT(n >= 1);
        MY_ASSERT(n - 1 < m_nArraySize);
        // Every entry is checked before anything moves, so a bad list leaves the array as it was.
        for (int i = 0; i + 1 < n; ++i) {
            MY_ASSERT(pList[i + 1] >= pList[i] + 1);
            MY_ASSERT(pList[i + 1] < m_nArraySize);
            MY_ASSERT(pList[i] + 1 >= 1);
        }
        MY_ASSERT(pList[0] >= 0 && pList[n - 1] < m_nArraySize);
        int d = pList[0];
        for (int i = 0; i + 1 < n; ++i) {
            const int b = pList[i + 1];
            for (int a = pList[i] + 1; a < b; ++a) m_pArrayData[d++] = m_pArrayData[a];
        }
        for (int a = pList[n - 1] + 1; a < m_nArraySize; ++a) m_pArrayData[d++] = m_pArrayData[a];
        m_nArraySize = d;
    }
    void RemoveData(const CMyArray<int>& list) { RemoveData(list.GetData(), list.GetSize()); }

    // Keeps the elements whose mask entry is non-zero; the mask has the array's size.
    void RemoveData_Mask(const CMyArray<int>& mask) {
        MY_ASSERT(mask.GetSize() == m_nArraySize);
        // Compacting in place keeps the order and moves each kept element at most once.
        int d = 0;
        for (int i = 0; i < m_nArraySize; ++i) {
            if (mask[i] != 0) {
                if (d != i) m_pArrayData[d] = m_pArrayData[i];
                ++d;
            }
        }
        m_nArraySize = d;
    }

    // out becomes elements s to s + n - 1 (0 <= s <= size, n >= 0, s + n <= size).
    // out may be this array: the array is cut to the range in place.
    void GetSubArray(int s, int n, CMyArray& out) const {
        MY_ASSERT(s >= 0);
        MY_ASSERT(s <= m_nArraySize);
        MY_ASSERT(n >= 0);
        MY_ASSERT(static_cast<int64_t>(s) + n <= m_nArraySize);  // 64 bits: s + n may pass INT32_MAX
        if (&out == this) {
            // Moving down within the same storage: element i reads s + i >= i.
            for (int i = 0; i < n; ++i) out.m_pArrayData[i] = m_pArrayData[s + i];
            out.m_nArraySize = n;
            return;
        }
        out.SetArraySize(n);
        for (int i = 0; i < n; ++i) out.m_pArrayData[i] = m_pArrayData[s + i];
    }
    // out (another array) becomes the listed elements in list order; its storage is
    // released first. Entries must lie in 0 to size - 1. out may be list itself.
    void GetSubArray(const CMyArray<int>& list, CMyArray& out) const {
        MY_ASSERT(&out != this);
        if (static_cast<const void*>(&list) == static_cast<const void*>(&out)) {
            // Releasing out would release the list before it is read.
            const CMyArray<int> copy(list);
            GetSubArray(copy, out);
            return;
        }
        out.ReleaseMem();
        for (int i = 0; i < list.GetSize(); ++i) {
            const int k = list.GetData()[i];
            MY_ASSERT(k < m_nArraySize);
            MY_ASSERT(k >= 0);
            out.Add(m_pArrayData[k]);
        }
    }
    // In place: element i becomes element list[i]; every entry must be >= its position.
    void GetSubArray(const CMyArray<int>& list) {
        const int m = list.GetSize();
        for (int i = 0; i < m; ++i) {
            const int k = list.GetData()[i];
            MY_ASSERT(k < m_nArraySize);
            MY_ASSERT(k >= i);
            if (k != i) m_pArrayData[i] = m_pArrayData[k];
        }
        m_nArraySize = m;
    }

    // Assigns value to every listed position (entries in 0 to size - 1).
    void SetArrayVal(const CMyArray<int>& list, const T& value) {
        const T v = value;  // value may be one of the elements being overwritten
        for (int i = 0; i < list.GetSize(); ++i) {
            const int k = list[i];
            MY_ASSERT(k < m_nArraySize);
            MY_ASSERT(k >= 0);
            m_pArrayData[k] = v;
        }
    }
    // Assigns src to the positions from f towards l (either direction); src holds
    // |l - f| + 1 elements and both ends lie in 0 to size - 1.
    void SetArrayVal(int f, int l, const CMyArray& src) {
        const int d = f <= l ? l - f : f - l;
        MY_ASSERT(d + 1 == src.GetSize());
        MY_ASSERT(f >= 0);
        MY_ASSERT(l >= 0);
        MY_ASSERT(f < m_nArraySize);
        MY_ASSERT(l < m_nArraySize);
        const int step = f <= l ? 1 : -1;
        if (&src == this) {
            const CMyArray copy(src);
            for (int i = 0; i <= d; ++i) m_pArrayData[f + i * step] = copy.m_pArrayData[i];
            return;
        }
        for (int i = 0; i <= d; ++i) m_pArrayData[f + i * step] = src.m_pArrayData[i];
    }

    // Swaps elements a and b (both in 0 to size - 1).
    void ExchangeElement(int a, int b) {
        MY_ASSERT(a >= 0 && a < m_nArraySize);
        MY_ASSERT(b >= 0 && b < m_nArraySize);
        if (a == b) return;
        T t = m_pArrayData[b];
        m_pArrayData[b] = m_pArrayData[a];
        m_pArrayData[a] = t;
    }

    // Element i becomes the old element order[i]; the size becomes order's size
    // (at most the current size). Entries may repeat.
    void ReOrderArray(const CMyArray<int>& order) {
        const int m = order.GetSize();
        MY_ASSERT(m_nArraySize >= m);
        // Checking every entry first leaves the array unchanged on a bad order.
        for (int i = 0; i < m; ++i) {
            const int k = order.GetData()[i];
            MY_ASSERT(k < m_nArraySize);
            MY_ASSERT(k >= 0);
        }
        // order may be this array itself (an int array): entry i is read before
        // element i is written, so reading it in place is safe.
        const CMyArray copy(*this);
        for (int i = 0; i < m; ++i) m_pArrayData[i] = copy.m_pArrayData[order.GetData()[i]];
        m_nArraySize = m;
    }

    // On an ascending array: the index of the last element <= value, -1 when value lies
    // below the first element or the array is empty. Uses only T's operator<=.
    int FindTargetValLocationInSortArrayFast(const T& value) const {
        if (m_nArraySize == 0) return -1;
        MY_ASSERT(m_nArraySize >= 1);
        if (m_pArrayData[m_nArraySize - 1] <= value) return m_nArraySize - 1;
        if (!(m_pArrayData[0] <= value)) return -1;
        int lo = 0, hi = m_nArraySize - 1;
        while (hi > lo + 1) {
            const int mid = lo + (hi - lo) / 2;
            if (m_pArrayData[mid] <= value) {
                lo = mid;
            } else {
                hi = mid;
            }
        }
        return lo;
    }

    // ---- Sorting (stable merge sort, see mysort.h) ----

    // Sorts ascending with T's operator<=; equal elements keep their order.
    void Sort();
    // Sorts ascending; index[k] becomes the old position of the element now at k.
    void SortIndex(CMyArray<int>& index);
    // Sorts ascending and drops every element equal to the one before it.
    void SortAndUnique();

private:
    // True when p points into the storage.
    bool IsInside(const T* p) const {
        return m_pArrayData != nullptr && p >= m_pArrayData && p < m_pArrayData + m_nMemSize;
    }

    // Allocates n elements with the non-throwing array new; null on failure or
    // when the byte size does not fit.
    static T* AllocElements(int n) {
        if (n < 0) return nullptr;
        const uint64_t bytes = static_cast<uint64_t>(n) * sizeof(T);
        if (bytes > static_cast<uint64_t>(PTRDIFF_MAX) / 2) return nullptr;
        return new (std::nothrow) T[static_cast<size_t>(n)];
    }

    // ExpandMem without releasing: returns the old storage (to be array-deleted by
    // the caller once nothing reads it any more), or null when nothing changed.
    // bSourceInside: the caller reads a source inside the old storage afterwards.
    T* GrowStorage(int n, bool bSourceInside = false) {
        if (n <= m_nMemSize || n <= 0) return nullptr;  // (n <= 0 also tells the optimiser that c >= 1)
        int64_t c = 2 * static_cast<int64_t>(m_nMemSize);
        if (c > INT32_MAX || c < n) c = n;
        const int nNewSize = static_cast<int>(c);
        T* pNewData = AllocElements(nNewSize);
        MY_ASSERT(pNewData != nullptr, MyArrayExpandMemMessage(nNewSize));
        try {
            // Elements whose move assignment cannot throw are moved (for strings that
            // is a pointer exchange, not a copy), unless the caller still reads a
            // source inside the old storage: then they are copied and stay intact.
            if (std::is_nothrow_move_assignable_v<T> && !bSourceInside) {
                for (int i = 0; i < m_nArraySize; ++i) pNewData[i] = std::move(m_pArrayData[i]);
            } else {
                for (int i = 0; i < m_nArraySize; ++i) pNewData[i] = m_pArrayData[i];
            }
        } catch (...) {
            delete[] pNewData;
            throw;
        }
        T* old = m_pArrayData;
        m_pArrayData = pNewData;
        m_nMemSize = nNewSize;
        return old;
    }

    // Releases the storage and allocates exactly n fresh elements; on failure the
    // array is left empty (null storage, size and capacity 0) before the report.
    void ReplaceStorage(int n) {
        ReleaseMem();
        T* p = AllocElements(n);
        MY_ASSERT(p != nullptr);
        m_pArrayData = p;
        m_nMemSize = n;
        m_nArraySize = n;
    }

    // operator= body: ReallocateMem(n), then element-wise assignment from p.
    void CopyFrom(const T* p, int n) {
        ReallocateMem(n);
        for (int i = 0; i < n; ++i) m_pArrayData[i] = p[i];
    }
};

#include "basekit/containers/mysort.h"
