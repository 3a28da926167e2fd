#include "planning/core/blasthreads.h"

#include <gtest/gtest.h>

#include "planning/core/smalllinalg.h"

extern "C" int openblas_get_num_threads(void);

// Loading the library set the BLAS thread count to one, before any of its
// routines ran; a small decomposition leaves it there.
TEST(PlanningBlas, RunsOnTheCallingThreadFromLibraryStart) {
    EXPECT_EQ(openblas_get_num_threads(), 1);
    const double A[4] = {2, 1, 1, 3};
    double U[4];
    ASSERT_TRUE(SmallSvdLeft(2, A, U));
    EXPECT_TRUE(PlanningBlasOnCallerThread());
    EXPECT_EQ(openblas_get_num_threads(), 1);
}
