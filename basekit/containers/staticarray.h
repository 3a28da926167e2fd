// CStaticArray<T,N>: a CMyArray<T> that holds exactly N default-constructed
// elements from its construction on (a fixed set of results returned by
// value, such as the three factors of a matrix decomposition). Elements are
// reached through GetAt with its index check.
#pragma once

#include "basekit/containers/myarray.h"

template <typename T, int N>
class CStaticArray : public CMyArray<T> {
    static_assert(N >= 0, "a static array holds a non-negative number of elements");

public:
    CStaticArray() : CMyArray<T>(N) {}
};
