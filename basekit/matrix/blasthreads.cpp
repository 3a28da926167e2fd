#include "basekit/matrix/blasthreads.h"

// OpenBLAS's own entry points (declared here: the cblas.h on the include path
// may be another BLAS's). The pool's stop is the call OpenBLAS makes itself
// before a fork; builds without a pool (serial, OpenMP) lack it, hence weak.
extern "C" int openblas_get_num_threads(void);
extern "C" void openblas_set_num_threads(int num_threads);
extern "C" int blas_thread_shutdown_(void) __attribute__((weak));

bool BlasOnCallingThread() {
    // The order matters: OpenBLAS starts its pool again when the count is set
    // while no pool runs, so the count goes to one first, and only when it is
    // not one already (a module carrying its own copy of this code finds it
    // set). The stopped pool stays stopped: one-thread calls never use it.
    static const bool done = [] {
        if (openblas_get_num_threads() != 1) openblas_set_num_threads(1);
        if (blas_thread_shutdown_ != nullptr) blas_thread_shutdown_();
        return true;
    }();
    return done;
}
