/*
 * Chooses the device transport for the process, works out report lengths from raw descriptor
 * bytes, and implements the bounded report queue. These three parts share no state. The transport
 * choice is a single atomic pointer, where null stands for the hidapi transport. The descriptor
 * walk works on local variables and writes its results at the very end. The queue is a circular
 * buffer under one mutex, and its condition variable wakes waiting readers whenever a report, an
 * error or a cancellation is recorded.
 */
#include "basekit/system/zr_hid_transport.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/system/zr_hid_ring.h"

// The hidapi transport, defined in zr_hid_hidapi.cpp.
CHidTransport& ZR_HidapiTransport();

namespace {
std::atomic<CHidTransport*> g_installedTransport{nullptr};
}

CHidTransport& ZR_GetHidTransport() {
    // Acquire pairs with the release half of the exchange below, so a thread that sees a newly
    // installed pointer also sees the object fully constructed.
    CHidTransport* t = g_installedTransport.load(std::memory_order_acquire);
    return t ? *t : ZR_HidapiTransport();
}

CHidTransport* ZR_SetHidTransport(CHidTransport* transport) {
    return g_installedTransport.exchange(transport, std::memory_order_acq_rel);
}

// Walks the short items of a report descriptor. Only what the report lengths
// and the top-level usage need is kept: the global usage page, report size,
// report count and report ID (with push/pop), the first local usage before a
// collection, and the Input (tag 8), Output (9) and Feature (11) main items,
// whose bits are summed per report ID. Long items are skipped.
int ZR_ParseHidReportDescriptor(const BYTE* descriptor, int bytes, HIDP_CAPS& caps, int& numbered) {
    if (descriptor == nullptr || bytes < 0) return 0;
    // Push and pop copy this as a whole, so a pop brings back the report ID along with size and
    // count. ID 0 collects the bits of unnumbered reports.
    struct Globals {
        uint32_t usagePage = 0;
        uint32_t reportSize = 0;
        uint32_t reportCount = 0;
        uint32_t reportId = 0;
    };
    constexpr int kStackDepth = 16;
    Globals g;
    Globals stack[kStackDepth];
    int sp = 0;
    // Bits per report kind (input, output, feature) and report ID.
    static constexpr int kKinds = 3;
    uint64_t bits[kKinds][256];
    std::memset(bits, 0, sizeof(bits));
    uint32_t usage = 0;
    int usageBytes = 0;
    bool haveUsage = false;
    bool haveTop = false;
    WORD topUsage = 0, topPage = 0;
    int ids = 0;

    int i = 0;
    while (i < bytes) {
        const BYTE prefix = descriptor[i];
        if (prefix == 0xFE) {  // long item: prefix, size, tag, data
            if (i + 2 >= bytes) return 0;
            i += 3 + descriptor[i + 1];
            if (i > bytes) return 0;
            continue;
        }
        // The two size bits stand for 0, 1, 2 or 4 data bytes.
        int size = prefix & 3;
        if (size == 3) size = 4;
        if (i + 1 + size > bytes) return 0;
        uint32_t value = 0;
        for (int k = 0; k < size; ++k) value |= static_cast<uint32_t>(descriptor[i + 1 + k]) << (8 * k);
        const int type = (prefix >> 2) & 3;
        const int tag = prefix >> 4;
        i += 1 + size;

        if (type == 0) {  // main
            int kind = -1;
            if (tag == 8) kind = 0;
            else if (tag == 9) kind = 1;
            else if (tag == 11) kind = 2;
            if (kind >= 0) {
                // The product of two 32-bit values plus a sum already within the limit fits in 64
                // bits, so an oversized item cannot wrap past the check. The limit of 65534 data
                // bytes leaves room for the report-id byte in a WORD.
                bits[kind][g.reportId] += static_cast<uint64_t>(g.reportSize) * g.reportCount;
                if (bits[kind][g.reportId] > 8ull * 65534) return 0;
            } else if (tag == 10 && !haveTop) {  // first collection: the top-level usage
                haveTop = true;
                topUsage = static_cast<WORD>(usage & 0xFFFF);
                // A 4-byte usage carries its own page in the upper half; a shorter one takes the
                // global page in force here.
                topPage = static_cast<WORD>(usageBytes == 4 ? usage >> 16 : g.usagePage);
            }
            haveUsage = false;  // local items end with every main item
            usage = 0;
            usageBytes = 0;
        } else if (type == 1) {  // global
            switch (tag) {
                case 0: g.usagePage = value; break;
                case 7: g.reportSize = value; break;
                case 8:
                    // The upper bound also keeps the ID a valid index into bits.
                    if (value == 0 || value > 255) return 0;
                    g.reportId = value;
                    ++ids;
                    break;
                case 9: g.reportCount = value; break;
                case 10:
                    if (sp == kStackDepth) return 0;
                    stack[sp++] = g;
                    break;
                case 11:
                    if (sp == 0) return 0;
                    g = stack[--sp];
                    break;
                default: break;
            }
        } else if (type == 2) {  // local
            if (tag == 0 && !haveUsage) {
                haveUsage = true;
                usage = value;
                usageBytes = size;
            }
        }
    }

    WORD lengths[kKinds];
    // Reports with different IDs travel separately, so the longest counts, not their sum. For
    // example, 3 + 240 bits under one ID give (243 + 7) / 8 = 31 bytes, stored as 32. A kind
    // without data bits stays 0.
    for (int kind = 0; kind < kKinds; ++kind) {
        uint64_t most = 0;
        for (int id = 0; id < 256; ++id)
            if (bits[kind][id] > most) most = bits[kind][id];
        const uint64_t dataBytes = (most + 7) / 8;
        lengths[kind] = static_cast<WORD>(dataBytes ? dataBytes + 1 : 0);
    }
    // Every failure has returned by now, so a refused descriptor leaves caps and numbered
    // untouched.
    std::memset(&caps, 0, sizeof(caps));
    caps.Usage = topUsage;
    caps.UsagePage = topPage;
    caps.InputReportByteLength = lengths[0];
    caps.OutputReportByteLength = lengths[1];
    caps.FeatureReportByteLength = lengths[2];
    numbered = ids > 0 ? 1 : 0;
    return 1;
}

