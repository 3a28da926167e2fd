/*
 * Routes outgoing CAN frames to physical channels by a table learned from the frames that come in.
 * Each accepted frame records its device's channel and refreshes a countdown; the timer tick drops
 * the channel of a device that falls silent, and transmission then refuses that device's frames.
 * Status frames also feed the conflict, hold-off and error counters from which the error lists and
 * the operator text are built. The hardware base at the end ties this to the card set and the
 * reply event, and sends nothing until it has been given a card set.
 */
#include "pulsehost/host/can/canprotomultichannel.h"

#include <algorithm>
#include <cstring>

#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/threads/autolock.h"
#include "standins/card/cardclock.h"
#include "pulsehost/host/card/cardlatch.h"
#include "pulsehost/host/card/pci_e_v1.h"
#include "platform/win/wprintf.h"

namespace {
constexpr int kSyncIdsPerFrame = 8;
// Retries are 1 ms apart, so a channel that keeps refusing can hold one synchronisation frame, and
// the transmit lock, for about 2 seconds of card time.
constexpr int kSyncRetries = 2000;
}  // namespace

CCanProtoMutiChannel::CCanProtoMutiChannel() {
    for (int d = 0; d < 256; ++d) SetChannelOf(d, -1);
}

// Forgets every learned channel, so no device can be addressed again until a frame from it has
// arrived.
void CCanProtoMutiChannel::ResetProto(int channel, int firstSequence) {
    m_nLastTickMs = 0;
    for (int d = 0; d < 256; ++d) SetChannelOf(d, -1);
    std::fill(std::begin(m_bActive), std::end(m_bActive), 0);
    std::fill(std::begin(m_nAlive), std::end(m_nAlive), 0);
    std::fill(std::begin(m_nHoldOff), std::end(m_nHoldOff), 0);
    std::fill(std::begin(m_nUnique), std::end(m_nUnique), 0);
    std::fill(std::begin(m_nConflict), std::end(m_nConflict), 0);
    std::fill(std::begin(m_nStatus), std::end(m_nStatus), 0);
    std::fill(std::begin(m_nUnreachable), std::end(m_nUnreachable), 0);
    std::fill(std::begin(m_nDevTxError), std::end(m_nDevTxError), 0);
    std::fill(std::begin(m_nDevRxError), std::end(m_nDevRxError), 0);
    OnResetHardware(channel, firstSequence);
}

void CCanProtoMutiChannel::LockTxFifo(int lock) { lock ? m_hTxFifoLock.Lock() : m_hTxFifoLock.Unlock(); }
void CCanProtoMutiChannel::LockRequest(int lock) { lock ? m_hRequestLock.Lock() : m_hRequestLock.Unlock(); }

// Learns from the frame first and then hands it to C_OnRecvCanData, whose result it returns. The
// channel and countdown updates therefore stand even when the base class refuses the frame.
uint8_t CCanProtoMutiChannel::C_OnRecvCanData_MutiChannel(uint8_t channel, uint32_t identifier, const uint8_t* dataIn,
                                                         uint8_t length) {
    if (channel >= 32) {
        CardCountDrop(kCanDropChannel, "frame from a channel of 32 or more");
        return 0;
    }
    ++m_nRxCount[channel];
    // Frames from the card always carry 8 bytes; a shorter buffer is padded.
    uint8_t data[8] = {};
    // Only the copy is capped at 8 bytes. The length is passed on as received, so the base class
    // can still refuse a frame that is too long.
    std::memcpy(data, dataIn, std::min<size_t>(length, 8));
    // Received identifiers carry the device from bit 16, outgoing ones from bit 3: (7 << 16) | (12
    // << 3) | 4 is function 4 from device 7. The field reaches 8191, hence the checks against 256
    // before the tables are indexed.
    const uint32_t device = (identifier >> 16) & 0x1FFF;
    const int function = identifier & 7;
    if (function == 4 && length >= 1 && data[0] == 254) {
        uint64_t unique = 0;
        // Five bytes, lowest first: 01 02 00 00 00 gives 0x0201. Zero is kept to mean that no
        // number has been recorded yet.
        for (int i = 0; i < 5; ++i) unique |= static_cast<uint64_t>(data[2 + i]) << (8 * i);
        // Leaving here skips the channel and countdown updates below, so a malformed status frame
        // does not keep a device alive.
        if (device >= 256 || length != 8 || unique == 0) return 0;
        // Two devices sharing an ID alternate their numbers, and each change adds 5: the score
        // runs 5, 10, 15, 20, and at 20 sending to the ID stops. A single change, such as a
        // replaced device, fades after five matching frames.
        if (unique != m_nUnique[device] && m_nUnique[device] != 0) {
            m_nConflict[device] = static_cast<uint8_t>(std::min(20, m_nConflict[device] + 5));
        } else if (m_nConflict[device] > 0) {
            --m_nConflict[device];
        }
        m_nUnique[device] = unique;
        // Only raised, never lowered, so a longer grace from SetDeveiceOverTimeTickCount survives;
        // the countdown below follows the same rule.
        if (m_nHoldOff[device] < 7) m_nHoldOff[device] = 7;
        m_nStatus[device] = data[7];
        length = 8;
    } else if (function == 4 && length >= 1 && data[0] == 253) {
        if (device >= 256) return 0;
        m_nDevTxError[device] = data[2];
        m_nDevRxError[device] = data[3];
        m_nCutOff[device] = data[5];
        m_nErrorCode[device] = data[6];
        m_nLongestCutOff[device] = data[7];
    }
    if (device < 256) {
        SetChannelOf(static_cast<int>(device), channel);
        if (m_nAlive[device] < 5) m_nAlive[device] = 5;
    }
    m_bActive[channel] = 1;
    return C_OnRecvCanData(identifier, data, length, nullptr);
}

