// Emptying an outline slot before an outline is built and saved from it.
//
// A controller object keeps what its slots held, and a slot's saved form
// carries its speed plan and limits. A pooled object may have held anything,
// so an outline built in one of its slots and saved from there would depend
// on the object's history; emptying the slot first makes the saved outline
// the same on every object, byte for byte.
#pragma once

class DEZUvavevUzavurodu;

// Loads the saved form of a slot that never held anything into the slot.
void ClearOutLineSlot(DEZUvavevUzavurodu& controller, int slot);
