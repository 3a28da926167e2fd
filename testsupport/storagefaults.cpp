// The worn storage medium of the tests; see storagefaults.h.
#include "testsupport/storagefaults.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "testsupport/childprocess.h"

#if defined(__x86_64__)

// The one syscall instruction the filter lets through: the handler makes
// every call it does not fail from here (raw: the result is -errno on
// failure). C arguments: number, then up to six of the call's.
extern "C" long zr_storagefaults_syscall(long nr, long a1, long a2, long a3, long a4, long a5, long a6);
// This label marks the address right after the syscall instruction, which is the value seccomp
// reports as the instruction pointer of a call made there. Install compares against it.
extern "C" char zr_storagefaults_after_syscall[];
// Shifts the C arguments one place down, since the number goes to rax. The moves run in this order
// so that each register is read before it is overwritten. The kernel takes its fourth argument in
// r10, because syscall itself overwrites rcx, and the seventh C argument lies on the stack just
// above the return address.
asm(".text\n"
    ".globl zr_storagefaults_syscall\n"
    ".type zr_storagefaults_syscall, @function\n"
    "zr_storagefaults_syscall:\n"
    "  movq %rdi, %rax\n"
    "  movq %rsi, %rdi\n"
    "  movq %rdx, %rsi\n"
    "  movq %rcx, %rdx\n"
    "  movq %r8, %r10\n"
    "  movq %r9, %r8\n"
    "  movq 8(%rsp), %r9\n"
    "  syscall\n"
    ".globl zr_storagefaults_after_syscall\n"
    "zr_storagefaults_after_syscall:\n"
    "  ret\n"
    ".size zr_storagefaults_syscall, .-zr_storagefaults_syscall\n");

#endif

