// libFuzzer target: the server's check of client messages. Every message a
// client can send, with any payload and any thread and axis limits, must be
// refused with a reason or accepted without a crash, an out-of-range read or
// an overflow; an accepted message must hold the fields its rule promises
// the handler. Build and run with FUZZ_TARGET=request_check fuzz/run.sh.
//
// Input: byte 0 picks the kind (even: request, odd: client pack), byte 1 the
// message id, bytes 2 and 3 the thread and axis limits (1..64); the rest is
// the payload.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "protocol/messages.h"

namespace {
int I32(const std::vector<unsigned char>& p, int offset) {
    int v;
    std::memcpy(&v, p.data() + offset, 4);
    return v;
}
void Require(bool condition) {
    if (!condition) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4 || size > (1u << 20)) return 0;
    const bool request = (data[0] & 1) == 0;
    const int id = data[1];
    CProtocolLimits limits;
    limits.nThreadCount = 1 + data[2] % 64;
    limits.nLogicalAxisCount = 1 + data[3] % 64;
    // A copy of its own size, so a read past the payload is seen.
    const std::vector<unsigned char> payload(data + 4, data + size);
    const int n = static_cast<int>(payload.size());
    const void* p = n ? payload.data() : nullptr;
    std::string reason;
    const int ok = request ? CheckClientRequest(id, p, n, limits, reason) : CheckClientStandardPack(id, p, n, limits, reason);
    Require(ok == 1 || !reason.empty());
    if (!ok) return 0;
    const CMessageRow* row = FindMessage(id);
    Require(row && row->eKind == (request ? EMsgKind::Request : EMsgKind::ClientPack));
    // What the handlers read without checking again.
    switch (static_cast<EPulseMsg>(id)) {
        case EPulseMsg::WriteDeviceReg:
            Require(n >= 12 && I32(payload, 8) >= 0 && static_cast<long long>(n) == 12LL + I32(payload, 8));
            break;
        case EPulseMsg::ReadDeviceReg:
            Require(n == 12 && I32(payload, 8) >= 1 && I32(payload, 8) <= 4);
            break;
        case EPulseMsg::GetCurOutputPos:
        case EPulseMsg::GetCurLogicalPos:
            Require(n == 4 && I32(payload, 0) >= 1 && I32(payload, 0) <= limits.nLogicalAxisCount);
            break;
        case EPulseMsg::GetCurIoStatusRange:
            Require(n >= 32);
            for (int side = 0; side < 2; ++side)
                Require(I32(payload, 8 + 8 * side) >= 0 && I32(payload, 8 + 8 * side) <= I32(payload, 12 + 8 * side));
            break;
        case EPulseMsg::GetThreadInsBufferRemainCount:
        case EPulseMsg::ClearInsBuffer:
        case EPulseMsg::UpdateInsFromShadowFifo:
            Require(n >= 4 && I32(payload, 0) >= 0 && I32(payload, 0) < limits.nThreadCount);
            break;
        default:
            break;
    }
    return 0;
}
