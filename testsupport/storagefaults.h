// A worn storage medium for one test (tests only): a forked child runs the
// body with a seccomp filter that traps open, openat, read, pread64, readv,
// preadv, preadv2, fsync, fdatasync and close. For a descriptor that names the
// chosen file (or a file below the chosen folder) the trap's handler fails
// the call with EIO or shortens it as asked; every other call is made as it
// was, from the one instruction the filter lets through. Nothing outside the
// child is touched, and no privilege is needed (no_new_privs is set).
//
// What the child sees, per the faults asked for:
//   - opening the file fails with EIO;
//   - reads fail with EIO (or another error asked for) from an offset on (a
//     bad block), a read that would cross the offset returning the bytes
//     before it;
//   - each read returns at most a few bytes, as a network or FUSE file system
//     may (short reads before the end of the file);
//   - reads fail with EIO once a number of them has been made (a file that
//     reads well once and fails when it is read again);
//   - fsync and fdatasync of a regular file fail with EIO (the data never
//     reached the medium);
//   - the close of a regular file open for writing fails with EIO (the
//     descriptor is closed all the same, as Linux does).
// Reads through mmap are not seen. A thread of the body that blocks SIGSYS
// is ended by the system at its first trapped call (the handler cannot run).
// x86-64 only; elsewhere the child exits with kNoStorageFaults at once and
// the test skips.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <functional>
#include <string>

namespace zrtest {

// The child's exit code where the faults cannot be put in force: skip.
inline constexpr int kNoStorageFaults = 77;

struct StorageFaults {
    std::string path;             // a file, or a folder: every file below it (as /proc/self/fd names it)
    long long readFailsFrom = -1; // reads at or after this offset fail with EIO (-1: none fail)
    size_t readAtMost = 0;        // the most bytes one read returns (0: as many as asked)
    long readsBeforeFailure = -1; // reads made before the following ones fail (-1: none fail by count)
    bool fsyncFails = false;      // fsync and fdatasync fail with EIO
    bool closeFails = false;      // closing a descriptor open for writing fails with EIO
    bool openFails = false;       // opening the file fails with EIO (a medium that no longer answers)
    int readErrno = EIO;          // the error of a failing read (EAGAIN: a file system that says "try again")
};

// The faults one at a time.
inline StorageFaults ReadFailsFrom(const std::string& path, long long offset) {
    StorageFaults f{path};
    f.readFailsFrom = offset;
    return f;
}
inline StorageFaults ShortReads(const std::string& path, size_t atMost) {
    StorageFaults f{path};
    f.readAtMost = atMost;
    return f;
}
inline StorageFaults ReadsFailAfter(const std::string& path, long reads) {
    StorageFaults f{path};
    f.readsBeforeFailure = reads;
    return f;
}
inline StorageFaults FailingAt(const std::string& path, bool StorageFaults::*call) {
    StorageFaults f{path};
    f.*call = true;
    return f;
}
inline StorageFaults FsyncFails(const std::string& path) { return FailingAt(path, &StorageFaults::fsyncFails); }
inline StorageFaults CloseFails(const std::string& path) { return FailingAt(path, &StorageFaults::closeFails); }
inline StorageFaults OpenFails(const std::string& path) { return FailingAt(path, &StorageFaults::openFails); }

// Runs prepare (faults not yet in force, may be empty; faults.path must be
// there when it ends) and then body in a forked child with the faults in
// force. The child's exit code is body's
// result (kNoStorageFaults where the filter cannot be installed); a child
// ended by a signal gives 128 plus the signal's number, a failed fork -1,
// and so does a child still running after timeoutMs (it is killed): a read
// retried for ever ends the test.
int RunWithStorageFaults(const StorageFaults& faults, const std::function<void()>& prepare,
                         const std::function<int()>& body, int timeoutMs = 60000);

// In the body: the calls failed or shortened so far (a test shows the fault
// was met), and turning the faults off and on again (on at the start;
// turning them on starts the count of readsBeforeFailure anew).
long StorageFaultsGiven();
void SetStorageFaultsArmed(bool armed);

}  // namespace zrtest
