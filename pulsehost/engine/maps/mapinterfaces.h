// The interfaces of a controller's device maps. Each is a pure interface
// whose slot order is fixed: the controller process derives from the map
// classes that implement them, and the server and the engine call the maps
// only through these operations.
#pragma once

#include "basekit/containers/myarray.h"
#include "platform/win/wintypes.h"

struct RecvChannelDataPackStruct;

// Logical axes to drive channels (CAxisPositionSenderMap).
class ICAxisPositionSenderMap {
public:
    virtual int SetAxisLogID2AddressMap(int nAxisLogID, int nCanID, int nChannel, double fUnused, int nRequester,
                                        int& nResult) = 0;
    virtual void DisConnectAxisLogID2AddressMap(int nAxisLogID) = 0;
    virtual int SendPositionDataToAxis(int nAxisLogID, __int64 nDevicePos, double fLogicalPos) = 0;
    virtual int beAxisMapHardware(int nAxisLogID) = 0;
    virtual __int64 GetStartBasisOutputPos(int nAxisLogID) = 0;
    virtual void GetMapAxisList(CMyArray<int>& ids, CMyArray<int>& canIDs, CMyArray<int>& channels, int& n) = 0;

protected:
    ~ICAxisPositionSenderMap() = default;
};

// Input IO ids to device pins (CInIOReceiverMap).
class ICInIOReceiverMap {
public:
    virtual void C_OnRecvInIoData(int nCanID, int nChannel, ULONGLONG nWord, int nUnused) = 0;
    virtual int SetInIoID2Address(int nCanID, int nChannel, int nIOIndex, int bNegDir, int nIoID) = 0;
    virtual int GetCurInputIOData(int nIoID, BYTE& state, const WCHAR* pName, int bQuiet) = 0;
    virtual int SetInIoFilterPeriod(int nIoID, int nPeriod, const WCHAR* pName) = 0;
    virtual int CheckInputIOMap(int nIoID) = 0;

protected:
    ~ICInIOReceiverMap() = default;
};

// Output IO ids to device pins (COutIOSenderMap).
class ICOutIOSenderMap {
public:
    virtual int SetOutIoID2Address(int nCanID, int nChannel, int iOutIoIndex, int nOutIoID) = 0;
    virtual int OnOutIOStatus(ULONGLONG nOutIoID, int nValue) = 0;
    virtual int GetCurOutputIOData(int nOutIoID, BYTE& value) = 0;
    virtual int CheckOutputIOMap(int nOutIoID) = 0;

protected:
    ~ICOutIOSenderMap() = default;
};

// General data input channels (CGeneralDataReciever).
class ICGeneralDataReciever {
public:
    virtual int SetInputDataMap(int nSourceCanID, int nTargetCanID, int nChannel, int ndatatype, int nInputDataID,
                                const WCHAR* pName) = 0;
    virtual int BeginReciveData(int nInputDataID, int nFifoSize) = 0;
    virtual int GetChannelData(int nInputDataID, RecvChannelDataPackStruct& record) = 0;

protected:
    ~ICGeneralDataReciever() = default;
};

// General data output channels (CGeneralDataSender).
class ICGeneralDataSender {
public:
    virtual int SetOutputDataMap(int nCanID, int nChannel, int datatype, int nOutputDataID) = 0;
    virtual int SendOutputData(int nOutputDataID, double fVal, const WCHAR* pName) = 0;

protected:
    ~ICGeneralDataSender() = default;
};
