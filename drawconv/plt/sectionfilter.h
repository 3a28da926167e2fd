// The line-type dashing of the plot records: a run of points drawn with a
// dashed line type becomes explicit dashes (points where the pattern's dash
// and gap elements end, with PU and PD records between them). The filter
// itself (CHPGLCmdParser2::SourceFileFilterProcess) works on a whole plot;
// this header holds the line type and the dashing of one point section.
#pragma once

#include "basekit/system/mymemfile.h"

// The current line type: the type (-8 .. 8, or -1 for the solid default), the
// pattern length in plotter units and the pattern's elements in percent of it
// (dash first, then gap and dash alternately; the first 0 ends the pattern).
struct LINE_TYPE_INFO {
    int nType = -1;
    int nLength = 300;
    int nPattern[9] = {100};

    // Type -1, length 300, the pattern of type 0 (one solid element).
    void Reset();
    // The pattern of the type (the solid default for a type without a row,
    // such as the 99 a plotter may send), then length and type.
    void Set(int type, int length);
};

// Writes one point section (a start point and the points after it) to the
// output, the start point excepted (it is written already). Returns 1, or 0
// when a dashed pattern is one solid element of 100 percent.
int LineTypeSectionProcess(CMyMemFile* pOutput, CMyMemFile* pSection, int nPen, int bPenDown,
                           const LINE_TYPE_INFO& lineType);
