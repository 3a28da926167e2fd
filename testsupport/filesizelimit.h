// Lets no file of this process grow beyond a limit while the object lives:
// a write past it fails with EFBIG (the signal it would raise is ignored),
// as a full disk fails a save halfway. The limit and the signal's handling
// are put back at the object's end.
#pragma once

#include <signal.h>
#include <sys/resource.h>

namespace zrtest {

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t limit) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        signal_ = ::signal(SIGXFSZ, SIG_IGN);
        rlimit r = saved_;
        r.rlim_cur = limit;
        set_ = ::setrlimit(RLIMIT_FSIZE, &r) == 0;
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        ::signal(SIGXFSZ, signal_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    // true when the limit is in force.
    bool set() const { return set_; }

private:
    rlimit saved_{};
    sighandler_t signal_ = SIG_DFL;
    bool set_ = false;
};

}  // namespace zrtest
