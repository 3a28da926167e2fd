// BLAS and LAPACK run on the calling thread, with no worker pool beside them.
//
// The system's linear algebra works on small problems (calibration and
// conversion matrices, small fits, planning steps of a few dozen values), far
// below the size where BLAS worker threads pay. OpenBLAS starts one worker per
// processor in its load-time initialiser, and each worker waits for work by
// spinning on sched_yield before it sleeps: about 0.1 s of a processor each,
// 1.5 processor-seconds at every start of a program on a 15-processor machine,
// taken from the controller's threads. ZR_BaseKit calls this when it loads:
// the thread count is set to one and the pool the library started is stopped.
// A program that wants BLAS threads for its own work sets the count after
// that (openblas_set_num_threads), which starts the pool again. The stop
// must not meet a threaded BLAS call of the program in flight (it would take
// that call's queued work away): libraries linked to a program load before
// its code runs; a program that opens them later, beside BLAS work of its
// own on other threads, opens them between its BLAS calls.
#pragma once

// Sets the BLAS thread count to one and stops the BLAS library's idle worker
// pool, once per process; returns true. Calling it again changes nothing.
bool BlasOnCallingThread();