namespace zrtest {

namespace {

// Set once in the child before the filter; read by the handler.
char g_path[PATH_MAX];
size_t g_pathLength = 0;
// Negative switches the offset limit off; 0 would fail reads from the first byte.
long long g_readFailsFrom = -1;
int g_readErrno = EIO;
size_t g_readAtMost = 0;
long g_readsBeforeFailure = -1;
// Counts only the reads of targeted files made while armed.
std::atomic<long> g_readsMade{0};
bool g_fsyncFails = false;
bool g_closeFails = false;
bool g_openFails = false;
std::atomic<bool> g_armed{true};
std::atomic<long> g_given{0};

#if defined(__x86_64__)

// The handler must make its calls through here. A trapped call from anywhere else would raise
// SIGSYS while that signal is blocked, which ends the process. It also leaves errno alone.
long Sys(long nr, long a1 = 0, long a2 = 0, long a3 = 0, long a4 = 0, long a5 = 0, long a6 = 0) {
    return zr_storagefaults_syscall(nr, a1, a2, a3, a4, a5, a6);
}

// Whether fd is a regular file at or below the chosen path; writing tells
// whether it is open for writing.
bool Targeted(long fd, bool* writing = nullptr) {
    if (!g_armed.load(std::memory_order_relaxed) || fd < 0) return false;
    char link[32] = "/proc/self/fd/";
    // The number is formatted by hand, as this runs inside a signal handler. For fd 37 the digits
    // come out as 7, 3 and are copied back in reverse from index 14, the length of the prefix.
    char digits[24];
    int n = 0;
    unsigned long v = static_cast<unsigned long>(fd);
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    size_t at = 14;
    while (n) link[at++] = digits[--n];
    link[at] = '\0';
    char name[PATH_MAX];
    const long got = Sys(SYS_readlink, reinterpret_cast<long>(link), reinterpret_cast<long>(name), sizeof name - 1);
    // Also catches a failed readlink, whose result is negative. The name carries no closing zero,
    // so the checks below go by length.
    if (got < static_cast<long>(g_pathLength)) return false;
    if (std::memcmp(name, g_path, g_pathLength) != 0) return false;
    // Requires a whole path component: with /tmp/a chosen, /tmp/a and /tmp/a/b match but /tmp/ab
    // does not.
    if (got != static_cast<long>(g_pathLength) && name[g_pathLength] != '/') return false;
    struct stat st;
    if (Sys(SYS_fstat, fd, reinterpret_cast<long>(&st)) != 0 || !S_ISREG(st.st_mode)) return false;
    if (writing) {
        const long flags = Sys(SYS_fcntl, fd, F_GETFL);
        *writing = flags >= 0 && (flags & O_ACCMODE) != O_RDONLY;
    }
    return true;
}

// How many of count bytes a read at offset may take; -errno when none.
long ReadLimit(long long offset, unsigned long count) {
    // With a failure offset of 4096, a read of 200 bytes at 4000 is cut to 96, and the next one,
    // at 4096, gets the error. The caller thus sees the good bytes first.
    if (g_readFailsFrom >= 0) {
        if (offset >= g_readFailsFrom) return -g_readErrno;
        const unsigned long left = static_cast<unsigned long>(g_readFailsFrom - offset);
        if (count > left) count = left;
    }
    if (g_readAtMost && count > g_readAtMost) count = g_readAtMost;
    return static_cast<long>(count);
}

// The first iovec that takes bytes; null when none does.
const iovec* FirstPart(long iov, long count) {
    // Serving one part is enough: a vector read may return fewer bytes than asked for.
    const iovec* parts = reinterpret_cast<const iovec*>(iov);
    for (long i = 0; i < count; ++i)
        if (parts[i].iov_len) return &parts[i];
    return nullptr;
}

// Handle's result for a call it leaves alone: no call returns it.
constexpr long kPass = LONG_MIN;

// Decides one trapped call: returns kPass to have it made unchanged, or the result the program
// shall see, in the kernel's form (-errno on failure). It runs in the signal handler, so it
// neither allocates nor locks.
long Handle(long nr, const long a[6]) {
    const long pass = kPass;  // not targeted: make the call as it was
    switch (nr) {
        case SYS_read:
        case SYS_readv:
        case SYS_pread64:
        case SYS_preadv:
        case SYS_preadv2: {
            if (!Targeted(a[0])) return pass;
            const bool vector = nr == SYS_readv || nr == SYS_preadv || nr == SYS_preadv2;
            // An offset of -1 makes preadv2 use and advance the file position, like readv.
            const bool positioned = nr == SYS_pread64 || nr == SYS_preadv || (nr == SYS_preadv2 && a[3] != -1);
            void* buffer = reinterpret_cast<void*>(a[1]);
            unsigned long count = static_cast<unsigned long>(a[2]);
            if (vector) {
                const iovec* part = FirstPart(a[1], a[2]);
                if (!part) return pass;
                buffer = part->iov_base;
                count = part->iov_len;
            }
            // Seeking by 0 from the current position only reports it.
            const long long offset = positioned ? a[3] : Sys(SYS_lseek, a[0], 0, SEEK_CUR);
            if (offset < 0) return pass;
            // Yields the count before this read: with g_readsBeforeFailure at 2, reads 0 and 1 go
            // through and the third fails.
            const long made = g_readsMade.fetch_add(1, std::memory_order_relaxed);
            const long limit =
                g_readsBeforeFailure >= 0 && made >= g_readsBeforeFailure ? -g_readErrno : ReadLimit(offset, count);
            // A shortened read counts as a fault given, just like a failed one.
            if (limit < 0 || static_cast<unsigned long>(limit) < count) g_given.fetch_add(1, std::memory_order_relaxed);
            if (limit < 0) return limit;
            return positioned ? Sys(SYS_pread64, a[0], reinterpret_cast<long>(buffer), limit, offset)
                              : Sys(SYS_read, a[0], reinterpret_cast<long>(buffer), limit);
        }
        case SYS_open:
        case SYS_openat: {
            if (!g_openFails) return pass;
            // Opens for real first, because Targeted needs a descriptor to learn the resolved
            // name. Effects of the flags, such as creating or truncating the file, therefore
            // remain.
            const long fd = Sys(nr, a[0], a[1], a[2], a[3]);
            if (fd < 0 || !Targeted(fd)) return fd;
            Sys(SYS_close, fd);
            g_given.fetch_add(1, std::memory_order_relaxed);
            return -EIO;
        }
        case SYS_fsync:
        case SYS_fdatasync:
            if (!g_fsyncFails || !Targeted(a[0])) return pass;
            g_given.fetch_add(1, std::memory_order_relaxed);
            return -EIO;
        case SYS_close: {
            bool writing = false;
            if (!g_closeFails || !Targeted(a[0], &writing) || !writing) return pass;
            // The descriptor is really released before the error is reported, so a caller must not
            // close it again.
            const long r = Sys(SYS_close, a[0]);
            if (r != 0) return r;
            g_given.fetch_add(1, std::memory_order_relaxed);
            return -EIO;
        }
        default: return pass;
    }
}

void OnSigsys(int, siginfo_t* info, void* context) {
    greg_t* regs = static_cast<ucontext_t*>(context)->uc_mcontext.gregs;
    const long nr = info->si_syscall;
    const long a[6] = {regs[REG_RDI], regs[REG_RSI], regs[REG_RDX], regs[REG_R10], regs[REG_R8], regs[REG_R9]};
    long r = Handle(nr, a);
    if (r == kPass) r = Sys(nr, a[0], a[1], a[2], a[3], a[4], a[5]);
    // The trapped call never ran; whatever rax holds when the handler returns is what the caller
    // takes as its result.
    regs[REG_RAX] = r;
}

bool Install() {
    struct sigaction sa {};
    sa.sa_sigaction = OnSigsys;
    sa.sa_flags = SA_SIGINFO;
    sigemptyset(&sa.sa_mask);
    // The handler has to be in place before the filter, or the first trapped call would end the
    // process.
    if (::sigaction(SIGSYS, &sa, nullptr) != 0) return false;
    const uint64_t ip = reinterpret_cast<uint64_t>(zr_storagefaults_after_syscall);
    // Filter programs load 32-bit words, so the address is compared in two halves.
    const uint32_t ipLow = static_cast<uint32_t>(ip), ipHigh = static_cast<uint32_t>(ip >> 32);
    const unsigned trapped[] = {SYS_read,  SYS_readv, SYS_pread64,   SYS_preadv,
                                SYS_preadv2, SYS_fsync, SYS_fdatasync, SYS_close,
                                SYS_open,    SYS_openat};
    std::vector<sock_filter> f;
    const auto stmt = [&](unsigned short code, unsigned k) { f.push_back(BPF_STMT(code, k)); };
    const auto jump = [&](unsigned short code, unsigned k, unsigned char jt, unsigned char jf) {
        f.push_back(BPF_JUMP(code, k, jt, jf));
    };
    stmt(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch));
    jump(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0);
    stmt(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
    // The handler's own calls pass.
    stmt(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, instruction_pointer) + 4);
    // A different upper half skips three instructions, straight to loading the call number.
    jump(BPF_JMP | BPF_JEQ | BPF_K, ipHigh, 0, 3);
    stmt(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, instruction_pointer));
    jump(BPF_JMP | BPF_JEQ | BPF_K, ipLow, 0, 1);
    stmt(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
    stmt(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr));
    const unsigned char n = sizeof trapped / sizeof trapped[0];
    // Each match lands on the final TRAP: with ten calls, entry 0 skips 10 instructions and entry
    // 9 skips 1, past the ALLOW that ends the list.
    for (unsigned char i = 0; i < n; ++i) jump(BPF_JMP | BPF_JEQ | BPF_K, trapped[i], static_cast<unsigned char>(n - i), 0);
    stmt(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
    stmt(BPF_RET | BPF_K, SECCOMP_RET_TRAP);
    sock_fprog prog{static_cast<unsigned short>(f.size()), f.data()};
    // Without privileges, the kernel accepts a filter only after no_new_privs is set.
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) == 0;
}

