/*
 * Turns chip-select edges and bytes into flash operations. Select opens a frame, Exchange stores
 * each sent byte and answers reads at once, and the release hands the frame to EndFrame, which
 * carries out writes on m_flash. The write latch, busy count, status-enable flag and
 * auto-increment state carry over between frames, so the order of frames decides whether a command
 * acts. The two adapters feed the same Select and Exchange, so a transfer needs the pin low first.
 */
#include "testsupport/flashsim/simspinor.h"

#include <gtest/gtest.h>

#include <algorithm>

CSimSpiNorChip::CSimSpiNorChip(const CTestFlash::tGeometry& geometry, std::vector<uint8_t> jedec)
    : m_jedec(std::move(jedec)), m_flash(geometry) {
    // Mask keeps the address bits in size - 1, which gives the remainder by the size just for a
    // power of two: with 0x100000 bytes, 0x112345 becomes 0x12345.
    const int size = geometry.nSize;
    EXPECT_TRUE(size > 0 && (size & (size - 1)) == 0) << "a NOR part's size is a power of two: " << size;
}

std::vector<uint8_t> CSimSpiNorChip::SfdpSpace(const std::vector<uint8_t>& basicTable, int nMinor, int nMajor) {
    constexpr int kTable = 0x30;
    std::vector<uint8_t> s(kTable, 0xFF);
    const uint8_t header[8] = {'S', 'F', 'D', 'P', static_cast<uint8_t>(nMinor), static_cast<uint8_t>(nMajor), 0, 0xFF};
    // Rounds the length up to whole 4-byte words: a 34-byte table gives 9 words, and the two bytes
    // left over stay 0xFF from the resize below.
    const int words = static_cast<int>((basicTable.size() + 3) / 4);
    const uint8_t param[8] = {0x00, 0x06, 0x01, static_cast<uint8_t>(words), kTable, 0, 0, 0xFF};
    std::copy(header, header + 8, s.begin());
    std::copy(param, param + 8, s.begin() + 8);
    s.resize(kTable + words * 4, 0xFF);
    for (size_t i = 0; i < basicTable.size(); ++i) s[kTable + i] = basicTable[i];
    return s;
}

uint8_t CSimSpiNorChip::Status() const {
    const bool busy = m_bStuckBusy || m_nBusy > 0;
    return static_cast<uint8_t>((m_nProtect & 0xFC) | (m_bWel ? 0x02 : 0) | (busy ? 0x01 : 0));
}

uint64_t CSimSpiNorChip::BusBytes() const {
    uint64_t n = 0;
    for (const auto& f : m_frames) n += f.size();
    return n;
}

// Acts on edges alone, so repeating the present level neither clears an open frame nor ends one
// twice. m_bSelected drops before EndFrame runs, and EndFrame works on a copy, so an m_onFrame
// callback may select the chip again.
void CSimSpiNorChip::Select(bool bSelected) {
    if (bSelected && !m_bSelected) {
        m_frame.clear();
        m_bSelected = true;
    } else if (!bSelected && m_bSelected) {
        m_bSelected = false;
        EndFrame();
    }
}

uint32_t CSimSpiNorChip::FrameAddress() const {
    return (static_cast<uint32_t>(m_frame[1]) << 16) | (static_cast<uint32_t>(m_frame[2]) << 8) | m_frame[3];
}

uint8_t CSimSpiNorChip::Exchange(uint8_t mosi) {
    if (!m_bSelected) return 0xFF;
    const size_t pos = m_frame.size();
    m_frame.push_back(mosi);
    if (pos == 0) return 0xFF;
    const uint8_t op = m_frame[0];
    if (op == 0x05) {
        uint8_t v;
        if (!m_statusScript.empty()) {
            v = m_statusScript.front();
            m_statusScript.pop_front();
        } else {
            v = Status();
        }
        // Counted down after the answer is taken: with m_nBusyReads at 2, two status bytes show
        // busy and the third shows ready. Scripted bytes use up the count too.
        if (m_nBusy > 0) --m_nBusy;
        return v;
    }
    if (m_bStuckBusy || m_nBusy > 0 || m_ignored.count(op) != 0) return 0xFF;
    switch (op) {
        case 0x9F:
            return pos - 1 < m_jedec.size() ? m_jedec[pos - 1] : 0x00;
        case 0x03:
            if (pos < 4) return 0xFF;
            return Image()[Mask(FrameAddress() + static_cast<uint32_t>(pos - 4))];
        case 0x5A: {
            if (pos < 5) return 0xFF;
            const size_t a = (FrameAddress() & 0xFFFFFF) + (pos - 5);
            return a < m_sfdp.size() ? m_sfdp[a] : 0xFF;
        }
        default:
            return 0xFF;
    }
}

void CSimSpiNorChip::Busy() { m_nBusy = m_nBusyReads; }

// Splits the data at the page end, since WritePage_Data rejects a range that crosses it. With
// 256-byte pages, 32 bytes at offset 0xF0 become 16 there and 16 at offset 0, two programs to
// m_flash. The data must not exceed one page, or later bytes would be ANDed into earlier ones.
void CSimSpiNorChip::Program(int addr, const std::vector<uint8_t>& data) {
    const int page = m_flash.Geometry().nPage;
    const int base = addr - addr % page;
    int off = addr % page;
    size_t k = 0;
    while (k < data.size()) {
        const size_t run = std::min(data.size() - k, static_cast<size_t>(page - off));
        CMyArray<unsigned char> piece;
        piece.SetData(data.data() + k, static_cast<int>(run));
        m_flash.WritePage_Data(base + off, piece);
        k += run;
        off = 0;  // the page program wraps to the start of its page
    }
}

