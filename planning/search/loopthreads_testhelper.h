// Test helper: the test programs of the searches run their parallel loops on
// two threads unless a test chooses a count itself. The searches fork many
// short loops; on a loaded machine a full team per loop only makes the
// suite slow, while the thread-count tests set 1, 2 and 8 explicitly.
#pragma once

#include <omp.h>

struct SearchTestLoopThreads {
    SearchTestLoopThreads() { omp_set_num_threads(2); }
};
inline const SearchTestLoopThreads kSearchTestLoopThreads;
