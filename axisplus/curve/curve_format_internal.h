// What the curve-file routines share inside the library.
#pragma once

#include "basekit/containers/mystringw.h"

// A file refused while it is being written or worked on: the reason. Thrown
// only inside the routines and caught by them (never leaves the library).
struct CCurveFormat_Refusal {
    explicit CCurveFormat_Refusal(const CMyStringW& why) : m_strWhy(why) {}
    CMyStringW m_strWhy;
};

// Appends "<entry>: refused: <why>" to the trace log.
void CurveFormat_TraceRefusal(const char16_t* entry, const CMyStringW& why);
