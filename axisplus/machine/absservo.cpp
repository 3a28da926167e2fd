#include "axisplus/machine/absservo.h"

#include "basekit/buffers/buffer.h"

int CPanasonicServoDataOp::GetAbsEncoderPos(CBuffer& appendData, __int64& position) {
    int comm = 0, driverIdx = 0;
    if (!UnpackTwoInt32(comm, driverIdx, appendData)) return 0;
    // The access data names the port; without opening it here a reader that
    // nobody else set up would fail every exchange. An open link on the same
    // port is kept (Com_Open), so repeated reads do not reopen the port.
    if (!m_cServo.Com_Init(comm, 0)) return 0;
    return m_cServo.GetIntEncoder_Abs23b(driverIdx, position);
}
