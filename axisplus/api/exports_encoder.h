// The hand-over of the encoder trigger exports: every list they build goes
// to the engine's Encoder_Set_TrigOutput through one sink, which a test may
// replace to see the exact list (entries in order) without a device.
#pragma once

#include <functional>

#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "basekit/containers/myarray.h"

namespace zrplus {

using EncoderTrigVar = ZR_VovoziVuzodoverExtend_Client_Internal::tEncoder_Set_Trig_Output_Var;
using EncoderTrigSink = std::function<int(int nEncoder_Data_ID, const CMyArray<EncoderTrigVar>& list)>;

// Replaces the sink (an empty function restores the engine); for tests.
void SetEncoderTrigSinkForTest(EncoderTrigSink sink);
// Hands the list on: the sink set for a test, else the engine.
int HandEncoderTrigList(int nEncoder_Data_ID, const CMyArray<EncoderTrigVar>& list);
// Forgets that the one-time zero-count texts were shown; for tests.
void ResetEncoderZeroCountTextsForTest();

}  // namespace zrplus
