// The scripted controller double: an AxisLink port that executes nothing.
//
// Every appended instruction is recorded, per controller thread, as one line
// in the instruction's own notation: SET_REG_VAL(3,6020,1.5),
// ADD_R_R_BATCH(3,2,{6020,6021},{1,2},{6022,6023}); integers in decimal,
// doubles in the shortest form that reads back exactly, lists in braces,
// texts in quotes (UTF-8). A thread in shadow mode holds its lines until
// UpdateInsFromShadowFifo and drops them when the mode is switched, as
// PulseHost does. Registers live in a bank per thread and a global one (the
// register services); the other services answer from the script. Thread-safe.
#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "axisplus/program/axislinkport.h"
#include "protocol/registers.h"

class CScriptedController : public CAxisLinkPort {
public:
    CScriptedController();

    // ---- what was appended ----
    std::vector<std::string> Lines(int iThread) const;
    // The lines of the thread, then forgets them.
    std::vector<std::string> TakeLines(int iThread);
    // Every service call, in order, as "Name(args)".
    std::vector<std::string> Services() const;
    std::vector<std::string> TakeServices();
    int ServiceCount(const std::string& name) const;
    bool InShadowMode(int iThread) const;

    // ---- the script ----
    struct Props {
        int result = 1;
        int values[11] = {1, 4, 6, 7, 32, 16, kLocalRegCount, kGlobalRegCount, 64, 1000, 8};  // the order of the query
        unsigned long long serverVersion = 2022010501, clientVersion = 2;
    };
    void SetProps(const Props& props);
    // Answers of GetThreadInsBufferRemainCount, one per call; afterwards
    // (1, 0 buffered, finished).
    void PushRemain(int result, int count, int finished);
    // A pending error, returned by the next GetError (afterwards: none).
    void PushError(int iThread, const std::u16string& text);
    // The next SetThreadInsAppendToShadowFifoMode raises the report.
    void FailNextShadowMode();
    // An instruction to this thread raises the report (as the client does for
    // a thread outside the controller's range).
    void RefuseThread(int iThread);
    double Reg(int iThread, int nReg) const;
    // The answer of ReadDeviceReg for one register of a device: the result,
    // the success flag and the bytes copied (at most the length asked for).
    // Unscripted registers answer result 1, success 0 and copy nothing.
    struct DeviceReg {
        int result = 1;
        int success = 1;
        std::vector<unsigned char> bytes;
    };
    void SetDeviceReg(int nCanID, int nAddr, const DeviceReg& answer);
    // Answers of CheckDeviceNetIdelSendCount for a CAN id, one per call; the
    // last one repeats (a poller sees a stable state). Unscripted: (1, 0).
    void PushIdleSendCount(int nCanID, int result, int count);
    // Values appended to a data FIFO; GetDataFromFifoObjectBatch takes the
    // oldest of them, at most the caller's capacity.
    void AppendFifo(int nFifo, const std::vector<double>& values);
    // What a data FIFO still holds, oldest first.
    std::vector<double> Fifo(int nFifo) const;
    // The next GetDataFromFifoObjectBatch returns 0 and takes nothing.
    void FailNextFifoRead();

