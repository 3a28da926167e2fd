// The run-time library's number readers, with their rules and the C locale
// whatever the process locale says: leading blanks, an optional sign, digits
// (and for reals an optional '.' and exponent); reading stops at the first
// other character; nothing read gives 0; integers out of range saturate.
// Narrow text is UTF-8.
#pragma once

#include "platform/win/wintypes.h"

int _wtoi(const WCHAR* text);
double _wtof(const WCHAR* text);

namespace zrcrt {
// The run-time library's atof (the C library's own follows the process locale).
double atof(const char* text);
}  // namespace zrcrt
