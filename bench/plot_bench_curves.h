// The curve the plot benchmarks draw: a sine over 0 … 20 with normal noise
// (σ 0.05, fixed seed), made once per point count.
#pragma once

#include <cmath>
#include <random>
#include <utility>
#include <vector>

namespace zr_bench {

struct PlotCurve {
  std::vector<double> keys, values;
};

inline const PlotCurve& SineWithNoise(int n) {
  static std::vector<std::pair<int, PlotCurve>> cache;
  for (auto& c : cache)
    if (c.first == n) return c.second;
  PlotCurve c;
  std::mt19937 rng(5489);
  std::normal_distribution<double> noise(0, 0.05);
  for (int i = 0; i < n; ++i) {
    const double x = 20.0 * i / n;
    c.keys.push_back(x);
    c.values.push_back(std::sin(x) + noise(rng));
  }
  cache.emplace_back(n, std::move(c));
  return cache.back().second;
}

}  // namespace zr_bench
