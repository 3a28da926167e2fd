// The jog exports' work (see axis_work.h).
#include "axisplus/engine/axis_work.h"
#include "axisplus/engine/buffersync.h"
#include "axisplus/frame/calinterfacetime.h"
#include "axisplus/program/extend_cmd.h"

// Passes both jog starts unchanged to the program layer, and turns a jog stop into a timed
// General_Stop on one thread and one axis.
void ZR_Extend_Work::JOG_GO(int iThread, int nAxisID, double fStep, double fLimitPos) {
    ZR_Controller_Extend_Cmd::JOG_GO(iThread, nAxisID, fStep, fLimitPos);
}

void ZR_Extend_Work::JOG_STEP(int iThread, int nAxisID, double fStep, double fLimitPos) {
    ZR_Controller_Extend_Cmd::JOG_STEP(iThread, nAxisID, fStep, fLimitPos);
}

void ZR_Extend_Work::JOG_STOP(int iThread, int nAxisID) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::JOG_STOP", g_fInterfaceTimeThreshold);
    int thread = iThread, axis = nAxisID;
    // Thread and axis go as lists of length 1; the last list is empty, hence 0 with null pointers.
    General_Stop(1, &thread, 1, &axis, 0, nullptr, nullptr);
}
