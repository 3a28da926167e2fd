// The debug-save switch: while it is on, the flash simulator and the block
// store of the cache write JSON images of their content after each change
// (slow; for looking at a failed run). Off when the process starts; nothing
// in the library turns it on, only a developer's program or a test does.
//
// Thread safety: the switch is an atomic int; any thread may set or read it.
#pragma once

// Sets the switch (0 off, any other value on).
void ZR_SetDebugSave(int nOn);
// The switch's value.
int ZR_GetDebugSave();
