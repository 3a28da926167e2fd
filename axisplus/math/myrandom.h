// AxisPlus's pseudo-random numbers.
//
// Rand_Int32(): a 32-bit value from one process-wide linear congruential
//   generator (seed = seed * 214013 + 2531011 mod 2^32, a draw is the upper
//   16 bits), seeded on the first call with the CRC-32 (initial value 0) of the
//   local time text "%Y%m%d-%H%M%S"; two draws make one result.
// Rand_Int32(int seed): the same recurrence from the caller's seed, each draw
//   read as a signed number (arithmetic shift), so the result is reproducible;
//   the caller feeds a value derived from the result back as the next seed.
// Rand_Double(a, b): u * (b - a) + a with u uniform in [0, 1) from one
//   process-wide MT19937 with its default seed 5489: every process draws the
//   same sequence.
// Gen_Index_Array(array, flag): array[i] = i over the array's size; flag 1
//   then swaps each position in turn with any position Rand_Int32() picks.
//
// Rand_Int32() and Rand_Double share one lock, so they may be called from any
// thread and concurrent callers receive distinct draws of one sequence.
#pragma once

#include <cstdint>

#include "basekit/containers/myarray.h"

uint32_t Rand_Int32();
int Rand_Int32(int seed);
double Rand_Double(double a, double b);
void Gen_Index_Array(CMyArray<int>& array, int flag);

// Test seam: the next Rand_Int32() seeds itself again, from the given time
// text instead of the clock (nullptr: from the clock).
void ZR_Rand_ReseedFromTimeText(const char16_t* timeText);
