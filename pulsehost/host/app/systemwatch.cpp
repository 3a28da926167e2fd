// The main window's background watch tasks; see systemwatch.h.
#include "pulsehost/host/app/systemwatch.h"

#include <dirent.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <system_error>
#include <utility>

#include "basekit/system/processsnapshot.h"

namespace {
// The monotonic clock does not jump when the system time is set, so differences are real
// intervals. For example, 2 s and 500000 ns give 2000.5.
double MonotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1000.0 + ts.tv_nsec / 1e6;
}

// errno of a failed open that says this program is out of descriptors.
bool OutOfDescriptors() { return errno == EMFILE || errno == ENFILE; }

// -1 when the folder cannot be read; -2 when this program is out of descriptors.
int CountDescriptors(int pid) {
    DIR* dir = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
    // errno is tested before any other call can overwrite it.
    if (!dir) return OutOfDescriptors() ? -2 : -1;
    int n = 0;
    while (dirent* e = readdir(dir))
        if (e->d_name[0] != '.') ++n;
    closedir(dir);
    return n;
}
}  // namespace

// Drops the flag that tells a partial list from a whole one; WatchProcesses uses the other
// overload because it needs that flag.
std::vector<CPulseHostSystemWatch::ProcessSample> CPulseHostSystemWatch::ReadProcesses() {
    std::vector<ProcessSample> out;
    ReadProcesses(out);
    return out;
}

bool CPulseHostSystemWatch::ReadProcesses(std::vector<ProcessSample>& out) {
    out.clear();
    DIR* proc = opendir("/proc");
    if (!proc) return false;
    const int self = static_cast<int>(getpid());
    bool whole = true;
    while (dirent* e = readdir(proc)) {
        // Only the folders named by a number are processes. The cast is needed because
        // std::isdigit is undefined for negative char values.
        if (!std::isdigit(static_cast<unsigned char>(e->d_name[0]))) continue;
        const int pid = std::atoi(e->d_name);
        if (pid <= 0 || pid == self) continue;
        ProcessSample s;
        s.nPid = pid;
        // Cleared so that an EMFILE left by an earlier call is not taken for the reason this open
        // failed.
        errno = 0;
        std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
        if (!comm.is_open() && OutOfDescriptors()) {
            whole = false;
            break;
        }
        if (!std::getline(comm, s.sName)) continue;  // gone meanwhile
        const int policy = sched_getscheduler(pid);
        // The process may have ended since its name was read; it is skipped like one without a
        // name.
        if (policy < 0) continue;
        s.bRealTime = policy == SCHED_FIFO || policy == SCHED_RR;
        s.nDescriptors = CountDescriptors(pid);
        // Only -2 breaks off the pass. A process with -1 stays in the list, so its real-time
        // policy is still seen.
        if (s.nDescriptors == -2) {
            whole = false;
            break;
        }
        out.push_back(s);
    }
    closedir(proc);
    return whole;
}

// Counts down once for each new maximum of a process's descriptors and reports it at zero. Counts
// of 1, 2, 3 and so on reach zero at 200, while a process that stays at 7 uses up one step and is
// never reported. A count of -1 never exceeds the initial maximum of 0.
void CPulseHostSystemWatch::PassProcessWatch(const std::vector<ProcessSample>& processes) {
    std::map<int, Record> seen;
    for (const ProcessSample& p : processes) {
        if (p.bRealTime) {
            std::lock_guard<std::mutex> lock(m_cRealTimeLock);
            // Names are added once and stay listed after the process has ended.
            if (std::find(m_cRealTime.begin(), m_cRealTime.end(), p.sName) == m_cRealTime.end())
                m_cRealTime.push_back(p.sName);
        }
        auto it = m_cRecords.find(p.nPid);
        Record r = it == m_cRecords.end() ? Record() : it->second;
        // Falling back and rising again below the maximum costs nothing: 5, 9, 7, 9, 10 takes
        // three steps.
        if (p.nDescriptors > r.nLargest) {
            r.nLargest = p.nDescriptors;
            // Held at zero, so each later maximum passes the next test again and refreshes the
            // reported count.
            if (r.nCountdown > 0) --r.nCountdown;
            if (r.nCountdown == 0) {
                std::lock_guard<std::mutex> lock(m_cLeakLock);
                auto leak = std::find_if(m_cLeaking.begin(), m_cLeaking.end(),
                                         [&](const auto& l) { return l.first == p.nPid; });
                if (leak == m_cLeaking.end())
                    m_cLeaking.push_back({p.nPid, {p.sName, p.nDescriptors}});
                else
                    leak->second.second = p.nDescriptors;
            }
        }
        seen[p.nPid] = r;
    }
    // The records of processes that are gone are forgotten.
    m_cRecords.swap(seen);
}

