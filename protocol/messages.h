// The messages of the PulseHost client/server protocol: one named id per
// message and one table row per message with its direction, the rule its
// payload must pass, and the reply that answers it.
//
// The server's dispatch, its request checker, the AxisLink client and the
// client's fake test server all read this table; nothing else writes a
// message id as a number. Each message's layout, reply and refusals are
// documented in docs/arch/protocol.md, one section per message.
//
// Three message kinds ride on the framed connection:
//   - a client pack: a one-way standard pack from the client (no reply);
//   - a request: a pair request from the client, answered on its queue id by
//     the reply the row names (request 64 alone may also be answered by 67);
//   - a push: a one-way standard pack from the server.
//
// Payload rules run before a handler: a message that fails its rule is a
// protocol violation (traced, not acted on, not answered; the server closes
// the connection). Values that have a failure answer of their own (the CAN ids
// of requests 37, 39 and 41, the axis of 35, ...) pass the rule and are
// answered by the handler.
#pragma once

#include <string>

// Message ids on the wire. Replies carry the request id + 1.
enum class EPulseMsg : int {
    Handshake = 0,
    HandshakeReply = 1,
    SetControlerPriority = 2,
    CloseRemoteComputer = 3,
    CloseRemoteComputerReply = 4,
    GetThreadInsBufferRemainCount = 5,
    GetThreadInsBufferRemainCountReply = 6,
    PauseResumeControlerThread = 7,
    PauseResumeControlerThreadReply = 8,
    GetSingleAxisMaxVel = 11,
    GetSingleAxisMaxVelReply = 12,
    GetSingleAxisMaxAcc = 13,
    GetSingleAxisMaxAccReply = 14,
    GetSingleAxisMaxJerk = 15,
    GetSingleAxisMaxJerkReply = 16,
    GetCurIoInput = 19,
    GetCurIoInputReply = 20,
    GetCurIoOutput = 21,
    GetCurIoOutputReply = 22,
    SetDeviceFeedBackOverTimeOnece = 23,
    SynTargetDevice = 24,
    GetCurOutputPos = 25,
    GetCurOutputPosReply = 26,
    GetCurLogicalPos = 27,
    GetCurLogicalPosReply = 28,
    GetControlServerSupportProperty = 29,
    GetControlServerSupportPropertyReply = 30,
    GetCurInterpolationPosAndTime = 31,
    GetCurInterpolationPosAndTimeReply = 32,
    GetControlerTimeTick = 33,
    GetControlerTimeTickReply = 34,
    BeAxisRun = 35,
    BeAxisRunReply = 36,
    ReadDeviceReg = 37,
    ReadDeviceRegReply = 38,
    WriteDeviceReg = 39,
    WriteDeviceRegReply = 40,
    ExecuteDeviceIns = 41,
    ExecuteDeviceInsReply = 42,
    CheckDeviceExist = 43,
    CheckDeviceExistReply = 44,
    CheckDeviceNetIdelSendCount = 45,
    CheckDeviceNetIdelSendCountReply = 46,
    GetInputChannelData = 47,
    GetInputChannelDataReply = 48,
    GetAllControlerMapResource = 49,
    GetAllControlerMapResourceReply = 50,
    OutputChannelData = 51,
    AppendDataToFifoObject = 52,
    GetDataFromFifoObjectBatch = 53,
    GetDataFromFifoObjectBatchReply = 54,
    AppendMotionCode = 55,
    SetCurIoOutput = 56,
    WriteControlerRegVal = 57,
    WriteControlerRegValWithRegIDList = 59,
    ReadControlerRegValWithRegIDList = 60,
    ReadControlerRegValWithRegIDListReply = 61,
    ReadControlerRegVal = 62,
    ReadControlerRegValReply = 63,
    GetError = 64,
    NoErrorReply = 65,
    ErrorDumpFiles = 66,
    ControlerError = 67,
    ReBuildSystem = 68,
    ReBuildSystemReply = 69,
    CloseVovoziVuzodoverServer = 70,
    ClearInsBuffer = 71,
    SetThreadInsAppendToShadowFifoMode = 72,
    UpdateInsFromShadowFifo = 73,
    SetBackJmpInsSize = 74,
    PreAllocateInsBuffer = 75,
    StatusTrace = 76,
    GetCurIoStatusRange = 81,
    GetCurIoStatusRangeReply = 82,
};

