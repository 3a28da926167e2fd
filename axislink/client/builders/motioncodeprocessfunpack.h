// CMotionCodeProcessFun_Pack: one builder method per instruction mnemonic.
//
// An application programs a controller thread by appending instructions to
// it, one call per instruction. Each builder checks the target thread
// (AppendInsPreCheck), makes one instruction record (CMotionCodeStruct) with
// the opcode and the argument block, and hands it to OnAppendMotionCode,
// which sends it and takes ownership. A builder never waits for the server.
// A refused argument raises the assertion report (CMy_Assert_Exception
// reaches the caller) and nothing is sent for that call.
//
// The builders of fixed blocks come from one table (insbuilders_fixed.inc);
// the list forms call the record's Create_INS_ encoders.
//
// Thread safety: builders take no lock of their own.
#pragma once

#include "platform/win/wintypes.h"

// A coordinate the interpolation builder (TILL_INTERPOLATION_S) takes: within
// [-1e30, 1e30]; NaN is refused.
inline bool InterpolationPointAccepted(double v) { return v >= -1e30 && v <= 1e30; }

class CMotionCodeStruct;
class ICVovoziVuzodoverClient;
class ICVovoziVuzodovMathPack;
class CVovoziVuzodovMathPack;
class OutLineParameterStruct;

// What the outline builders read from the client: its math pack's outline
// slots (the slot number is checked by the math pack, which raises its own
// report) and the interpolation through a speed-planned slot.
class ICVovoziVuzodoverClient {
public:
    virtual OutLineParameterStruct* GetOutLineSlotDataPointer(int iOutLineSlot) = 0;
    // The slot's total line time (its outline must be fitted).
    virtual double GetOutLineAllLineTime(int iOutLineSlot) = 0;
    // Appends TILL_INTERPOLATION_S_AFTER_END for the planned slot to server
    // thread iThreadID (already translated).
    virtual void ExecuteInterpolation(int iThreadID, int iOutLineSlot, int* pnUseAxisIDs, int nUserDefineLineID,
                                      int bSeamlessConnectNextInterpolationIns) = 0;

protected:
    ~ICVovoziVuzodoverClient() = default;
};

#define ZR_INS_UNPAREN(...) __VA_ARGS__

class CMotionCodeProcessFun_Pack {
public:
    CMotionCodeProcessFun_Pack() = default;
    virtual ~CMotionCodeProcessFun_Pack() = default;
    CMotionCodeProcessFun_Pack(const CMotionCodeProcessFun_Pack&) = delete;  // the client object is unique
    CMotionCodeProcessFun_Pack& operator=(const CMotionCodeProcessFun_Pack&) = delete;

    // Sends the record to server thread iThread and takes ownership of it.
    // Returns 1 sent, 0 not sent; the builders ignore the result.
    virtual int OnAppendMotionCode(int iThread, CMotionCodeStruct* pIns) = 0;
    // Sends the record of opcode nOpcode whose argument block is the nLen
    // bytes at pBlock (the builders of fixed blocks). By default a record is
    // made and handed to OnAppendMotionCode; a sink that only needs the
    // flat form sends it straight from the block.
    virtual int OnAppendFixedMotionCode(int iThread, int nOpcode, const unsigned char* pBlock, int nLen);
    // The server's thread number for the application's iThread (raises its
    // own report for a thread that was remapped).
    virtual int GetOrgThreadID(int iThread) = 0;
    // Controller threads of the connected server (65,536 before a connection).
    virtual int GetServerThreadCount() = 0;
    // The process-wide logical axis count (-1 before the first connection).
    virtual int GetProcessAxisCount() = 0;

    // The pre-check of every builder: returns the server's thread number;
    // raises the report when it lies outside 0..GetServerThreadCount()-1.
    int AppendInsPreCheck(int iThreadID);

    // ---- builders of fixed blocks (the table) ----
#define ZR_INS_FIXED(name, op, len, params, args, names) void name(int iThreadID, ZR_INS_UNPAREN params);
#define ZR_INS_EMPTY(name, op) void name(int iThreadID);
#include "axislink/client/builders/insbuilders_fixed.inc"
#undef ZR_INS_FIXED
#undef ZR_INS_EMPTY

