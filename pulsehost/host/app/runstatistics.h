// The controller's per-thread run figures as the host shows them: the
// thread items of the status text (longest FIFO growth, peak instruction
// pool, peak run, largest average instruction count) and the
// resource-shortage report, which lists the threads by their average run
// time per period.
#pragma once

#include <string>

class CMotionCodeProcess;
struct CPulseHostStatusFigures;

// Fills the thread items of the status figures from the process's threads.
// Each item names the first thread with the largest value; an item no thread
// has measured yet (no FIFO growth, no finished record) stays 0.
void CollectThreadRunFigures(CMotionCodeProcess& process, CPulseHostStatusFigures& f);

// The resource-shortage report: the first line with the period (ms), then at
// most 10 threads by average run time per period, longest first (ties in
// thread order), each with its average instruction count per period.
std::u16string ResourceShortageText(CMotionCodeProcess& process, double fPeriodMs);
