// The payloads of the PulseHost client/server protocol that both sides build
// and read: the register message structures (flat packs), the fixed replies 1
// and 30, and the error record of message 67. The messages themselves and the
// rules their payloads pass are in protocol/messages.h. Layouts:
// docs/arch/protocol.md.
#pragma once

#include <string>

#include "basekit/containers/myarray.h"
#include "basekit/serialize/flatpack.h"
#include "platform/win/wintypes.h"

// Protocol version and server kind of reply 1.
constexpr __int64 kPulseHostProtocolVersion = 2022010501;
constexpr int kPulseHostServerKind = 2;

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
// The record is at most kMaxServerMessageBytes: a longer text keeps its start
// and ends with a note that it was cut (and its length). Returns 1; 0 with
// out empty when nFlatLen is negative or longer than a record can carry
// (kMaxServerMessageBytes - 34).
int BuildErrorRecord(int iThreadID, __int64 nInsPointer, const void* pFlatIns, int nFlatLen, const WCHAR* pText,
                     int nErrorCode, int bPushOnConnect, CMyArray<unsigned char>& out);
// Reads a record built by BuildErrorRecord (or received); 0 when malformed.
int ParseErrorRecord(const void* pData, int nLen, CErrorRecordView& view);
