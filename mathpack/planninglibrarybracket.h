// The bracket of a planning-library call that uses the library's process-wide
// run-time state (the parallel searches): initialise, the call, terminate.
// That state is shared by every math pack of the process, so one process-wide
// lock is held from the initialise to the terminate: brackets of two math
// packs on two threads run one after the other. The lock is recursive, so a
// bracketed call may itself open a bracket.
#pragma once

struct MathPackRoutines;

class CPlanningLibraryBracket {
public:
    explicit CPlanningLibraryBracket(const MathPackRoutines& routines);
    ~CPlanningLibraryBracket();
    CPlanningLibraryBracket(const CPlanningLibraryBracket&) = delete;
    CPlanningLibraryBracket& operator=(const CPlanningLibraryBracket&) = delete;

private:
    const MathPackRoutines& m_routines;
};