uint8_t CCanProtoMutiChannel::BeTargetDeviceExist(int device) {
    MY_ASSERT(device >= 0 && device <= 255);
    return ChannelOf(device) >= 0 ? 1 : 0;
}

// Returns 1 for a shortage: the device still has a channel because some frames arrive, but its
// hold-off has run out because no valid 254 status frame renewed it.
uint8_t CCanProtoMutiChannel::BeDeviceSendBackExistBandWide(int device) {
    MY_ASSERT(device >= 0 && device <= 255);
    return ChannelOf(device) >= 0 && m_nHoldOff[device] <= 0 ? 1 : 0;
}

int CCanProtoMutiChannel::GetPhyisicChannelFromCanID(int device) {
    MY_ASSERT(device >= 0 && device <= 255);
    return ChannelOf(device);
}

// Ticks are passes of TickDeviceTimers, more than 100 ms apart, so 10 ticks last a little over a
// second.
int CCanProtoMutiChannel::SetDeveiceOverTimeTickCount(int device, int ticks) {
    MY_ASSERT(device >= 0 && device <= 255);
    MY_ASSERT(ticks >= 10 && ticks <= 100);
    // The send-back hold-off outlasts the countdown by two ticks, as a status
    // frame's 7 outlasts a frame's 5: a device that stays silent through its
    // grace is forgotten (a lost device) before its hold-off runs down, never
    // taken for a device-to-host bandwidth shortage.
    m_nAlive[device] = static_cast<int16_t>(ticks);
    m_nHoldOff[device] = static_cast<int16_t>(ticks + 2);
    return 1;
}

void CCanProtoMutiChannel::TickDeviceTimers() {
    const int64_t now = CardClock().NowMs();
    if (now - m_nLastTickMs <= 100) return;
    m_nLastTickMs = now;
    for (int d = 0; d < 256; ++d) {
        // A countdown of 5 reaches 0 on the fifth silent pass, and the sixth pass forgets the
        // device.
        if (m_nAlive[d] > 0) {
            --m_nAlive[d];
            if (m_nHoldOff[d] > 0) --m_nHoldOff[d];
        } else {
            SetChannelOf(d, -1);
            // A device that returns gets a full hold-off in which to send its first status frame.
            m_nHoldOff[d] = 7;
        }
    }
}

