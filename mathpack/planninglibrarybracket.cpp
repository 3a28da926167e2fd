#include "mathpack/planninglibrarybracket.h"

#include <mutex>

#include "mathpack/routines.h"

namespace {

// Built on first use, never destroyed: a bracket may still close while the
// process ends.
std::recursive_mutex& PlanningLibraryLock() {
    static auto* lock = new std::recursive_mutex;
    return *lock;
}

}  // namespace

CPlanningLibraryBracket::CPlanningLibraryBracket(const MathPackRoutines& routines) : m_routines(routines) {
    PlanningLibraryLock().lock();
    try {
        if (m_routines.PlanningLibraryInitialize) m_routines.PlanningLibraryInitialize();
    } catch (...) {
        PlanningLibraryLock().unlock();
        throw;
    }
}

CPlanningLibraryBracket::~CPlanningLibraryBracket() {
    if (m_routines.PlanningLibraryTerminate) m_routines.PlanningLibraryTerminate();
    PlanningLibraryLock().unlock();
}
