#include "basekit/embedded/blockdevice.h"

#include <ctime>

#include "basekit/buffers/crc32c.h"
#include "basekit/threads/performancetime.h"

int C_Block_Device::Read_Signature(CBuffer& sig) {
    const int last = Get_Block_Count_Ex() - 1;
    if (Read_Block(last, sig) != 1) return 0;
    if (sig.GetLogicalBufferSize() == 0 && Write_Signature(sig) != 1) return 0;
    return Read_Block(last, sig) == 1 ? 1 : 0;
}

int C_Block_Device::Write_Signature(CBuffer& sig) {
    if (sig.GetLogicalBufferSize() == 0) {
        // Random bytes from the calendar time and the jitter of the
        // performance counter between the bytes, chained through CRC-32C.
        const int size = Get_Block_Size();
        sig.AllocateBuffer(size, 0);
        unsigned char* p = sig.GetBuffer();
        CPerformanceTimeValue timer;
        const CCrc32_X86 crc;
        uint32_t v = static_cast<uint32_t>(static_cast<uint64_t>(std::time(nullptr)));
        for (int i = 0; i < size; ++i) {
            const double ms = timer.GetCurPerformanceTimeFromBeginTimeMsDouble();
            v = crc.UpdateCrc32Val(v, &ms, 8);
            p[i] = static_cast<unsigned char>(v);
        }
    }
    return Write_Block(Get_Block_Count_Ex() - 1, sig);
}
