// The client-disconnect action: what the controller and the output devices
// do by themselves when the PC client goes away.
#include "axisplus/engine/engine_lock.h"
#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "basekit/system/vcdumpmessage.h"

using namespace zr_engine_detail;

namespace {

// Device registers of an output device: the outputs it sets by itself on a
// disconnect (one enable bit each), and the level each enabled output takes.
constexpr int kDisconnectEnableReg = 512;
constexpr int kDisconnectLevelReg = 520;

// An 8-byte little-endian register value.
CMyArray<unsigned char> Bytes8(unsigned long long v) {
    CMyArray<unsigned char> b;
    b.SetArraySize(8);
    for (int i = 0; i < 8; ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
    return b;
}

}  // namespace

int ZR_VovoziVuzodoverExtend_Client_Internal::SetConnectServerTimeOutAction(CMyArray<int> threads, CMyArray<int> axes,
                                                                            CMyArray<int> outputs,
                                                                            CMyArray<int> states) {
    MY_ASSERT(outputs.GetSize() == states.GetSize(),
              u"SetConnectServerTimeOutAction: the output and state lists differ in length");
    CEngineWriteLock write(m_csEngine);
    tControl_Config& c = m_cConfig;
    // Writes one output's bit of a device register; 1 also for an output
    // without a device (nothing to write).
    auto writeBit = [&c](int nOutput, int nReg, bool bSet) -> int {
        if (nOutput < 0 || nOutput >= c.gcIoOut.GetSize()) return 1;
        const tIoOut_Prop& out = c.gcIoOut[nOutput];
        if (out.nCanID == -1) return 1;  // not mapped to a device
        MY_ASSERT(out.nCanID >= 0 && out.nOutIndex >= 0 && out.nOutIndex < 64,
                  u"SetConnectServerTimeOutAction: a mapped output without a device or bit");
        while (c.gcDeviceReg.GetSize() <= out.nCanID) c.gcDeviceReg.Add(CWriteDeviceReg());
        const unsigned long long mask = 1ULL << out.nOutIndex;
        return c.gcDeviceReg[out.nCanID].WriteReg(out.nCanID, nReg, Bytes8(mask), Bytes8(bSet ? mask : 0));
    };

    tStop_Var& stop = c.cStopVar;
    MY_ASSERT(stop.gnOutput.GetSize() == stop.gnOutLevel.GetSize(),
              u"SetConnectServerTimeOutAction: the stored output and state lists differ in length");
    for (int i = 0; i < stop.gnOutput.GetSize(); ++i)
        if (writeBit(stop.gnOutput[i], kDisconnectEnableReg, false) != 1) return 0;

    stop.gnThread = threads;
    stop.gnAxis = axes;
    stop.gnOutput = outputs;
    stop.gnOutLevel = states;
    for (int i = 0; i < outputs.GetSize(); ++i) {
        if (writeBit(outputs[i], kDisconnectEnableReg, true) != 1) return 0;
        if (writeBit(outputs[i], kDisconnectLevelReg, states[i] != 0) != 1) return 0;
    }
    return 1;
}
