// Path lengths of a planned outline at a list of line times.
#pragma once

#include "basekit/matrix/emxarray.h"

// fLineLenList (1 x M) = the length from the outline's start up to each of
// the M line times of fLineTimeList; the line lengths of the outline are
// computed once per call. A time below 0, beyond the end or NaN fails with
// "Assertion failed.".
void LineLenFromLineTimeBatch(const emxArray_real_T* OutLinePar, const emxArray_real_T* fLineTimeList,
                              emxArray_real_T* fLineLenList);
