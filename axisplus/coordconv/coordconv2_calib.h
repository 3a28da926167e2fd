// Internals of the convertor-form chain's optic-centre calibration that
// tests reach: the process-wide result cache. The search is the one bound
// in coordconv_optic::SearchEntry() (coordconv_opticcal.h).
#pragma once

#include "axisplus/coordconv/coordconv2.h"
#include "axisplus/coordconv/coordconv_opticfit.h"

namespace coordconv2_optic {

using coordconv_optic::kMaxCachedChains;
using tCache = coordconv_optic::tChainCache<C_CoordConv_2>;
// Created on first use.
tCache& Cache();
// Forgets the cached chains and the load (tests start a new "process").
void ResetCacheForTest();

}  // namespace coordconv2_optic
