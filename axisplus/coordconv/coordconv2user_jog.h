// Internals of the user layer's jog planning that tests reach.
#pragma once

namespace coordconv2_jog {

// Called on the worker of each side (0 negative, 1 positive) when its
// inverse starts (phase 0) and when it has ended (phase 1). Null: nothing.
using tSideHook = void (*)(int side, int phase);
tSideHook& SideHook();

}  // namespace coordconv2_jog
