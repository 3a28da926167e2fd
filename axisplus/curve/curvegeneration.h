// The program generation counter of the curve programs.
//
// Every piece of a curve program that the planners generate takes its own
// generation number from this one process-wide counter: the second planner's
// pieces one at a time (fetch_add(1)), the curve editor's own generators
// three at a time (fetch_add(3)). The trigger thread compares the published
// generation with the number of its piece, so numbers are never reused and
// later pieces always get larger ones. The increments are atomic, so the
// numbers stay unique even for a generator that runs outside the call lock.
#pragma once

#include <atomic>

inline std::atomic<int> g_nCurveProgramGeneration{3};
