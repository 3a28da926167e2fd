// The kept value of ZR_Controler_Extend::Get_Controller_Time_Sec_Per_Tick.
#pragma once

// Replaces the kept seconds per tick; 0 makes the next call ask the engine
// again. For tests that time motion without an engine.
void SetKeptSecondsPerTick(double seconds);
