/*
 * Turns a list of line times into path lengths along an outline, handing the section line lengths
 * to a single call that serves the whole list.
 */
#include "planning/solvers/linelenbatch.h"

#include <vector>

#include "planning/core/emxhelpers.h"
#include "planning/outline/outline.h"

void LineLenFromLineTimeBatch(const emxArray_real_T* OutLinePar, const emxArray_real_T* fLineTimeList,
                              emxArray_real_T* fLineLenList) {
    const MatView o = View(OutLinePar);
    const std::vector<double> iLine2LineLen = GetEverySectionLineLneOfOutLine(o);
    const int M = emxNumel(fLineTimeList);
    // Results wait in their own buffer, so fLineLenList may be the same record as fLineTimeList:
    // it is resized only after the times were read.
    std::vector<double> out(M);
    GetLineLenFromLineTimeAndSectionOutLineLen(o, fLineTimeList->data, M, iLine2LineLen.data(), out.data());
    emxResize2D(fLineLenList, 1, M);
    for (int j = 0; j < M; ++j) fLineLenList->data[j] = out[j];
}
