// Powers of whole order, with the bits std::pow gives.
#pragma once

// p[e] = std::pow(t, e) for e = 0 ... maxE, bit for bit. The powers from 2
// up are products carried in two doubles (the product and its exact
// rounding error); a power whose rounded value lies clearly nearer to the
// two-double value than the library's error bound lets pow stray is that
// rounded value, any other comes from std::pow. Non-finite, very small and
// very large t, processors without fused multiply-add or AVX2 and a library
// whose pow fails the once-per-process comparison take std::pow throughout.
void WholePowers(double t, int maxE, double* p);

// The same for n values: p[i * (maxE + 1) + e] = std::pow(t[i], e). The
// values' product chains run side by side in vector lanes.
void WholePowersOf(const double* t, int n, int maxE, double* p);
