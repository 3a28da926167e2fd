/*
 * Defines the single process-wide axis count behind the header's inline accessors.
 */
#include "mathpack/maxaxiscount.h"

std::atomic<int> g_nMaxAxisCount{-1};
