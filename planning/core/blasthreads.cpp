#include "planning/core/blasthreads.h"

#include <mutex>

// OpenBLAS's own setter (declared here: the cblas.h on the include path may
// be another BLAS's).
extern "C" void openblas_set_num_threads(int num_threads);

bool PlanningBlasOnCallerThread() {
    static std::once_flag once;
    std::call_once(once, [] { openblas_set_num_threads(1); });
    return true;
}
