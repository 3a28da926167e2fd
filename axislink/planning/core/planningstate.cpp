/*
 * Prepares, clears and draws from a planning state: initialising restarts the random sequence and
 * marks the state's tables and copies as not yet made, and terminating releases the list's memory.
 */
#include "axislink/planning/core/planningstate.h"

#include <cstring>

void PlanningStateInitialize(PlanningState* state) {
    // std::mt19937::seed is the reference init_genrand.
    state->generator.seed(5489u);
    state->rootTableFilled = 0;
    state->iDem_2_fp_List.clear();
    state->Logical_RotateArcOrBasisLenExists = false;
    state->LocalForwardCopiesExist = false;
}

void PlanningStateTerminate(PlanningState* state) {
    state->rootTableFilled = 0;
    std::memset(state->rootUnitTable, 0, sizeof(state->rootUnitTable));
    // Swapping with a temporary gives the memory back; clear() would keep the capacity.
    std::vector<std::vector<double>>().swap(state->iDem_2_fp_List);
}

double PlanningRand(PlanningState* state) {
    for (;;) {
        const uint32_t a = static_cast<uint32_t>(state->generator()) >> 5;
        const uint32_t b = static_cast<uint32_t>(state->generator()) >> 6;
        // Joins 27 and 26 random bits into an integer below 2^53 and scales it by 2^-53, so the
        // result stays below 1.
        const double r = (static_cast<double>(a) * 67108864.0 + static_cast<double>(b)) * 1.1102230246251565e-16;
        // Zero, which needs both parts to be 0, is drawn again, so a call can use more than two
        // generator outputs.
        if (r != 0.0) return r;
    }
}
