// The client/server protocol of PulseHost as the server sees it: message ids,
// the checks every client message passes before it is used, the register
// message structures and the fixed replies.
//
// Everything a client sends is outside input. CheckClientStandardPack and
// CheckClientRequest decide, before a handler runs, whether a message is a
// protocol violation (wrong length, counts that disagree, ids outside the
// ranges the engine accepts, an undefined id, a malformed flat pack or
// instruction record). A violation is traced, not acted on and not answered,
// and the connection that sent it is closed with the reason. Values that the
// client library lets through and that have a failure answer of their own (CAN
// ids of requests 37, 39 and 41, the axis of 35 ...) are not violations: the
// handlers answer them. Layouts: docs/arch/pulsehost-host.md.
#pragma once

#include <string>

#include "basekit/containers/myarray.h"
#include "basekit/serialize/flatpack.h"
#include "platform/win/wintypes.h"

// Protocol version and server kind of reply 1.
constexpr __int64 kPulseHostProtocolVersion = 2022010501;
constexpr int kPulseHostServerKind = 2;

// The limits a client message is checked against (the settings).
struct CProtocolLimits {
    int nThreadCount = 32;
    int nLogicalAxisCount = 32;
};

// Returns 1 when standard pack nSelfMsg with nLen payload bytes may be
// handled; 0 with the reason otherwise.
int CheckClientStandardPack(int nSelfMsg, const void* pData, int nLen, const CProtocolLimits& limits,
                            std::string& reason);
// The same for pair request nSelfMsg.
int CheckClientRequest(int nSelfMsg, const void* pData, int nLen, const CProtocolLimits& limits, std::string& reason);

// Register message structures (flat packs; members in this order).
struct WRITE_REG_STRUCT : CStructDataPackToFlatDataBase {
    int iThreadID = -1;
    int nStartRegID = 0;
    int nEndRegID = 0;
    CMyArray<double> values;
    void OptPackStructData(CPackArray2FlatBufferDatas& pack) override;
};
struct WRITE_REG_WITH_INDEX_STRUCT : CStructDataPackToFlatDataBase {
    int iThreadID = -1;
    int nCount = 0;
    CMyArray<int> ids;
    CMyArray<double> values;
    void OptPackStructData(CPackArray2FlatBufferDatas& pack) override;
};
struct READ_REG_WITH_INDEX_STRUCT : CStructDataPackToFlatDataBase {
    int iThreadID = -1;
    int nCount = 0;
    CMyArray<int> ids;
    void OptPackStructData(CPackArray2FlatBufferDatas& pack) override;
};
struct RET_READ_REG_STRUCT : CStructDataPackToFlatDataBase {
    CMyArray<double> values;
    void OptPackStructData(CPackArray2FlatBufferDatas& pack) override;
};
using RET_READ_REG_WITH_INDEX_STRUCT = RET_READ_REG_STRUCT;

// Reply 1 (24 bytes): accepted, version, server kind, thread count.
void BuildHandshakeReply(int nRequestValue, int nThreadCount, CMyArray<unsigned char>& out);
// Reply 30 (44 bytes) from the settings.
void BuildSupportPropertyReply(double fControlPeriod, int nPhysicalAxes, int nLogicalAxes, int nThreads,
                               CMyArray<unsigned char>& out);

// The error record of message 67 and reply 67.
struct CErrorRecordView {
    int iThreadID = 0;
    __int64 nInsPointer = -1;
    int nErrorCode = 0;
    int bPushOnConnect = 0;
    CMyArray<unsigned char> flatIns;
    std::u16string text;
};
void BuildErrorRecord(int iThreadID, __int64 nInsPointer, const void* pFlatIns, int nFlatLen, const WCHAR* pText,
                      int nErrorCode, int bPushOnConnect, CMyArray<unsigned char>& out);
// Reads a record built by BuildErrorRecord (or received); 0 when malformed.
int ParseErrorRecord(const void* pData, int nLen, CErrorRecordView& view);
