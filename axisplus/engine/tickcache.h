// The controller's seconds per tick, asked of the engine once and kept.
#pragma once

namespace ZR_Extend_Work {
// Get_Controller_Time_Sec_Per_Tick's work, for the export and for the
// library's own callers: the kept value, or (the first time, inside a call
// scope) the engine's answer, kept from then on. The export's timing scope
// surrounds it.
double Get_Controller_Time_Sec_Per_Tick();
}  // namespace ZR_Extend_Work

// Replaces the kept seconds per tick; 0 makes the next call ask the engine
// again. For tests that time motion without an engine.
void SetKeptSecondsPerTick(double seconds);
