// The signal of threadoverflow.h reaches every thread of a test program (and
// of a program the preloaded library of threadoverflowpreload.cpp is in):
// the threads our libraries start block the asynchronous signals, and this
// one is the tests' way to make such a thread run its own stack out. Every
// mask change of the program goes through here and leaves it unblocked.
#include <dlfcn.h>
#include <signal.h>

#include "testsupport/threadoverflow.h"

extern "C" int pthread_sigmask(int how, const sigset_t* set, sigset_t* old) {
    using Real = int (*)(int, const sigset_t*, sigset_t*);
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "pthread_sigmask"));
    if (set == nullptr || how == SIG_UNBLOCK) return real(how, set, old);
    sigset_t kept = *set;
    sigdelset(&kept, zrtest::StackOverflowSignal());
    return real(how, &kept, old);
}

namespace zrtest {
int StackOverflowSignalKeptDeliverable() { return 1; }
}  // namespace zrtest