// ---------------------------------------------------------------- CHidReportRing

CHidReportRing::CHidReportRing(int capacity, int reportLen)
    : m_nCapacity(capacity), m_nReportLen(reportLen) {
    MY_ASSERT(capacity > 0 && reportLen > 0);
    m_aData.assign(static_cast<size_t>(capacity) * static_cast<size_t>(reportLen), 0);
    m_aLen.assign(static_cast<size_t>(capacity), 0);
}

int CHidReportRing::Push(const BYTE* report, int bytes) {
    const int n = std::min(std::max(bytes, 0), m_nReportLen);
    std::lock_guard<std::mutex> lock(m_mx);
    int kept = 1;
    // Dropping the oldest frees the very slot the new report takes: with capacity 3, head 0 and
    // count 3, head becomes 1, count 2, and slot (1 + 2) % 3 = 0.
    if (m_nCount == m_nCapacity) {
        m_nHead = (m_nHead + 1) % m_nCapacity;
        --m_nCount;
        kept = 0;
    }
    const int slot = (m_nHead + m_nCount) % m_nCapacity;
    std::memcpy(&m_aData[static_cast<size_t>(slot) * static_cast<size_t>(m_nReportLen)], report, static_cast<size_t>(n));
    m_aLen[static_cast<size_t>(slot)] = n;
    ++m_nCount;
    m_cv.notify_all();
    return kept;
}

void CHidReportRing::SetError(DWORD error) {
    std::lock_guard<std::mutex> lock(m_mx);
    m_nError = error;
    m_cv.notify_all();
}

void CHidReportRing::Cancel(DWORD cancelError) {
    std::lock_guard<std::mutex> lock(m_mx);
    // Nothing resets this, so a cancelled ring stays cancelled; reports still queued are no longer
    // delivered.
    m_nCancel = cancelError;
    m_cv.notify_all();
}

int CHidReportRing::Pop(BYTE* report, int capacity, DWORD timeoutMs, DWORD& error) {
    std::unique_lock<std::mutex> lock(m_mx);
    // The condition is tested before waiting, so a timeout of 0 simply polls. The state is
    // examined afresh below, whatever ended the wait.
    m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                  [this] { return m_nCancel != 0 || m_nCount > 0 || m_nError != 0; });
    if (m_nCancel != 0) {
        error = m_nCancel;
        return -1;
    }
    // Testing the queue before m_nError is what delivers the remaining reports ahead of the
    // failure.
    if (m_nCount > 0) {
        // The slot is released even when capacity cuts the report, so the cut bytes are gone.
        const int n = std::min(m_aLen[static_cast<size_t>(m_nHead)], capacity);
        std::memcpy(report, &m_aData[static_cast<size_t>(m_nHead) * static_cast<size_t>(m_nReportLen)],
                    static_cast<size_t>(n));
        m_nHead = (m_nHead + 1) % m_nCapacity;
        --m_nCount;
        return n;
    }
    if (m_nError != 0) {
        error = m_nError;
        return -1;
    }
    return 0;
}

int CHidReportRing::GetCount() {
    std::lock_guard<std::mutex> lock(m_mx);
    return m_nCount;
}
