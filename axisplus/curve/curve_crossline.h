// The clock seam of the curve editor's crossing-line pose generation.
#pragma once

#include <cstdint>

// The millisecond tick whose low 32 bits seed the pose generation; null
// restores the monotonic clock.
void CurveEdit_SetCrosslineTick(uint64_t (*tick)());