    // ---- builders with a check or an encoder ----
    void SET_AXIS_SCALE(int iThreadID, int nAxisID, double fScale);
    // ndatalen must be 1..4 (message box, then the report with an empty message).
    void TILL_READ_DEVICE_REG(int iThreadID, int nCanID, int nAddr, int ndatalen, int nTargetRegID);
    void IMD_GO_R_BATCH(int iThreadID, int nRegCount, int* pnAxisIDList, int* pMaskRegIDList,
                        int* pnTargetPosRegIDList);
    void CHECK_AXIS_JOINT_INTERPOLATION_THREAD_BATCH(int iThreadID, int nRegCount, int* pCheckAxisIDList,
                                                     int* pTargetResRegIDList);
    void TILLSTOP(int iThreadID, int nAxisID);
    // One axis: opcode 52 (as TILLSTOP); two or more: 53; fewer: the report.
    void TILL_MUTIAXIS_STOP(int iThreadID, int* pAxisIDs, int nAxisIDRegCount);
    void TILLIO(int iThreadID, int nIoID);
    void TILLIO_OR2(int iThreadID, int nIoID1, int nIoID2);
    void TILLIO_OR3(int iThreadID, int nIoID1, int nIoID2, int nIoID3);
    void TILLIO_OR4(int iThreadID, int nIoID1, int nIoID2, int nIoID3, int nIoID4);
    void TILLIO_ORx(int iThreadID, int* pnIoIDs, int nIoIDRegCount);
    void TILLIO_NEG(int iThreadID, int nIoID);
    void SET_SPACECOORDINATES_INIT_VAL(int iThreadID, int iConversionSlot, double* fInitData, int nDataLen);
    void AND_TABLE1_R_C(int iThreadID, int nReg1, double fTargetVal1, int nDestRegID);
    void AND_TABLE2_R_C(int iThreadID, int nReg1, int nReg2, double fTargetVal1, double fTargetVal2, int nDestRegID);
    void AND_TABLE3_R_C(int iThreadID, int nReg1, int nReg2, int nReg3, double fTargetVal1, double fTargetVal2,
                        double fTargetVal3, int nDestRegID);
    void AND_TABLE4_R_C(int iThreadID, int nReg1, int nReg2, int nReg3, int nReg4, double fTargetVal1,
                        double fTargetVal2, double fTargetVal3, double fTargetVal4, int nDestRegID);
    void AND_TABLEx_R_C(int iThreadID, int* pnRegs, double* pfTargetVals, int nSourceRegCount, int nDestRegID);
    void AND2_R(int iThreadID, int iSourceReg1, int iSourceReg2, int iDestReg);
    void AND3_R(int iThreadID, int iSourceReg1, int iSourceReg2, int iSourceReg3, int iDestReg);
    void AND4_R(int iThreadID, int iSourceReg1, int iSourceReg2, int iSourceReg3, int iSourceReg4, int iDestReg);
    void ANDx_R(int iThreadID, int* piSourceRegs, int nSourceRegCount, int iDestReg);
    void OR2_R(int iThreadID, int nReg1, int nReg2, int nDestRegID);
    void ORx_R(int iThreadID, int* piSourceRegs, int nSourceRegCount, int iDestReg);
    void XORx_R(int iThreadID, int* piSourceRegs, int nSourceRegCount, int iDestReg);
    void SET_REG_VAL_BATCH(int iThreadID, int nDestRegCount, int* piDestRegs, double* pfVals);
    void POP_ERROR_MSG(int iThreadID, LPWSTR pPrintfStr, int* pPrintfStrDataRegIDList,
                       int nPreintfStrDataRegIDCount);
    void TRANSLATE_DEVICEPOS_2_LOGICALPOS_BATCH(int iThreadID, int nRegCount, int* piAxisIDList,
                                                int* pSourceRegIDList, int* pTargetRegIDList);
    void ADD_R_R_BATCH(int iThreadID, int nRegCount, int* piSourceRegIDList1, int* piSourceRegIDList2,
                       int* piDestRegIDList);
    void MUL_R_R_BATCH(int iThreadID, int nRegCount, int* piSourceRegIDList1, int* piSourceRegIDList2,
                       int* piDestRegIDList);
    void FLOOR_R_BATCH(int iThreadID, int nRegCount, int* pSourceRegIDList, int* pDestRegIDList);
    void GET_DATA_FROM_FIFO_BATCH(int iThreadID, int nRegCount, int* pDestRegIDList,
                                  int* pDestCurFifoCountDestRegIDList, int* pMaskRegIDList,
                                  int* pFifoResourceIDList);
    void GET_FIFO_LEN_BATCH(int iThreadID, int nRegCount, int* pFifoLenDestRegIDList, int* pFifoResourceIDList);
    void PEAK_FIFO_DATA_BATCH(int iThreadID, int nRegCount, int* pFifoLenRegIDList, int* pTargetDataStartRegIDList,
                              int* pMaxPeakDataCountList, int* pFifoResourceIDList);
    void CMPLE_R_R_BATCH(int iThreadID, int nRegCount, int* piSourceRegIDList1, int* piSourceRegIDList2,
                         int* piDestRegIDList);

