// The controller's per-thread run figures; see runstatistics.h.
#include "pulsehost/host/app/runstatistics.h"

#include <algorithm>
#include <vector>

#include "platform/win/wprintf.h"
#include "pulsehost/engine/process/motioncodeprocess.h"
#include "pulsehost/engine/process/motioncodeprocessinsprocthread.h"
#include "pulsehost/host/app/statustext.h"

// Two read-only passes over the process's instruction threads: one reduces them to single peaks
// for the status text, the other ranks them into a report. Both ask the process for each thread by
// index, skip null ones and keep the index as the thread's number. They share no state, so either
// can be called without the other.
void CollectThreadRunFigures(CMotionCodeProcess& process, CPulseHostStatusFigures& f) {
    f.nFifoGrowSize = f.nFifoGrowThread = 0;
    f.fFifoGrowMs = 0;
    f.nPeakPool = f.nPeakPoolThread = 0;
    f.fPeakRunMs = 0;
    f.nPeakRunIns = f.nPeakRunThread = 0;
    f.nMaxAvgIns = f.nMaxAvgInsThread = 0;
    // Starting below zero lets a real 0 ms measurement win: a FIFO that grew in 0.0 ms still
    // records its size and thread, while a thread at -1 fails the strict comparison. Comparing
    // with the zeroed figures would lose it.
    double grow = -1.0, run = -1.0;  // the threads' "not measured yet"
    for (int t = 0; t < process.GetThreadCount(); ++t) {
        const CMotionCodeProcessInsProcThread* thread = process.GetThread(t);
        if (!thread) continue;
        const double growMs = thread->GetLongestExpandMs();
        if (growMs > grow) {
            grow = growMs;
            f.fFifoGrowMs = growMs;
            f.nFifoGrowSize = thread->GetLongestExpandSlots();
            f.nFifoGrowThread = t;
        }
        const int pool = thread->GetLongestFifo();
        // The figure is its own running maximum here, so a pool of 0 never claims the item.
        if (pool > f.nPeakPool) {
            f.nPeakPool = pool;
            f.nPeakPoolThread = t;
        }
        const double runMs = thread->GetLongestRunMs();
        if (runMs > run) {
            run = runMs;
            f.fPeakRunMs = runMs;
            f.nPeakRunIns = thread->GetInsAtLongestRun();
            f.nPeakRunThread = t;
        }
        const int average = thread->GetAverageInsPerBlockedPeriod();
        // Strictly greater keeps the earlier thread on a tie: averages 1, 1, 0 name thread 0.
        if (average > f.nMaxAvgIns) {
            f.nMaxAvgIns = average;
            f.nMaxAvgInsThread = t;
        }
    }
}

std::u16string ResourceShortageText(CMotionCodeProcess& process, double fPeriodMs) {
    std::u16string text =
        WFormat(u"控制器运行资源不足，其中一个或多个线程占用了较多的计算时间，导致无法在一个周期内运行完成，当前计算周期时间为 %f "
                u"ms(所有线程需要在这个时间内完成计算），请检查耗时的线程，并对线程进行简化，以减少运行时间，当前运行时间最长的线程为:\n",
                fPeriodMs);
    struct Entry {
        int nIndex;
        double fAverageMs;
        int nAverageIns;
    };
    // Also the divisor below; with no threads the list is empty and nothing is divided. Index 9 of
    // 12 gives controller 0, thread 9.
    const int threads = process.GetThreadCount();
    std::vector<Entry> entries;
    for (int t = 0; t < threads; ++t) {
        const CMotionCodeProcessInsProcThread* thread = process.GetThread(t);
        // The averages are copied once, so the sort compares values that cannot change under it.
        if (thread) entries.push_back({t, thread->GetAverageRunMs(), thread->GetAverageInsPerBlockedPeriod()});
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.fAverageMs > b.fAverageMs; });
    // Without the size check, resize would pad a shorter list with zeroed entries that read as
    // thread 0.
    if (entries.size() > 10) entries.resize(10);
    // One controller: the entry index is the thread (controller = index / thread count).
    for (const Entry& e : entries)
        text += WFormat(u"控制器%d , 线程 %d , 平均运行时间: %f ms , 平均每周期指令数目: %d\n", e.nIndex / threads,
                        e.nIndex % threads, e.fAverageMs, e.nAverageIns);
    return text;
}
