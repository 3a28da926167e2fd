/*
 * Each bracket takes one function-local static lock, sets up the planning threads and then its own
 * state; the destructor terminates that state before it unlocks, so the next bracket starts only
 * after the release.
 */
#include "axislink/mathpack/planningbracket.h"

#include "axislink/planning/search/threadstate.h"
#include "basekit/threads/mycriticalsection.h"

namespace {

CMyCriticalSection& BracketLock() {
    static CMyCriticalSection lock;
    return lock;
}

}  // namespace

PlanningLibraryBracket::PlanningLibraryBracket() {
    BracketLock().Lock();
    PlanningThreadSetUp();
    PlanningStateInitialize(&m_state);
}

PlanningLibraryBracket::~PlanningLibraryBracket() {
    PlanningStateTerminate(&m_state);
    BracketLock().Unlock();
}

CMyCriticalSection& OpticCalibrationLock() {
    static CMyCriticalSection lock;
    return lock;
}
