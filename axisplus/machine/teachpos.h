// The texts of the taught-action types as the teach file stores them.
#pragma once

#include "axisplus/machine/teachposdata.h"

// The file text of a type 0 ... 4; null for any other value.
const WCHAR* TeachTypeText(int nType);
// The type of a file text (exact comparison); TEACH_UNDEFINED for any other.
int TeachTypeFromText(const CMyStringW& text);
