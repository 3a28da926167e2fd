// The signals the tests send to threads of their own process reach every
// thread of a test program (and of a program the preloaded library of
// threadoverflowpreload.cpp is in): the stack overflow signal of
// threadoverflow.h, the tests' way to make a thread run its own stack out,
// and the signal of signalstorm.h, which interrupts the threads' calls. The
// threads our libraries start block the asynchronous signals; every mask
// change of the program goes through here and leaves these two unblocked.
#include <dlfcn.h>
#include <signal.h>

#include "testsupport/signalstorm.h"
#include "testsupport/testsignalmask.h"
#include "testsupport/threadoverflow.h"

extern "C" int pthread_sigmask(int how, const sigset_t* set, sigset_t* old) {
    using Real = int (*)(int, const sigset_t*, sigset_t*);
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "pthread_sigmask"));
    if (set == nullptr || how == SIG_UNBLOCK) return real(how, set, old);
    sigset_t kept = *set;
    sigdelset(&kept, zrtest::StackOverflowSignal());
    sigdelset(&kept, zrtest::SignalStorm::Signal());
    return real(how, &kept, old);
}

namespace zrtest {
int TestSignalsKeptDeliverable() { return 1; }
}  // namespace zrtest
