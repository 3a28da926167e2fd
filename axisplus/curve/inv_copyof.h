// The copy of caller arrays shared by the inverse-kinematics exports
// (parameters and cross-line targets) and their work in the curve layer.
#pragma once

#include "basekit/containers/myarray.h"

namespace inv_exports {

// n values of p (n >= 0; a negative n raises the report of the array).
template <class T>
CMyArray<T> CopyOf(const T* p, int n) {
    CMyArray<T> a;
    a.SetData(p, n);
    return a;
}

}  // namespace inv_exports
