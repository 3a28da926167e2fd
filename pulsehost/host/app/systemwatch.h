// CPulseHostSystemWatch: the main window's background tasks that watch the
// machine for what spoils real-time behaviour.
//   - process watch (every 3 s): other processes under a real-time policy
//     (SCHED_FIFO or SCHED_RR), processes whose open descriptors keep
//     growing (reported after 200 new maxima), and the program's own
//     real-time policy, re-applied through a hook when it was lost;
//   - operating-system jitter: the longest interval between 1 ms sleeps,
//     counted from 5 s after the start;
//   - CPU usage over 1 s and the physical memory figures, every second;
//   - a periodic hook (every 1 ms) for the channel statistics.
// The figures are read at any time from any thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class CPulseHostSystemWatch {
public:
    struct ProcessSample {
        int nPid = 0;
        std::string sName;
        int bRealTime = 0;
        int nDescriptors = -1;  // -1: not readable (another user's process)
    };
    enum { kLeakCountdown = 200 };

    CPulseHostSystemWatch() = default;
    ~CPulseHostSystemWatch() { Stop(); }
    CPulseHostSystemWatch(const CPulseHostSystemWatch&) = delete;
    CPulseHostSystemWatch& operator=(const CPulseHostSystemWatch&) = delete;

    // Starts the tasks. ownPolicy: called by every process-watch pass (puts
    // the program's real-time policy back when it changed; may be empty).
    // everyMs: called about every millisecond (may be empty). Returns 0, or
    // the system's error when it refused a task's thread: then no task runs
    // (those started end again) and a later Start may try anew.
    int Start(std::function<void()> ownPolicy, std::function<void()> everyMs);
    void Stop();

    // One process-watch pass over the processes listed (the program itself
    // excluded). Public for tests.
    void PassProcessWatch(const std::vector<ProcessSample>& processes);
    // The processes of this machine other than the calling one.
    static std::vector<ProcessSample> ReadProcesses();
    // The same into out; false when the list could not be read whole (this
    // program is out of descriptors): out then holds what was read.
    static bool ReadProcesses(std::vector<ProcessSample>& out);
    // One pass of the watch task over the processes read now; none when
    // they could not be read whole.
    void WatchProcesses();

    std::vector<std::string> GetRealTimeProcesses();
    std::vector<std::pair<std::string, int>> GetLeakingProcesses();
    double GetMaxOsIntervalMs() const { return m_fMaxOsIntervalMs.load(); }
    int GetCpuPercent() const { return m_nCpuPercent.load(); }
    long long GetTotalMemoryBytes() const { return m_nTotalMem.load(); }
    long long GetFreeMemoryBytes() const { return m_nFreeMem.load(); }

private:
    struct Record {
        int nLargest = 0;
        int nCountdown = kLeakCountdown;
    };
    bool WaitStop(int ms);
    // Starts the threads of Start; throws std::system_error on a refused one.
    void StartTasks(std::function<void()> ownPolicy, std::function<void()> everyMs);

    std::mutex m_cRealTimeLock;
    std::vector<std::string> m_cRealTime;
    std::mutex m_cLeakLock;
    std::vector<std::pair<int, std::pair<std::string, int>>> m_cLeaking;  // pid, (name, descriptors)
    std::map<int, Record> m_cRecords;  // the process watch's own thread only
    std::atomic<double> m_fMaxOsIntervalMs{0};
    std::atomic<int> m_nCpuPercent{0};
    std::atomic<long long> m_nTotalMem{0}, m_nFreeMem{0};
    std::mutex m_cStopLock;
    std::condition_variable m_cStopWake;
    bool m_bStop = false;
    std::vector<std::thread> m_cTasks;
};
