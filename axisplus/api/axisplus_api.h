// The exported functions of AxisPlus (libAxisPlus.so), declared from the
// export table exports.def.
//
// Plain exports have C linkage (undecorated names) inside the namespace
// ZR_Controler_Extend; the namespace exports keep C++ linkage. The header is
// C++: parameters may be references and CMyArray. Failures of a broken
// precondition (a refused argument, an assertion of the engine or of a
// builder) leave an export as the C++ exception CMy_Assert_Exception, also
// through the C-linkage functions (none is noexcept); catch it by reference.
#pragma once

#include <cstdint>

#include "platform/win/wintypes.h"

// Marks what libAxisPlus.so exports; the library is built with hidden
// visibility, so nothing else of it (or of AxisLink and ZR_BaseKit) is.
#define AXISPLUS_API __attribute__((visibility("default")))

// The library's array class, for the exports that take one.
template <typename T>
class CMyArray;
// The conversion chain, for the export that takes one.
class C_CoordConv_Extend;

namespace ZR_Controler_Extend {

#define ZR_EXPORT_PLAIN(result, name, params) extern "C" AXISPLUS_API result name params;
#define ZR_EXPORT_NAMESPACE(result, name, params) AXISPLUS_API result name params;
#define ZR_EXPORT(linkage, result, name, params, scope, frame, threshold) ZR_EXPORT_##linkage(result, name, params)
#include "axisplus/api/exports.def"
#undef ZR_EXPORT
#undef ZR_EXPORT_NAMESPACE
#undef ZR_EXPORT_PLAIN

}  // namespace ZR_Controler_Extend
