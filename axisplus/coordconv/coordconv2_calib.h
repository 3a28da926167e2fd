// Internals of the convertor-form chain's optic-centre calibration that
// tests reach: the process-wide result cache. The search is the one bound
// in coordconv_optic::SearchEntry() (coordconv_opticcal.h).
#pragma once

#include "axisplus/coordconv/coordconv2.h"
#include "basekit/containers/myarray.h"
#include "basekit/locks/mycriticalsection.h"

namespace coordconv2_optic {

// At most this many cached chains; the oldest goes first.
inline constexpr int kMaxCachedChains = 21;

struct tCache {
    CMyArray<C_CoordConv_2> chains;
    CMyCriticalSection lock;
    bool loaded = false;
};
// Created on first use.
tCache& Cache();
// Forgets the cached chains and the load (tests start a new "process").
void ResetCacheForTest();

}  // namespace coordconv2_optic