// A result of 1 takes the frame out of the transmit FIFO; 0 leaves it at the head for the next
// poll, with all later frames waiting behind it.
uint8_t CCanProtoMutiChannel::OnTxFifoOut(uint32_t identifier, const uint8_t* data, int length) {
    CAutoLock<CMyCriticalSection> hold(&m_hTransmitLock);
    // Must be tested before the device field is decoded, which for this identifier would give
    // 8191. The frame goes to every channel that has received something since the reset.
    if (identifier == 0xFFFFFFFF) {
        for (int ch = 0; ch < 32; ++ch) {
            if (!m_bActive[ch]) continue;
            if (!OnTxFifoOut_MutiChannel(static_cast<int16_t>(ch), identifier, nullptr, 0)) return 0;
            ++m_nTxCount[ch];
        }
        return 1;
    }
    const uint32_t device = (identifier >> 3) & 0x1FFF;
    MY_ASSERT(device <= 255);
    if ((identifier & 7) == 6) {
        MY_ASSERT(device == 0);
        // The payload is a list of device IDs, regrouped here by channel; IDs without a channel
        // are left out. Twenty devices on one channel go out as frames of 8, 8 and 4.
        for (CMyArray<uint8_t>& list : m_cSyncList) list.SetArraySize(0);
        for (int i = 0; i < length; ++i) {
            const int ch = ChannelOf(data[i]);
            if (ch >= 0 && ch < 32) m_cSyncList[ch].Add(data[i]);
        }
        for (int ch = 0; ch < 32; ++ch) {
            CMyArray<uint8_t>& list = m_cSyncList[ch];
            // A long list goes as consecutive frames of at most 8 devices, so
            // that no device behind the eighth misses its synchronisation.
            for (int first = 0; first < list.GetSize(); first += kSyncIdsPerFrame) {
                const int n = std::min(kSyncIdsPerFrame, list.GetSize() - first);
                for (int attempt = 0; attempt <= kSyncRetries; ++attempt) {
                    ++m_nTxCount[ch];
                    if (OnTxFifoOut_MutiChannel(static_cast<int16_t>(ch), identifier, list.GetData() + first,
                                                static_cast<uint8_t>(n)))
                        break;
                    // Gives up this group and goes on with the next, since the synchronisation
                    // frame is never handed back to the FIFO.
                    if (attempt == kSyncRetries) break;
                    CardClock().SleepMs(1);
                }
            }
        }
        m_cSyncShake.C_OnCallAt(static_cast<double>(CardClock().NowUs()) / 1000.0, m_fControlPeriod * 1000.0);
        return 1;
    }
    const int ch = ChannelOf(static_cast<int>(device));
    if (ch < 0 || m_nConflict[device] >= 20) {
        // The first 51 polls refuse the frame, giving the device time to appear; after that,
        // frames for it are discarded as if sent, so that they no longer block the FIFO. The count
        // restarts once the device can be reached.
        if (m_nUnreachable[device] > 50) return 1;
        ++m_nUnreachable[device];
        return 0;
    }
    m_nUnreachable[device] = 0;
    MY_ASSERT(ch < 32);
    const uint8_t sent = OnTxFifoOut_MutiChannel(static_cast<int16_t>(ch), identifier, data, static_cast<uint8_t>(length));
    if (sent) ++m_nTxCount[ch];
    return sent;
}

void CCanProtoMutiChannel::GetDeviceErrorLists(CMyArray<int>& duplicates, CMyArray<int>& unreachable, CMyArray<int>& txErrors,
                                               CMyArray<int>& rxErrors, CMyArray<int>& errorDevices,
                                               CMyArray<CanStreamCutOffCounterDataStruct>& cutOffs,
                                               CMyArray<CanDeviceErrorStruct>& deviceErrors) {
    duplicates.SetArraySize(0);
    unreachable.SetArraySize(0);
    txErrors.SetArraySize(0);
    rxErrors.SetArraySize(0);
    errorDevices.SetArraySize(0);
    cutOffs.SetArraySize(0);
    deviceErrors.SetArraySize(0);
    for (int d = 0; d < 256; ++d) {
        if (m_nConflict[d] > 19) duplicates.Add(d);
        if (m_nUnreachable[d] > 49) unreachable.Add(d);
        // These three lists run in parallel: the same index in each refers to the same device.
        if (m_nDevTxError[d] != 0 || m_nDevRxError[d] != 0) {
            txErrors.Add(m_nDevTxError[d]);
            rxErrors.Add(m_nDevRxError[d]);
            errorDevices.Add(d);
        }
        if (m_nCutOff[d] != 0) cutOffs.Add(CanStreamCutOffCounterDataStruct{d, m_nCutOff[d], static_cast<double>(m_nLongestCutOff[d])});
        if (m_nErrorCode[d] != 0) deviceErrors.Add(CanDeviceErrorStruct{d, m_nErrorCode[d]});
    }
}

// ---- hardware base ----

CCanProtoMutiChannel_HardWareBase::CCanProtoMutiChannel_HardWareBase() { InitCanProto(); }

