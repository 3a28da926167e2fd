// Small bodies the engine's services hand their work to: the argument
// predicates and the disconnect action's device writes.
#include <cfloat>
#include <cmath>

#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "axisplus/math/usablenumber.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace {

// Device registers of an output device: the outputs it sets by itself when
// the client goes away (one enable bit each), and the level of each.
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

bool ZR_VovoziVuzodoverExtend_Client_Internal::SetConnectServerTimeOutAction_Apply(int bArm) {
    tControl_Config& c = m_cConfig;
    const tStop_Var& stop = c.cStopVar;
    MY_ASSERT(stop.gnOutput.GetSize() == stop.gnOutLevel.GetSize(),
              u"SetConnectServerTimeOutAction: the output and state lists differ in length");
    for (int i = 0; i < stop.gnOutput.GetSize(); ++i) {
        const int id = stop.gnOutput[i];
        if (id < 0 || id >= c.gcIoOut.GetSize()) continue;
        const tIoOut_Prop& out = c.gcIoOut[id];
        if (out.bPrecise != 1) continue;  // only precise outputs have the device's disconnect registers
        // The mask is one bit of an 8-byte register.
        MY_ASSERT(out.nCanID >= 0 && out.nOutIndex >= 0 && out.nOutIndex < 64,
                  u"SetConnectServerTimeOutAction: a precise output without a device or bit");
        while (c.gcDeviceReg.GetSize() <= out.nCanID) c.gcDeviceReg.Add(CWriteDeviceReg());
        CWriteDeviceReg& device = c.gcDeviceReg[out.nCanID];
        const unsigned long long mask = 1ULL << out.nOutIndex;
        if (device.WriteReg(out.nCanID, kDisconnectEnableReg, Bytes8(mask), Bytes8(bArm ? mask : 0)) != 1)
            return false;
        if (bArm &&
            device.WriteReg(out.nCanID, kDisconnectLevelReg, Bytes8(mask), Bytes8(stop.gnOutLevel[i] ? mask : 0)) != 1)
            return false;
    }
    return true;
}

int ZR_VovoziVuzodoverExtend_Client_Internal::ArgValid_Index(int nValue, int nCount) {
    return nValue >= 0 && nValue <= nCount - 1;
}

int ZR_VovoziVuzodoverExtend_Client_Internal::ArgValid_Level(int nValue) { return nValue == 0 || nValue == 1; }

int ZR_VovoziVuzodoverExtend_Client_Internal::ArgValid_NonNegative(int nValue) { return nValue >= 0; }

int ZR_VovoziVuzodoverExtend_Client_Internal::ArgValid_PointElement(double fValue) {
    return IsUsableDouble(fValue);
}
