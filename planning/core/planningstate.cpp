#include "planning/core/planningstate.h"

#include <atomic>
#include <cstring>

namespace planninggenerator_detail {
namespace {
// Word 396 of each small seed once some generator has made it; a word is the
// same whichever thread makes it, so relaxed stores and loads suffice.
std::atomic<uint64_t> g_SeedWords[kSeedWordSeeds];
}  // namespace

uint64_t SeedWordFind(uint32_t s) { return g_SeedWords[s].load(std::memory_order_relaxed); }

void SeedWordKeep(uint32_t s, uint32_t word) {
    g_SeedWords[s].store((uint64_t{1} << 32) | word, std::memory_order_relaxed);
}
}  // namespace planninggenerator_detail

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
    std::vector<std::vector<double>>().swap(state->iDem_2_fp_List);
}

double PlanningRand(PlanningState* state) {
    for (;;) {
        const uint32_t a = static_cast<uint32_t>(state->generator()) >> 5;
        const uint32_t b = static_cast<uint32_t>(state->generator()) >> 6;
        const double r = (static_cast<double>(a) * 67108864.0 + static_cast<double>(b)) * 1.1102230246251565e-16;
        if (r != 0.0) return r;
    }
}