// A list read only in part would make the processes left out look gone and
// forget their records: such a pass is skipped.
void CPulseHostSystemWatch::WatchProcesses() {
    std::vector<ProcessSample> processes;
    if (ReadProcesses(processes)) PassProcessWatch(processes);
}

// Returns a copy made under the lock, so the caller can go through it while the watch thread adds
// names.
std::vector<std::string> CPulseHostSystemWatch::GetRealTimeProcesses() {
    std::lock_guard<std::mutex> lock(m_cRealTimeLock);
    return m_cRealTime;
}

std::vector<std::pair<std::string, int>> CPulseHostSystemWatch::GetLeakingProcesses() {
    std::lock_guard<std::mutex> lock(m_cLeakLock);
    std::vector<std::pair<std::string, int>> out;
    for (const auto& l : m_cLeaking) out.push_back(l.second);
    return out;
}

// Returns true as soon as a stop is asked for, even if that was before the call, and false once ms
// have passed.
bool CPulseHostSystemWatch::WaitStop(int ms) {
    std::unique_lock<std::mutex> lock(m_cStopLock);
    return m_cStopWake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_bStop; });
}

// While tasks are running, a further call returns 0 and ignores its hooks. m_cTasks has no lock,
// so Start and Stop must not overlap.
int CPulseHostSystemWatch::Start(std::function<void()> ownPolicy, std::function<void()> everyMs) {
    if (!m_cTasks.empty()) return 0;
    try {
        StartTasks(std::move(ownPolicy), std::move(everyMs));
    } catch (const std::system_error& e) {
        // All or none: figures of some tasks beside the stale zeros of the
        // others would read as a measured machine.
        Stop();
        // Stop has joined the threads by now, so none can miss the flag. Left set, it would end
        // the tasks of a later Start at their first wait.
        std::lock_guard<std::mutex> lock(m_cStopLock);
        m_bStop = false;
        return e.code().value();
    }
    return 0;
}

void CPulseHostSystemWatch::StartTasks(std::function<void()> ownPolicy, std::function<void()> everyMs) {
    // The pass comes before the wait, so the first figures do not take 3 s to appear.
    m_cTasks.emplace_back([this, ownPolicy] {
        do {
            if (ownPolicy) ownPolicy();
            WatchProcesses();
        } while (!WaitStop(3000));
    });
    m_cTasks.emplace_back([this] {
        const double start = MonotonicMs();
        double last = start;
        while (!WaitStop(1)) {
            const double now = MonotonicMs();
            // last is also updated during the first 5 s, so the first interval counted is a single
            // wait and not the whole warm-up.
            if (now - start > 5000.0) {
                double old = m_fMaxOsIntervalMs.load();
                // A failed exchange reloads old with the stored value, so the loop ends when the
                // interval is stored or is no longer the largest.
                while (now - last > old && !m_fMaxOsIntervalMs.compare_exchange_weak(old, now - last)) {
                }
            }
            last = now;
        }
    });
    m_cTasks.emplace_back([this] {
        CProcessAndThreadSnapShot snapshot;
        do {
            // Starts from the last figure and is stored only on success, so a failed reading keeps
            // the previous percentage.
            int percent = m_nCpuPercent.load();
            if (snapshot.GetCPUPercent(percent, 1000)) m_nCpuPercent = percent;
            __int64 total = m_nTotalMem.load(), available = m_nFreeMem.load();
            CProcessAndThreadSnapShot::GetPhysicMemeryUsestage(total, available);
            m_nTotalMem = total;
            m_nFreeMem = available;
        } while (!WaitStop(1000));
    });
    if (everyMs)
        m_cTasks.emplace_back([this, everyMs] {
            while (!WaitStop(1)) everyMs();
        });
}

// Returns after each task has finished its current round. A hook must not call this, since its
// thread would then join itself. With no tasks left it does nothing more, so the destructor may
// call it again.
void CPulseHostSystemWatch::Stop() {
    {
        // Setting the flag under the lock keeps a task from missing the wake-up between testing
        // the flag and going to sleep.
        std::lock_guard<std::mutex> lock(m_cStopLock);
        m_bStop = true;
    }
    m_cStopWake.notify_all();
    for (std::thread& t : m_cTasks)
        if (t.joinable()) t.join();
    m_cTasks.clear();
}