void CSimSpiNorChip::Erase(int addr, int len) { m_flash.Erase_Block(addr, len); }

void CSimSpiNorChip::EndFrame() {
    if (m_frame.empty()) return;
    m_frames.push_back(m_frame);
    const std::vector<uint8_t> f = m_frame;
    const uint8_t op = f[0];
    // Taken and cleared before the busy check, so 0x50 holds for just the next non-empty frame,
    // even if that one is a status read or is ignored.
    const bool ewsr = m_bEwsr;
    m_bEwsr = false;
    if (op == 0x05 || m_bStuckBusy || m_nBusy > 0 || m_ignored.count(op) != 0) {
        if (m_onFrame) m_onFrame(f);
        return;
    }
    switch (op) {
        case 0x06:
            if (f.size() == 1) m_bWel = true;
            break;
        case 0x04:
            if (f.size() == 1) m_bWel = m_bAai = false;
            break;
        case 0x50:
            m_bEwsr = f.size() == 1;
            break;
        case 0x01:
            if ((ewsr || m_bWel) && f.size() == 2) {
                m_nProtect = f[1] & 0xFC;
                m_bWel = false;
                Busy();
            }
            break;
        case 0x02:
            if (m_bWel && f.size() >= 4) {
                std::vector<uint8_t> data(f.begin() + 4, f.end());
                const int page = m_flash.Geometry().nPage;
                int addr = Mask(FrameAddress());
                if (static_cast<int>(data.size()) > page) {
                    // The page buffer wraps: byte i lands at the page offset
                    // (start + i) mod page, so the last page of bytes is kept
                    // and begins where the bytes before it carried the offset.
                    const int excess = static_cast<int>(data.size()) - page;
                    // With 256-byte pages, 300 bytes from offset 16 have an excess of 44: bytes 0
                    // to 43 are dropped and byte 44 goes to offset (16 + 44) % 256 = 60.
                    addr = addr - addr % page + (addr % page + excess) % page;
                    data.erase(data.begin(), data.begin() + excess);
                }
                if (!data.empty()) Program(addr, data);
                m_bWel = false;
                Busy();
            }
            break;
        case 0xD8:
            if (m_bWel && f.size() == 4) {
                const int block = std::min(65536, Size());
                // Rounds down to the block's start, so 0x12345 erases from 0x10000; a chip smaller
                // than 64 KiB is erased whole.
                Erase(Mask(FrameAddress()) / block * block, block);
                m_bWel = false;
                Busy();
            }
            break;
        case 0xC7:
        case 0x60:
            if (m_bWel && f.size() == 1) {
                Erase(0, Size());
                m_bWel = false;
                Busy();
            }
            break;
        case 0xAF:
            // The first frame is opcode, three address bytes and one data byte; later ones are
            // opcode and data. The latch is left set here, and 0x04 ends the mode.
            if (!m_bAai && m_bWel && f.size() == 5) {
                m_bAai = true;
                m_nAaiAddr = Mask(FrameAddress());
                Program(m_nAaiAddr, {f[4]});
                m_nAaiAddr = Mask(static_cast<uint32_t>(m_nAaiAddr + 1));
                Busy();
            } else if (m_bAai && f.size() == 2) {
                Program(m_nAaiAddr, {f[1]});
                m_nAaiAddr = Mask(static_cast<uint32_t>(m_nAaiAddr + 1));
                Busy();
            }
            break;
        default:
            break;
    }
    if (m_onFrame) m_onFrame(f);
}

// ---- Adapters ----

int CSimSpiNorChip::CPort::Init(int nCPOL, int nCPHA, int bMSBFirst) {
    ++m_nInitCalls;
    m_nMode[0] = nCPOL;
    m_nMode[1] = nCPHA;
    m_nMode[2] = bMSBFirst;
    return 1;
}

// Called once per byte. With m_nFailAt at 3, two bytes pass and the third fails; the -1 stored
// then makes later ones fail too until a test resets the field.
bool CSimSpiNorChip::CPort::Fails() {
    if (m_nFailAt < 0) return true;
    if (m_nFailAt > 0 && --m_nFailAt == 0) {
        m_nFailAt = -1;
        return true;
    }
    return false;
}

int CSimSpiNorChip::CPort::Transmit(unsigned char out, unsigned char& in) {
    if (Fails()) return 0;
    in = m_chip.Exchange(out);
    return 1;
}

int CSimSpiNorChip::CPort::Transmit_Block(int nCount, const unsigned char* out, unsigned char* in) {
    for (int i = 0; i < nCount; ++i) {
        if (Fails()) return 0;
        in[i] = m_chip.Exchange(out[i]);
    }
    return 1;
}

// Making the pin an output also drives it, so this call may itself select the chip or end a frame.
int CSimSpiNorChip::CChipSelect::SetPPOutput(tIOState level) {
    m_bOutput = true;
    return level != IOState_Low ? SetHigh() : SetLow();
}

int CSimSpiNorChip::CChipSelect::SetHigh() {
    m_nLevel = 1;
    m_chip.Select(false);
    return 1;
}

int CSimSpiNorChip::CChipSelect::SetLow() {
    m_nLevel = 0;
    m_chip.Select(true);
    return 1;
}
