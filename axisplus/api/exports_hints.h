// The one-time hints of the exports: each is shown by the first call that
// needs it in the process only.
#pragma once

// Makes the next Axis_Set_Trig_Output with a count of 0 show its hint again.
void ResetTrigZeroCountHintForTest();
