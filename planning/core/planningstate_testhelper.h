// Test fixture: one freshly initialised planning state with its work block.
#pragma once

#include <memory>

#include "planning/core/planningstate.h"

struct PlanningStateFixture {
    std::unique_ptr<PlanningState> st = std::make_unique<PlanningState>();
    ArcInterSpaceFrom3PointStackData sd{};
    PlanningStateFixture() {
        PlanningStateInitialize(st.get());
        sd.pd = st.get();
    }
};