// The card count is read only here, so call this again if it changes. Null leaves the count at 0
// and every send refused.
void CCanProtoMutiChannel_HardWareBase::SetCardSet(IC_PCI_E_v1* cards) {
    m_pCards = cards;
    m_nCardCount = cards != nullptr ? cards->GetCardCount() : 0;
}

uint8_t CCanProtoMutiChannel_HardWareBase::WaitForReply(int timeoutMs) {
    bool signalled = false;
    return static_cast<uint8_t>(CardClockWait(
        timeoutMs, [&] { return signalled; },
        [&](int64_t us) {
            // Remaining times below 1 ms are rounded up, as 500 us would otherwise become a wait
            // of 0.
            const int ms = static_cast<int>(std::max<int64_t>(1, us / 1000));
            if (m_cReplyEvent.WaitForEvent(ms) == 0) signalled = true;
            return signalled ? 1 : 0;
        }));
}

void CCanProtoMutiChannel_HardWareBase::SignalReply() { m_cReplyEvent.SetEvent(); }
void CCanProtoMutiChannel_HardWareBase::ResetReply() { m_cReplyEvent.ResetEvent(); }
uint8_t CCanProtoMutiChannel_HardWareBase::OnResetHardware(int, int) { return 1; }

uint8_t CCanProtoMutiChannel_HardWareBase::OnTxFifoOut_MutiChannel(int16_t channel, uint32_t identifier, const uint8_t* data,
                                                                  uint8_t length) {
    MY_ASSERT(channel >= 0 && channel < 256);
    // Each card has four channels: channel 9 belongs to card 2 and needs a count of at least 3.
    if (m_pCards == nullptr || channel / 4 >= m_nCardCount) return 0;
    return static_cast<uint8_t>(m_pCards->Send_CAN(static_cast<uint8_t>(channel), identifier, data, length));
}

// Leaky counter per channel: a call that finds room for 7 frames or fewer adds 10, any other takes
// 1 away. With a control period of 0.001 the cap is 10000, reached after 1000 short calls in a
// row, so brief bursts drain away unreported.
void CCanProtoMutiChannel_HardWareBase::C_ExceedBandWidStatic() {
    if (m_pCards == nullptr) return;
    const int cap = static_cast<int>(10.0 / m_fControlPeriod);
    for (int ch = 0; ch < 4 * m_nCardCount && ch < 32; ++ch) {
        const int room = m_pCards->GetRemainFifoLen(ch);
        if (room > 7) {
            if (m_nShortage[ch] > 0) --m_nShortage[ch];
        } else {
            m_nShortage[ch] = std::min(cap, m_nShortage[ch] + 10);
        }
    }
}

// With keepLists set, the lists of the previous call are judged again instead of being rebuilt.
// Returns 1 when text holds a message.
int CCanProtoMutiChannel_HardWareBase::CheckCanCommunicationError(int keepLists, CString& text) {
    text.Empty();
    if (!keepLists)
        GetDeviceErrorLists(m_cDuplicates, m_cUnreachable, m_cTxErrors, m_cRxErrors, m_cErrorDevices, m_cCutOffs, m_cDeviceErrors);
    if (m_cDuplicates.GetSize() > 0) {
        for (int i = 0; i < m_cDuplicates.GetSize(); ++i)
            text += CString(WFormat(u"Can通讯错误：存在多个设备使用了ID %d\n", m_cDuplicates.GetAt(i)));
        // Duplicate IDs are reported alone; the bandwidth checks are skipped.
        return 1;
    }
    int level = 0;
    const int cap = static_cast<int>(10.0 / m_fControlPeriod);
    for (int ch = 0; ch < 32; ++ch) {
        if (m_nShortage[ch] < cap) continue;
        text += CString(WFormat(u"Can 通道 %d 通讯错误，数据发送带宽不足, 来源于主机发送数据到设备\n", ch));
        // Starting again from 0 means the shortage must build up in full before it is reported
        // again.
        m_nShortage[ch] = 0;
        level = 1;
    }
    for (int d = 0; d < 256; ++d) {
        if (!BeDeviceSendBackExistBandWide(d)) continue;
        text += CString(WFormat(u"Can 通道 %d 通讯错误，数据发送带宽不足, 来源于设备发送数据到主机, CanID为 %d 的设备发送会主机的数据包的完整性无法保证\n",
                                static_cast<int>(ChannelOf(d)), d));
        level = 2;
    }
    m_nErrorLevel = level;
    return level != 0 ? 1 : 0;
}
