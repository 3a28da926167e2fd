// Helpers of the key-value database's tests: a block device in memory that
// records every write in order and fails writes on request, and an encoder
// that puts table entries straight into its blocks.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "basekit/embedded/blockdevice_testhelper.h"
#include "basekit/ftl/ftl_kvdb.h"
#include "basekit/system/tracelog.h"
#include "testsupport/tracelogsince.h"

namespace kvtest {

class RecordingDevice : public blocktest::MemDevice {
public:
    // One write call: the blocks it names, in order.
    struct tWrite {
        bool bMulti;
        std::vector<int> blocks;
    };

    RecordingDevice(int count, int size) : MemDevice(count, size) {}

    int Write_Block(int nBlock, const CBuffer& buf) override {
        m_log.push_back({false, {nBlock}});
        if (Fails()) {
            if (m_bFailedWritesLand) MemDevice::Write_Block(nBlock, buf);
            return 0;
        }
        EXPECT_TRUE(buf.GetLogicalBufferSize() == 0 || buf.GetLogicalBufferSize() == m_nSize);
        return MemDevice::Write_Block(nBlock, buf);
    }
    int Write_MultiBlock(const CMyArray<int>& nBlocks, const CMyArray<CBuffer>& bufs) override {
        tWrite w{true, {}};
        for (int i = 0; i < nBlocks.GetSize(); ++i) w.blocks.push_back(nBlocks[i]);
        m_log.push_back(w);
        if (Fails()) {
            if (m_bFailedWritesLand) MemDevice::Write_MultiBlock(nBlocks, bufs);
            return 0;
        }
        return MemDevice::Write_MultiBlock(nBlocks, bufs);
    }

    int ReInit() override {
        if (m_nFailReInits > 0) {
            --m_nFailReInits;
            ++m_nReInits;
            return 0;
        }
        return MemDevice::ReInit();
    }
    int Read_Block(int nBlock, CBuffer& buf) override {
        if (nBlock == m_nUnreadable) return 0;
        return MemDevice::Read_Block(nBlock, buf);
    }

    unsigned char* Entry(int block, int entry) { return m_blocks[block].GetBuffer() + 32 * entry; }

    int m_nUnreadable = -1;   // a block whose every read fails
    int m_nFailReInits = 0;   // new mounts of the device that fail from now on
    // A failing write call stores its blocks before it reports the failure
    // (a device whose last step after the commit failed).
    bool m_bFailedWritesLand = false;

    std::vector<tWrite> m_log;
    // Write calls from now on that succeed before failures begin (-1: never fail),
    // and how many fail then (-1: all).
    int m_nFailAfter = -1;
    int m_nFailCount = -1;

private:
    bool Fails() {
        if (m_nFailAfter < 0) return false;
        if (m_nFailAfter > 0) {
            --m_nFailAfter;
            return false;
        }
        if (m_nFailCount == 0) {
            m_nFailAfter = -1;
            return false;
        }
        if (m_nFailCount > 0) --m_nFailCount;
        return true;
    }
};

inline void Seal(unsigned char* e) {
    const uint32_t crc = C_FTL_KVDB::Get_Entry_Crc(e);
    std::memcpy(e + 28, &crc, 4);
}

// A one-entry record of an empty value under key (at most five units) at
// (block, entry); versions and kind as given.
inline void PutEmptyRecord(RecordingDevice& dev, int block, int entry, const char16_t* key, int version,
                           unsigned char kind = C_FTL_KVDB::eKind_Head) {
    C_FTL_KVDB::tFAT_KV rec;
    rec.strKey = key;
    rec.nCRC_Record = C_FTL_KVDB::Get_Record_Crc(rec);
    unsigned char* e = dev.Entry(block, entry);
    std::memset(e, 0, 32);
    e[0] = kind;
    e[1] = static_cast<unsigned char>(version);
    std::memcpy(e + 4, &rec.nCRC_Record, 4);
    for (int i = 0; key[i] != 0; ++i) std::memcpy(e + 16 + 2 * i, &key[i], 2);
    Seal(e);
}

inline CMyArray<unsigned char> Pattern(int n, int seed) {
    CMyArray<unsigned char> v(n);
    for (int i = 0; i < n; ++i) v[i] = static_cast<unsigned char>(seed * 31 + i * 7 + 1);
    return v;
}

inline std::vector<std::u16string> Keys(C_KVDB_Base& db) {
    CMyArray<CMyStringW> keys;
    EXPECT_EQ(db.ListKey(keys), 1);
    std::vector<std::u16string> out;
    for (int i = 0; i < keys.GetSize(); ++i) out.emplace_back(keys[i].GetBuffer());
    return out;
}

// Where the trace log stands now: Text() is what was traced since.
inline zrtest::TraceLogSince TraceMark() { return zrtest::TraceLogSince(TraceLogPath()); }

}  // namespace kvtest
