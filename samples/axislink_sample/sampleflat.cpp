// The sample's steps through the flat interface: a forwarder with the method
// names of the exported class, each calling the flat function of that name
// on the library's one controller.
#include "axislink/client/interface/flat/axislink_flat.h"
#include "samples/axislink_sample/sampleprogram.h"
#include "samples/axislink_sample/samplesteps.h"

namespace axislink_sample {
namespace {

struct FlatController {
    int ConnectControlServer(WCHAR* ip, int port, WCHAR** err) { return ZR_Controler::ConnectControlServer(ip, port, err); }
    void ReBuildSystem() { ZR_Controler::ReBuildSystem(); }
    int GetControlServerSupportProperty(int& a, int& b, int& c, int& d, int& e, int& f, int& g, int& h, int& i, int& j,
                                        int& k) {
        return ZR_Controler::GetControlServerSupportProperty(a, b, c, d, e, f, g, h, i, j, k);
    }
    void GetControlServerVersionNum(unsigned long long& server, unsigned long long& slaver) {
        ZR_Controler::GetControlServerVersionNum(server, slaver);
    }
    void SET_AXIS_MAP(int t, int can, int channel, int axis) { ZR_Controler::SET_AXIS_MAP(t, can, channel, axis); }
    void SET_IOOUT_MAP(int t, int can, int channel, int pin, int io) {
        ZR_Controler::SET_IOOUT_MAP(t, can, channel, pin, io);
    }
    void SET_MAX_VEL(int t, int axis, double v) { ZR_Controler::SET_MAX_VEL(t, axis, v); }
    void SET_MAX_ACC(int t, int axis, double v) { ZR_Controler::SET_MAX_ACC(t, axis, v); }
    void SET_MAX_JERK(int t, int axis, double v) { ZR_Controler::SET_MAX_JERK(t, axis, v); }
    void TGO(int t, int axis, double target) { ZR_Controler::TGO(t, axis, target); }
    void TILL_MUTIAXIS_STOP(int t, int* axes, int n) { ZR_Controler::TILL_MUTIAXIS_STOP(t, axes, n); }
    void SET_OUTPUT_IO(int t, int io, int value) { ZR_Controler::SET_OUTPUT_IO(t, io, value); }
    int WaitForAllInsFinish(int t) { return ZR_Controler::WaitForAllInsFinish(t); }
    int GetCurLogicalPos(double* pos, int& n) { return ZR_Controler::GetCurLogicalPos(pos, n); }
    int GetCurOutputPos(double* pos, int& n) { return ZR_Controler::GetCurOutputPos(pos, n); }
    int GetCurIoOutput(int io, int& value) { return ZR_Controler::GetCurIoOutput(io, value); }
    int GetControlerTimeTick(long long& tick) { return ZR_Controler::GetControlerTimeTick(tick); }
    int GetError(int& thread, long long& pointer, WCHAR*& text, int& len, int& code) {
        return ZR_Controler::GetError(thread, pointer, text, len, code);
    }
};

}  // namespace

int RunSampleFlat(const char* host, std::ostream& out) {
    ZR_Controler::InitDevice_PC_Local_Controler(0, nullptr);
    FlatController controller;
    const int code = RunSteps(controller, host, 3233, out);
    ZR_Controler::ReleaseDevice();
    return code;
}

}  // namespace axislink_sample
