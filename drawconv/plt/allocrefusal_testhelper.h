// Test aid of the drawing translator's test program: makes allocations fail
// on one thread, as they do when the process's address space is used up.
//
// The program's operator new (every form) is replaced: it allocates with
// malloc as usual, except on a thread whose refusal is on, where the
// throwing forms throw std::bad_alloc and the nothrow forms give null. A
// test turns the refusal on from code that runs on the thread it means,
// such as a worker's pause seam.
#pragma once

// Turns the refusal of the calling thread on or off.
void RefuseAllocationsOnThisThread(bool refuse);
