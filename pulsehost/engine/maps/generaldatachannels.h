// The general data channels of a controller: typed values of 1 to 6 bytes
// exchanged with devices on (CAN id, channel).
//
// CGeneralDataReciever binds logical input channel ids to (source CAN id,
// target CAN id, channel) with a data type, decodes every received packet of
// a bound channel and appends it with two receive-order counters to the
// channel's FIFO (created by RESET_INPUT_DATA_FIFO). CGeneralDataSender binds
// logical output channel ids to (CAN id, channel) with a data type and turns
// a double into the channel's wire bytes, saturating at the type's range.
// Each class guards its state with its own lock. The data types and the
// record layout are in docs/arch/pulsehost-host.md.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <tuple>
#include <utility>

#include "basekit/containers/myarray.h"
#include "basekit/locks/mycriticalsection.h"
#include "platform/win/wintypes.h"
#include "pulsehost/engine/maps/mapinterfaces.h"

class ICMotionCodeProcess;
class CFifo;

// The element of a receive FIFO and of reply 48 (24 bytes, little-endian).
struct RecvChannelDataPackStruct {
    double fValue;                 // the decoded value
    unsigned long long nLocalOrder;   // records stored from the same source CAN id before this one
    unsigned long long nGlobalOrder;  // records stored from any channel before this one
};
static_assert(sizeof(RecvChannelDataPackStruct) == 24 && offsetof(RecvChannelDataPackStruct, nLocalOrder) == 8 &&
              offsetof(RecvChannelDataPackStruct, nGlobalOrder) == 16);

// The data types 0..8 of both directions.
enum { kDataTypeCount = 9 };
// The wire byte count of a data type (0..8; anything else is a broken precondition).
int GeneralDataTypeBytes(int nType);
// The name of a data type ("datatype_int8" ...).
const WCHAR* GeneralDataTypeName(int nType);
// Decodes the first bytes of pData (at least 8 bytes) as the type says.
double DecodeGeneralData(int nType, const unsigned char* pData);
// Encodes fVal into pOut (6 bytes of room) with saturation; returns the byte count.
int EncodeGeneralData(int nType, double fVal, unsigned char* pOut);

class CGeneralDataReciever : public ICGeneralDataReciever {
public:
    CGeneralDataReciever();
    virtual ~CGeneralDataReciever();
    CGeneralDataReciever(const CGeneralDataReciever&) = delete;  // owns the FIFOs
    CGeneralDataReciever& operator=(const CGeneralDataReciever&) = delete;
    void SetMotionCodeProcess(ICMotionCodeProcess* pProcess) { m_pProcess = pProcess; }

    // 1 bound; 0 refused with a controller error (id already bound, or the
    // channel already bound: then the id stays taken). pName is
    // "SET_INPUT_DATA_MAP" or "SET_INPUT_DATA_MAP_EX".
    int SetInputDataMap(int nSourceCanID, int nTargetCanID, int nChannel, int ndatatype, int nInputDataID,
                        const WCHAR* pName) override;
    // 0 the channel's FIFO made anew (empty, room for nFifoSize > 0 records); 1 not bound.
    int BeginReciveData(int nInputDataID, int nFifoSize) override;
    // 1 one record taken; 0 FIFO empty; -1 not bound; -2 FIFO not created.
    int GetChannelData(int nInputDataID, RecvChannelDataPackStruct& record) override;
    // A received packet: pData holds at least 8 bytes (the packet zero-filled),
    // nLen the packet's length. Returns 1 when the channel is bound, else 0.
    int SaveDataToFifo(int nSourceCanID, int nTargetCanID, int nChannel, const void* pData, int nLen);
    // The bound input ids in binding order.
    void GetInputDataIDs(CMyArray<int>& ids);

protected:
    ICMotionCodeProcess* m_pProcess = nullptr;

private:
    struct Binding {
        int nSource, nTarget, nChannel, nType;
    };
    CMyCriticalSection m_hLock;
    std::map<int, Binding> m_cByID;
    std::map<std::tuple<int, int, int>, std::pair<int, int>> m_cByChannel;  // -> (id, type)
    std::map<int, std::unique_ptr<CFifo>> m_cFifos;
    std::map<int, unsigned long long> m_cLocalCounts;  // per source CAN id
    unsigned long long m_nGlobalCount = 0;
    CMyArray<int> m_cIDs;
};

class CGeneralDataSender : public ICGeneralDataSender {
public:
    CGeneralDataSender() = default;
    virtual ~CGeneralDataSender() = default;
    void SetMotionCodeProcess(ICMotionCodeProcess* pProcess) { m_pProcess = pProcess; }

    // 1 bound (the channel claimed for this controller); 0 refused with a
    // controller error (id already used, or the channel already bound: then
    // the id stays taken).
    int SetOutputDataMap(int nCanID, int nChannel, int datatype, int nOutputDataID) override;
    // 1 the value converted and handed to the server; 0 not bound (controller error).
    int SendOutputData(int nOutputDataID, double fVal, const WCHAR* pName) override;
    // Server: queues the bytes (1..6) for the cycle's CAN traffic; nonzero when queued.
    virtual int OnSendGeneralData(int nCanID, int nChannel, const void* pBytes, int n) = 0;
    // The bound output ids in binding order.
    void GetOutputDataIDs(CMyArray<int>& ids);

protected:
    ICMotionCodeProcess* m_pProcess = nullptr;

private:
    struct Binding {
        int nCanID, nChannel, nType;
    };
    CMyCriticalSection m_hLock;
    std::map<int, Binding> m_cByID;
    std::map<std::pair<int, int>, std::pair<int, int>> m_cByChannel;
    CMyArray<int> m_cIDs;
};
