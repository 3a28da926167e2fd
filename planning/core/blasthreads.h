// BLAS and LAPACK of the planning library run on the calling thread.
//
// The library's problems hold a few dozen values, far below the size where
// waking BLAS worker threads pays, and those workers wait for work by
// spinning on sched_yield: beside a real-time control cycle they take the
// processors the cycle needs. The BLAS library's thread count is set to one
// and its worker pool stopped once, when the library starts (ZR_BaseKit's
// basekit/matrix/blasthreads.h does it): every source that calls BLAS or LAPACK
// holds a namespace-scope
//     [[maybe_unused]] const bool kBlasOnCaller = PlanningBlasOnCallerThread();
// so the setting is made before any of its routines can run. The setting is
// process-wide; the results are those of the one-thread paths, which small
// problems take anyway.
#pragma once

// BlasOnCallingThread(): the BLAS thread count one, no worker pool; returns true.
bool PlanningBlasOnCallerThread();