    // ---- the port ----
    int GetControlServerSupportProperty(int& nLogicControler, int& nInterpolationGroup, int& nInterpolationAxisCount,
                                        int& nPhysicAxisCount, int& nAxisCount, int& nThreadCount,
                                        int& nThreadRegCount, int& nGlobalRegCount, int& nMaxCanIDSupport,
                                        int& nControlerFreq, int& nOutLineSlotCount) override;
    void GetControlServerVersionNum(unsigned long long& nServerVersion, unsigned long long& nSlaverVersion) override;
    void InitDevice_PC_Local_Controler(int bStartServer, LPWSTR pServerFolder) override;
    int GetThreadInsBufferRemainCount(int iThreadID, int& nBufferLen, int& beFinishAllIns) override;
    int GetError(int& iThreadID, long long& nInsPointer, WCHAR*& pErrorStr, int& nErrorStrLen,
                 int& nErrorCode) override;
    void SetThreadInsAppendToShadowFifoMode(int iThread, int beOpen) override;
    void UpdateInsFromShadowFifo(int iThread) override;
    int ReadControlerRegVal(int iThreadID, int nStartRegID, int nEndRegID, double* pfRegVals) override;
    int WriteControlerRegVal(int iThreadID, int nStartRegID, int nEndRegID, double* pfRegVals) override;
    int ReadDeviceReg(int nCanID, int nAddr, void* pdata, int ndatalen, int& beSuccess) override;
    int CheckDeviceNetIdelSendCount(int nCanID, int& nIdelSendCount) override;
    int GetDataFromFifoObjectBatch(int nFifoResourceID, double* pRetDataBuffer, int& nInOutDataCountSize) override;

#define ZR_INS_FIXED(name, op, len, params, args, names) void name(int iThreadID, ZR_INS_UNPAREN params) override;
#define ZR_INS_EMPTY(name, op) void name(int iThreadID) override;
#include "axislink/client/builders/insbuilders_fixed.inc"
#undef ZR_INS_FIXED
#undef ZR_INS_EMPTY
    void SET_REG_VAL_BATCH(int iThreadID, int nDestRegCount, int* piDestRegs, double* pfVals) override;
    void ADD_R_R_BATCH(int iThreadID, int nRegCount, int* a, int* b, int* d) override;
    void MUL_R_R_BATCH(int iThreadID, int nRegCount, int* a, int* b, int* d) override;
    void CMPLE_R_R_BATCH(int iThreadID, int nRegCount, int* a, int* b, int* d) override;
    void FLOOR_R_BATCH(int iThreadID, int nRegCount, int* a, int* d) override;
    void GET_FIFO_LEN_BATCH(int iThreadID, int nRegCount, int* a, int* f) override;
    void IMD_GO_R_BATCH(int iThreadID, int nRegCount, int* x, int* m, int* p) override;
    void POP_ERROR_MSG(int iThreadID, LPWSTR pPrintfStr, int* pRegs, int nRegCount) override;
    void TILLSTOP(int iThreadID, int nAxisID) override;
    void TILL_READ_DEVICE_REG(int iThreadID, int nCanID, int nAddr, int ndatalen, int nTargetRegID) override;
    void TILLIO(int iThreadID, int nIoID) override;
    void TILLIO_NEG(int iThreadID, int nIoID) override;
    void TILL_INTERPOLATION_S_AFTER_END(int iThreadID, int iOutLineSlot, int* pnUseAxisIDs, int nUserDefineLineID,
                                        int bSeamlessConnectNextInterpolationIns) override;
    void LoadOutLineSlotDataFromBuffer(void* pbuf, int iOutLineSlot) override;
    // Recorded as a service; answers the scripted result (1 unless set).
    int SetBackJmpInsSize(int iThreadID, unsigned int nBackJmpInsSize) override;
    void SetBackJmpResult(int result);

    // Appends one recorded line to the thread (shadow mode respected).
    void Append(int iThread, std::string line);

private:
    void Service(std::string line);

    mutable std::mutex m_lock;
    struct ThreadState {
        std::vector<std::string> lines;
        std::vector<std::string> shadow;
        bool shadowMode = false;
        std::map<int, double> regs;
    };
    std::map<int, ThreadState> m_threads;
    std::map<int, double> m_globalRegs;
    std::vector<std::string> m_services;
    Props m_props;
    std::deque<std::vector<int>> m_remain;
    std::deque<std::pair<int, std::u16string>> m_errors;
    std::u16string m_errorText;
    bool m_bFailShadow = false;
    std::map<std::pair<int, int>, DeviceReg> m_deviceRegs;
    std::map<int, std::deque<std::pair<int, int>>> m_idleSends;
    std::map<int, std::deque<double>> m_fifos;
    bool m_bFailFifo = false;
    int m_nBackJmpResult = 1;
    std::vector<int> m_refused;
};
