// The main window's status text: the version line, one statistics line
// (timing, card, system and channel figures), the connection and controller
// lines, the warnings about conditions that spoil real-time behaviour and
// the diagnostic lines (CAN errors, axes, active threads), built from a plain
// record of figures so that collecting them (container, CAN layer, system
// watch) stays apart from the text.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct CPulseHostStatusFigures {
    // ---- settings and support levels ----
    double fPeriodS = 0.002;
    int nPhysicalAxes = 0, nLogicalAxes = 0, nThreads = 0;
    int nLinkTimeOutMs = 0;
    int nHardwareSupport = 0;
    int nOccupyMode = 0;
    // ---- timing statistics (ms) ----
    double fMax10CycleSpanMs = 0, fMaxCycleIntervalMs = 0;
    // Cycle-start lateness since the last statistics reset (µs), and the
    // cycles it counts; the longest hold of the cycles by a server rebuild.
    double fLateP50Us = 0, fLateP99Us = 0, fLateMaxUs = 0;
    long long nLateCycles = 0;
    double fRebuildHoldMs = 0;
    int nFifoGrowSize = 0, nFifoGrowThread = 0;
    double fFifoGrowMs = 0;
    double fMaxOsIntervalMs = 0;  // the longest interval between 1 ms sleeps
    double fMaxCardIntervalMs = 0, fMaxTxMs = 0;
    int nTxPackCount = 0;
    double fMaxSendCanMs = 0, fMaxPollMs = 0, fMaxGetCanLoopMs = 0;
    int nRxPackCount = 0;
    double fMaxGetCanMs = 0, fMaxTickSleepMs = 0, fMaxCardSleepMs = 0;
    double fLogicalSyncDelayMs = 0, fPhysicalSyncDelayMs = 0;
    int nLogicalSyncLength = 0, nPhysicalSyncLength = 0;
    int nPeakPool = 0, nPeakPoolThread = 0;
    double fPeakRunMs = 0;
    int nPeakRunIns = 0, nPeakRunThread = 0, nMaxAvgIns = 0, nMaxAvgInsThread = 0;
    // ---- system ----
    long long nUptimeS = 0;
    std::string sOs;
    long long nSwapBytes = 0, nTotalMemBytes = 0, nFreeMemBytes = 0;
    std::string sCpuBrand;
    int nCores = 0, nLogicalCpus = 0, nCpuPercent = 0;
    // Per CAN channel (0..31), packets per second.
    long long nSendRate[32] = {}, nSendPeak[32] = {}, nRecvRate[32] = {}, nRecvPeak[32] = {};
    // ---- link and controller ----
    int bConnected = 0;
    std::string sConnectionType, sLastCloseMsg;
    int bError = 0;
    std::string sErrorText;
    int bExitMonitorFailed = 0, nExitMonitorError = 0;
    // ---- watch lists ----
    std::vector<std::string> realTimeProcesses;
    std::vector<std::pair<std::string, int>> leakingProcesses;  // name, open descriptors
    // ---- diagnostics ----
    struct CardErrors {
        int nRead = 0, nWrite = 0, nSend = 0;
    };
    struct CutOff {
        int nCanID = 0, nCount = 0;
        double fLongestMs = 0;
    };
    struct Axis {
        int nAxis = 0, nCanID = 0, nChannel = 0;
        double fPos = 0;
        int nInterThread = -1, bSingle = 0, bPaused = 0, nLastThread = -1;
    };
    std::vector<int> duplicates, unreachable;
    std::vector<CardErrors> cards;
    std::vector<CutOff> cutOffs;
    std::vector<std::pair<int, int>> deviceErrors;  // CAN id, error code
    std::vector<int> txErrors, rxErrors, errorDevices;
    std::vector<Axis> axes;
    std::vector<std::pair<int, int>> activeThreads;  // thread, instructions left
};

// Recommended device buffer count (in cycles) and the jitter count it comes
// from: the physical sync delay in periods, or (while there is none) the
// excess of the largest 10-cycle span over 10 periods; a stream cut-off
// raises the count to the periods of its longest cut-off.
void RecommendDeviceBuffers(const CPulseHostStatusFigures& f, int& nRecommended, int& nJitter);

// The whole status text. Diagnostic lines stop at nLineLimit; the axis list
// stops at nAxisLimit lines with a count of the axes not shown.
std::string GenPulseHostStatusText(const CPulseHostStatusFigures& f, int nAxisLimit = 28, int nLineLimit = 46);
