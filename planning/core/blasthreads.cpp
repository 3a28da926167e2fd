/*
 * Forwards to the base library's BlasOnCallingThread and returns its result unchanged.
 */
#include "planning/core/blasthreads.h"

#include "basekit/matrix/blasthreads.h"

bool PlanningBlasOnCallerThread() { return BlasOnCallingThread(); }
