// The device maps that the controller process derives from: axis positions,
// input and output IO, general data channels and the CAN device check.
//
// These classes carry the map operations that the controller engine's
// process, registers, jumps and waits use: the input IO read of the wait
// instructions, the output IO status forward, the hardware-mapped axis test
// and list, and the disconnect-check registration. Mapping to CAN devices,
// sending and receiving, and the workers of the maps complete them with the
// server host; until then an axis is never mapped to hardware and IO is mapped
// only through SetInIoID2Address / SetOutIoID2Address.
#pragma once

#include <atomic>
#include <set>

#include "basekit/containers/myarray.h"
#include "basekit/threads/mycriticalsection.h"
#include "platform/win/wintypes.h"

class ICMotionCodeProcess;
class CMotionCodeProcess;
class ICMotionAxisRunThread;

// Logical axes to device channels.
class CAxisPositionSenderMap {
public:
    CAxisPositionSenderMap() = default;
    virtual ~CAxisPositionSenderMap() = default;
    void SetMotionCodeProcess(ICMotionCodeProcess* pProcess) { m_pProcess = pProcess; }
    // 1 when the axis is mapped to a device channel.
    int beAxisMapHardware(int nAxis);
    // Every mapped axis with its CAN id and channel, in axis order.
    void GetMapAxisList(CMyArray<int>& axes, CMyArray<int>& canIDs, CMyArray<int>& channels, int& nCount);

protected:
    ICMotionCodeProcess* m_pProcess = nullptr;
};

// Input IO ids 0..8095 to device pins; the current byte of every mapped input.
class CInIOReceiverMap {
public:
    enum { kMaxIoID = 8095 };
    CInIOReceiverMap();
    virtual ~CInIOReceiverMap() = default;
    void SetMotionCodeProcess(ICMotionCodeProcess* pProcess) { m_pProcess = pProcess; }
    // The current byte of input nIoID: 0 with the value; 1 id above 8095 and 2
    // not mapped, each reported through the process with pName (when given;
    // not mapped only when bQuiet is 0).
    int GetCurInputIOData(int nIoID, BYTE& value, const WCHAR* pName, int bQuiet);
    // Binds input nIoID: 0 bound, 1 id already bound, 2 pin already bound, 3 id above 8095.
    int SetInIoID2Address(int nCanID, int nChannel, int nIOIndex, int bNegDir, int nIoID);
    // 1 when the input id is mapped (any id).
    int CheckInputIOMap(int nIoID);
    // Stores the byte received for a mapped input (after negation); ignored for other ids.
    void OnInputIOReceived(int nIoID, BYTE value);

protected:
    ICMotionCodeProcess* m_pProcess = nullptr;
    CMyCriticalSection m_hLock;
    CMyArray<int> m_cMapped;     // per id: 1 mapped
    CMyArray<BYTE> m_cValues;    // per id: current byte
    CMyArray<int> m_cNegDir;     // per id: 1 inverted
    std::set<long long> m_cPins; // (CAN id, channel, pin) bound
};

// Output IO ids 0..8095 to device pins.
class COutIOSenderMap {
public:
    enum { kMaxIoID = 8095 };
    COutIOSenderMap();
    virtual ~COutIOSenderMap() = default;
    void SetMotionCodeProcess(ICMotionCodeProcess* pProcess) { m_pProcess = pProcess; }
    // Binds output nOutIoID (0..8095, pin 0..47): 0 bound, 1 already configured.
    int SetOutIoID2Address(int nCanID, int nChannel, int nPin, int nOutIoID);
    // 1 id above 8095, 2 not mapped, 0 state stored.
    int OnOutIOStatus(ULONGLONG nOutIoID, int nValue);
    // 1 with the stored state of a mapped output, 0 when not mapped.
    int GetCurOutputIOData(int nOutIoID, BYTE& value);
    int CheckOutputIOMap(int nOutIoID);

protected:
    ICMotionCodeProcess* m_pProcess = nullptr;
    CMyCriticalSection m_hLock;
    CMyArray<int> m_cMapped;
    CMyArray<BYTE> m_cValues;
};

// General data output channels.
class CGeneralDataSender {
public:
    virtual ~CGeneralDataSender() = default;
    void SetMotionCodeProcess(ICMotionCodeProcess* pProcess) { m_pProcess = pProcess; }

protected:
    ICMotionCodeProcess* m_pProcess = nullptr;
};

// General data input channels.
class CGeneralDataReciever {
public:
    virtual ~CGeneralDataReciever() = default;
    void SetMotionCodeProcess(ICMotionCodeProcess* pProcess) { m_pProcess = pProcess; }

protected:
    ICMotionCodeProcess* m_pProcess = nullptr;
};

// The periodic check that every bound CAN device still answers.
class CCheckRegCanDeviceExist {
public:
    virtual ~CCheckRegCanDeviceExist() = default;
    void SetMotionCodeProcess(ICMotionCodeProcess* pProcess) { m_pProcess = pProcess; }
    // Adds a CAN id to the check (the set only grows).
    void SetCheckDisconnectCanID(int nCanID);
    // 1 when the id is checked.
    int BeCheckDisconnectCanID(int nCanID);

protected:
    ICMotionCodeProcess* m_pProcess = nullptr;
    CMyCriticalSection m_hLock;
    std::set<int> m_cCanIDs;
};

// Device-register reads of a controller thread (TILL_READ_DEVICE_REG): the
// thread implements the read by forwarding it to its process.
class CInsProcReadRegWriteProc {
public:
    virtual ~CInsProcReadRegWriteProc() = default;
    // Reads nLen (1..4) bytes of register nAddr of CAN device nCanID; non-zero on success.
    virtual int ReadTargetDeviceReg(int nCanID, int nAddr, int& nValue, int nLen) = 0;
};
