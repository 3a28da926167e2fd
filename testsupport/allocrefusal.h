// Test aid: makes allocations fail on one thread, as they do when the
// process's address space is used up.
//
// A test program that links it (zr_allocrefusal) has its operator new
// replaced, every form but the aligned ones: it allocates with malloc as
// usual, except on a thread whose refusal is on, where the throwing forms
// throw std::bad_alloc and the nothrow forms give null. A test turns the
// refusal on from code that runs on the thread it means, such as a
// worker's pause seam.
#pragma once

#include <new>

// Turns the refusal of the calling thread on or off.
void RefuseAllocationsOnThisThread(bool refuse);
// Lets the calling thread make n more allocations, then refuses the rest
// until RefuseAllocationsOnThisThread(false).
void RefuseAllocationsOnThisThreadAfter(int n);
// Calls observer (on the allocating thread) before every allocation through
// operator new, of any thread; null ends it. For zr_plainlockprobe.
void SetAllocationObserver(void (*observer)());

// Runs body with the calling thread's allocations refused; true when
// std::bad_alloc left it.
template <class Body>
bool BadAllocLeavesWhileAllocationsRefused(Body&& body) {
    bool thrown = false;
    RefuseAllocationsOnThisThread(true);
    try {
        body();
    } catch (const std::bad_alloc&) {
        thrown = true;
    }
    RefuseAllocationsOnThisThread(false);
    return thrown;
}