#else

bool Install() { return false; }

#endif

}  // namespace

// The counter belongs to the calling process, so body has to read it in the child; the parent's
// copy does not change.
long StorageFaultsGiven() { return g_given.load(); }

void SetStorageFaultsArmed(bool armed) {
    // Arming restarts the count for g_readsBeforeFailure; the total of faults given is kept.
    if (armed) g_readsMade.store(0);
    g_armed.store(armed);
}

int RunWithStorageFaults(const StorageFaults& faults, const std::function<void()>& prepare,
                         const std::function<int()>& body, int timeoutMs) {
    // An installed filter cannot be removed, so it is confined to a child and ends with it.
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        // Runs before the filter exists, so its own file calls meet no faults. The path must exist
        // once it returns, as realpath fails otherwise.
        if (prepare) prepare();
        // The name /proc/self/fd gives: the path resolved (links, "..").
        char resolved[PATH_MAX];
        if (!::realpath(faults.path.c_str(), resolved)) ::_exit(kNoStorageFaults);
        g_pathLength = std::strlen(resolved);
        std::memcpy(g_path, resolved, g_pathLength + 1);
        g_readFailsFrom = faults.readFailsFrom;
        g_readErrno = faults.readErrno;
        g_readAtMost = faults.readAtMost;
        g_readsBeforeFailure = faults.readsBeforeFailure;
        g_fsyncFails = faults.fsyncFails;
        g_closeFails = faults.closeFails;
        g_openFails = faults.openFails;
        if (!Install()) ::_exit(kNoStorageFaults);
        ::_exit(body());
    }
    return WaitChild(child, timeoutMs);
}

}  // namespace zrtest
