// CSort<T>: the library's stable sort, with the index permutation.
//
// A bottom-up merge sort that sorts a sequence of T in place into ascending
// order and at the same time yields, for every final position, the position
// the element had before the sort. It merges through two work buffers that it
// keeps for the whole sort (1,024 entries up front, grown only when a pass
// needs more), so a sort allocates nothing per merge.
//
// T must be default-constructible and assignable and have operator<= (called
// with the left run's element on the left); equal elements keep their order.
// Arrays use it through CMyArray<T>::Sort, SortIndex and SortAndUnique; each
// call builds its own sorter, so sorts share no state.
#pragma once

#include <cstring>
#include <new>

#include "basekit/containers/myarray.h"
#include "basekit/hooks/vcdumpmessage.h"

template <typename T>
class CSort {
public:
    T* m_pDataBuf;        // element work buffer (array new)
    int* m_pIndexBuf;     // index work buffer
    unsigned m_nBufSize;  // entries each buffer holds

    // Allocates 1,024 entries in each work buffer. Failed allocation: report.
    CSort() : m_pDataBuf(nullptr), m_pIndexBuf(nullptr), m_nBufSize(0) { Reserve(1024); }
    ~CSort() {
        delete[] m_pDataBuf;
        delete[] m_pIndexBuf;
    }
    // The sorter is a local of one sort; copying it would share the buffers.
    CSort(const CSort&) = delete;
    CSort& operator=(const CSort&) = delete;

    // Makes both buffers hold exactly n entries when they hold fewer (contents lost).
    void Reserve(unsigned n) {
        if (n <= m_nBufSize) return;
        delete[] m_pDataBuf;
        delete[] m_pIndexBuf;
        m_pDataBuf = nullptr;
        m_pIndexBuf = nullptr;
        m_nBufSize = 0;
        T* pData = new (std::nothrow) T[n];
        int* pIndex = new (std::nothrow) int[n];
        if (pData == nullptr || pIndex == nullptr) {
            delete[] pData;
            delete[] pIndex;
        }
        MY_ASSERT(pData != nullptr && pIndex != nullptr);
        m_pDataBuf = pData;
        m_pIndexBuf = pIndex;
        m_nBufSize = n;
    }

    // Copies nBytes / sizeof(T) elements by assignment (it does not sort).
    // Requires nBytes to be a whole multiple of sizeof(T).
    void memcpy_sort(T* pTarget, const T* pSource, int nBytes) {
        MY_ASSERT(nBytes % static_cast<int>(sizeof(T)) == 0);
        const int n = nBytes / static_cast<int>(sizeof(T));
        for (int i = 0; i < n; ++i) pTarget[i] = pSource[i];
    }

    // Merges two ascending runs (each at least one element) and their indexes into
    // pOut / pOutIdx. A left element goes first when it is <= the right one (stable).
    void MergeRuns(const T* pLeft, const T* pRight, const int* pLeftIdx, const int* pRightIdx, unsigned nLeft,
                   unsigned nRight, T* pOut, int* pOutIdx) {
        unsigned i = 0, j = 0, k = 0;
        for (;;) {
            if (pLeft[i] <= pRight[j]) {
                pOut[k] = pLeft[i];
                pOutIdx[k] = pLeftIdx[i];
                ++i;
            } else {
                pOut[k] = pRight[j];
                pOutIdx[k] = pRightIdx[j];
                ++j;
            }
            ++k;
            if (i == nLeft) {
                CopyElements(pOut + k, pRight + j, nRight - j);
                std::memcpy(pOutIdx + k, pRightIdx + j, (nRight - j) * sizeof(int));
                return;
            }
            if (j == nRight) {
                CopyElements(pOut + k, pLeft + i, nLeft - i);
                std::memcpy(pOutIdx + k, pLeftIdx + i, (nLeft - i) * sizeof(int));
                return;
            }
        }
    }

    // Sorts the n elements at pData in place; index becomes the permutation
    // (index[k] = position before the sort of the element now at k).
    void SortIndex(T* pData, unsigned n, CMyArray<int>& index) {
        index.SetArraySize(static_cast<int>(n));
        int* pIndex = index.GetData();
        for (unsigned i = 0; i < n; ++i) pIndex[i] = static_cast<int>(i);
        if (n < 2) return;
        unsigned w = 2;
        // Width w doubles each pass while w <= n, so the loop ends after floor(log2 n)
        // passes; the bound only guards against a broken invariant.
        for (int pass = 0; pass < 1000; ++pass) {
            const unsigned last = (n / w - 1) * w;  // start of the pass's last block
            const unsigned h = w / 2;
            Reserve(w);
            for (unsigned b = 0; b <= last; b += w) {
                MergeBack(pData, pIndex, b, h, h);
                if (b == last) {
                    // The elements after the last full block already form one sorted
                    // run (the previous pass merged them into its own last block).
                    const unsigned r = n - last;
                    if (r > w) {
                        Reserve(r);
                        MergeBack(pData, pIndex, last, w, r - w);
                    }
                }
            }
            w *= 2;
            if (last == 0) break;
        }
    }

private:
    // memcpy_sort by element count: a byte count in an int would overflow for
    // large sorts.
    static void CopyElements(T* pTarget, const T* pSource, unsigned n) {
        for (unsigned i = 0; i < n; ++i) pTarget[i] = pSource[i];
    }

    // Merges the runs [b, b + nLeft) and [b + nLeft, b + nLeft + nRight) through the
    // work buffers and copies the result back to position b.
    void MergeBack(T* pData, int* pIndex, unsigned b, unsigned nLeft, unsigned nRight) {
        MergeRuns(pData + b, pData + b + nLeft, pIndex + b, pIndex + b + nLeft, nLeft, nRight, m_pDataBuf,
                  m_pIndexBuf);
        const unsigned total = nLeft + nRight;
        CopyElements(pData + b, m_pDataBuf, total);
        std::memcpy(pIndex + b, m_pIndexBuf, total * sizeof(int));
    }
};

template <typename T>
void CMyArray<T>::Sort() {
    CMyArray<int> index;
    SortIndex(index);
}

template <typename T>
void CMyArray<T>::SortIndex(CMyArray<int>& index) {
    CSort<T> sorter;
    sorter.SortIndex(m_pArrayData, static_cast<unsigned>(m_nArraySize), index);
}

template <typename T>
void CMyArray<T>::SortAndUnique() {
    CMyArray<int> repeated;
    // Sized to the worst case up front, so the Adds below never reallocate.
    repeated.SetArraySize(m_nArraySize);
    repeated.SetArraySize(0);
    Sort();
    for (int i = 1; i < m_nArraySize; ++i) {
        if (m_pArrayData[i] == m_pArrayData[i - 1]) repeated.Add(i);
    }
    RemoveData(repeated);
}
