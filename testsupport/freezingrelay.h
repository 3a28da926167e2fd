// A loopback relay for tests of a link whose peer falls silent: it joins
// the one connection it accepts to a target port and passes bytes both ways
// until Freeze, after which it passes none either way while both of its
// connections stay open, as a cable pulled between two computers does (no
// close and no reset reaches either end). The destructor closes both.
// A TrickleRelay (tricklerelay.h) without delay or rate bound.
#pragma once

#include "testsupport/tricklerelay.h"

namespace zrtest {

class FreezingRelay : public TrickleRelay {
public:
    explicit FreezingRelay(int nTarget) : TrickleRelay(nTarget, TrickleRules{}) {}
};

}  // namespace zrtest
