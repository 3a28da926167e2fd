// Exports of the program structure: IF / ELSE IF / ELSE / END IF blocks on a
// register and WHILE loops left with BREAK, held by the engine under an
// index (nJmpID) from the opening call to the closing one.
#include "axisplus/api/axisplus_api.h"
#include "axisplus/api/frame/callscope.h"
#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "basekit/containers/mystringw.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace {

ZR_VovoziVuzodoverExtend_Client_Internal& Engine() { return *g_pZRExtendEngine.load(); }

// An index whose slot was freed holds no structure: the report, before
// anything is emitted. An index outside the table is left to the table's
// own bounds report.
void RequireOpen(const char* name, int nJmpID) {
    if (Engine().Controller_JmpState(nJmpID) != 0) return;
    CMyStringW text(u"ZR_Controler_Extend::");
    text += name;
    CMyStringW tail;
    tail.Format(u"(nJmpID) == %d 没有打开的程序结构 .", nJmpID);
    text += tail.GetBuffer();
    MY_ASSERT(false, text.GetBuffer());
}

}  // namespace

int ZR_Controler_Extend::Controller_IF_EQUAL(int iThread, int nReg, double fVal) {
    CLockImpUse scope(u"ZR_Controler_Extend::Controller_IF_EQUAL");
    return Engine().Controller_IF_EQUAL(iThread, nReg, fVal);
}

int ZR_Controler_Extend::Controller_IF_NOT_EQUAL(int iThread, int nReg, double fVal) {
    CLockImpUse scope(u"ZR_Controler_Extend::Controller_IF_NOT_EQUAL");
    return Engine().Controller_IF_NOT_EQUAL(iThread, nReg, fVal);
}

void ZR_Controler_Extend::Controller_ELSE_IF_EQUAL(int nJmpID, int nReg, double fVal) {
    CLockImpUse scope(u"ZR_Controler_Extend::Controller_ELSE_IF_EQUAL");
    RequireOpen("Controller_ELSE_IF_EQUAL", nJmpID);
    Engine().Controller_ELSE_IF_EQUAL(nJmpID, nReg, fVal);
}

void ZR_Controler_Extend::Controller_ELSE_IF_NOT_EQUAL(int nJmpID, int nReg, double fVal) {
    CLockImpUse scope(u"ZR_Controler_Extend::Controller_ELSE_IF_NOT_EQUAL");
    RequireOpen("Controller_ELSE_IF_NOT_EQUAL", nJmpID);
    Engine().Controller_ELSE_IF_NOT_EQUAL(nJmpID, nReg, fVal);
}

void ZR_Controler_Extend::Controller_ELSE(int nJmpID) {
    CLockImpUse scope(u"ZR_Controler_Extend::Controller_ELSE");
    RequireOpen("Controller_ELSE", nJmpID);
    Engine().Controller_ELSE(nJmpID);
}

void ZR_Controler_Extend::Controller_END_IF(int nJmpID) {
    CLockImpUse scope(u"ZR_Controler_Extend::Controller_END_IF");
    RequireOpen("Controller_END_IF", nJmpID);
    Engine().Controller_END_IF(nJmpID);
}

int ZR_Controler_Extend::Controller_WHILE(int iThread) {
    CLockImpUse scope(u"ZR_Controler_Extend::Controller_WHILE");
    return Engine().Controller_WHILE(iThread);
}

void ZR_Controler_Extend::Controller_CONTINUE(int nJmpID) {
    CLockImpUse scope(u"ZR_Controler_Extend::Controller_CONTINUE");
    RequireOpen("Controller_CONTINUE", nJmpID);
    Engine().Controller_CONTINUE(nJmpID);
}

void ZR_Controler_Extend::Controller_BREAK(int nJmpID) {
    CLockImpUse scope(u"ZR_Controler_Extend::Controller_BREAK");
    RequireOpen("Controller_BREAK", nJmpID);
    Engine().Controller_BREAK(nJmpID);
}

void ZR_Controler_Extend::Controller_END_WHILE(int nJmpID) {
    CLockImpUse scope(u"ZR_Controler_Extend::Controller_END_WHILE");
    RequireOpen("Controller_END_WHILE", nJmpID);
    Engine().Controller_END_WHILE(nJmpID);
}