    // Interpolation through nPosPointCount points of nPointDem coordinates
    // (point after point). Every point must lie in [-1e30, 1e30] and not be
    // NaN (box and report with the point's text); every limit in
    // [1e-20, 1e20] (NaN passes; box style); the axis ids distinct and
    // below the process-wide axis count. nPointDem >= 1, nPosPointCount >= 0.
    void TILL_INTERPOLATION_S(int iThreadID, double* fPosList, int* pInterAxisIDs, int nPointDem, int nPosPointCount,
                              double* fMaxAxisVel, double* fMaxAxisAcc, double* fMaxAxisJerk,
                              int* pnCombineVelBeUsed, double fMaxCombineVel, double fMaxCombineAcc,
                              double fMaxCombineJerk, int nUserDefineLineID);
    // The axis-list check of the interpolation builders; pszInsName names the
    // instruction in the messages. Requires a connection.
    void CheckInterpolationUseAxisIDCorrect(int nAxisCount, int* pInterAxisIDs, const WCHAR* pszInsName);

    // ---- builders that read the math pack's slots (outlinebuilders.cpp) ----
    // Each needs SetOutlineInterfaces first. The outline queries carry the
    // slot's outline in the record; the slot must hold a fitted outline (a
    // planned one for LINETIME_FROM_RUNTIME).
    void GET_INTERPOLATION_POINT_FROM_OUTLINE_AND_LINETIME(int iThreadID, int iOutLineSlot, int iOutLineLineTimeRegID,
                                                           int iOutputPosStartRegID, int iOutputPosEndRegID);
    void GET_INTERPOLATION_LINETIME_FROM_RUNTIME(int iThreadID, int iOutLineSlot, int iInRunTimeRegID,
                                                 int iOutLineTimeRegID);
    void GET_INTERPOLATION_LINELEN_FROM_LINETIME(int iThreadID, int iOutLineSlot, int iInLineTimeRegID,
                                                 int iOutLineLenRegID);
    // Carries the conversion slot's memory form to the server.
    void SET_SPACECOORDINATES(int iThreadID, int iConversionSlot);
    // The interpolation through the speed-planned outline slot iOutLineSlot
    // of mathPack, one axis id per outline dimension; iThreadID is the
    // server's thread number. Every check runs before the record is made.
    void AppendInterpolationAfterEnd(CVovoziVuzodovMathPack& mathPack, int iThreadID, int iOutLineSlot,
                                     int* pnUseAxisIDs, int nUserDefineLineID,
                                     int bSeamlessConnectNextInterpolationIns);

    void SetOutlineInterfaces(ICVovoziVuzodoverClient* pClient, ICVovoziVuzodovMathPack* pMathPack) {
        m_pClientInterface = pClient;
        m_pMathPackInterface = pMathPack;
    }

protected:
    // Set by the client object when it initialises; only the outline and
    // interpolation builders use them.
    ICVovoziVuzodoverClient* m_pClientInterface = nullptr;
    ICVovoziVuzodovMathPack* m_pMathPackInterface = nullptr;

private:
    // Runs fill on a fresh record after the pre-check and hands the record to
    // OnAppendMotionCode; a report raised by fill releases the record.
    template <typename Fill>
    void Append(int iThreadID, Fill&& fill);
    // A fixed block of the values in their order, built on the stack and
    // handed to OnAppendFixedMotionCode after the pre-check.
    template <int Len, typename... A>
    void AppendFixed(int iThreadID, int nOpcode, const A&... values);
};