// The largest payload a client message may carry: far above the largest
// that a client call produces (a register list over the whole global bank is
// under 1 MiB), so a longer one is refused before its rule runs.
constexpr int kMaxClientMessageBytes = 16 * 1024 * 1024;
// The client flushes a group of messages once it holds this many bytes.
constexpr int kMaxClientGroupBytes = 1024 * 1024;
// The largest frame the server takes from a client: a full group and one
// more message of the largest size, with their record, group and frame
// headers. A longer frame closes the link with its reason.
constexpr int kMaxClientFrameBytes = kMaxClientGroupBytes + kMaxClientMessageBytes + 256;
// The longest frame a client's link takes (its link's default receive
// bound, kTcpDefaultMaxRecvFrame: messages.cpp checks that the two agree); a
// longer one closes the link.
constexpr int kClientMaxRecvFrameBytes = 64 * 1024 * 1024;
// The largest payload the server sends in one reply or push (the error
// record 67, the dump file list 66), so that its frame stays within
// kClientMaxRecvFrameBytes. The server's
// link sends a group once it passes its own receive bound
// (kMaxClientFrameBytes, less the 16-byte frame head), so a record may join a
// group that already holds up to that much (group head included); it adds its
// record head (8) and its message head (message id and queue id: 8), and the
// frame adds its head (16).
constexpr int kMaxServerMessageBytes = kClientMaxRecvFrameBytes - 16 - (kMaxClientFrameBytes - 16) - 8 - 8;
// The most values one FIFO batch reply (54) carries: its count and the two
// array heads beside them stay within kMaxServerMessageBytes. The server
// takes no more out of the FIFO for one request, and the client asks in
// parts of at most this many, so a part that comes back short means the FIFO
// ran dry.
constexpr int kMostFifoBatchValues = (kMaxServerMessageBytes - 64) / 8;

// The wire id of a message.
constexpr int MsgId(EPulseMsg eMsg) { return static_cast<int>(eMsg); }

// How a message travels.
enum class EMsgKind : int {
    ClientPack,  // one-way, client to server
    Request,     // pair request, client to server, answered by its reply
    Reply,       // pair reply, server to client (named in its request's row)
    Push,        // one-way, server to client
};

// The limits a client message is checked against (the server's settings).
struct CProtocolLimits {
    int nThreadCount = 32;
    int nLogicalAxisCount = 32;
};

// A payload rule: true when nLen bytes at p may be handled, else false with
// the reason. p is null only when nLen is 0.
using PayloadRule = bool (*)(const unsigned char* p, int nLen, const CProtocolLimits& limits, std::string& reason);

// A reply size that depends on the request or on the server's state.
constexpr int kVariableReplySize = -1;

// One message of the protocol.
struct CMessageRow {
    EPulseMsg eMsg;
    const char* pName;       // the client operation it serves
    EMsgKind eKind;
    PayloadRule pRule;       // client packs and requests; null for replies and pushes
    EPulseMsg eReply;        // requests: the reply id; other rows: the message itself
    int nReplySize;          // requests: bytes of the reply, or kVariableReplySize
};

// The row of wire id nId; null when no message has that id.
const CMessageRow* FindMessage(int nId);
// The row of a named message (every EPulseMsg has one).
const CMessageRow& MessageRow(EPulseMsg eMsg);
// Every row, in id order; nCount receives their number.
const CMessageRow* MessageTable(int& nCount);

// Returns 1 when client pack nSelfMsg with nLen payload bytes may be handled;
// 0 with the reason otherwise (an undefined id included).
int CheckClientStandardPack(int nSelfMsg, const void* pData, int nLen, const CProtocolLimits& limits,
                            std::string& reason);
// The same for request nSelfMsg.
int CheckClientRequest(int nSelfMsg, const void* pData, int nLen, const CProtocolLimits& limits, std::string& reason);
