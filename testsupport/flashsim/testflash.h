// CTestFlash: a NOR flash chip in memory for the tests of the storage layers,
// faithful where their power-cut promises depend on it:
// - an erase sets whole erase blocks to 0xFF; a program ANDs its bytes into
//   the old ones (bits only go from 1 to 0), so programming without erasing
//   gives what a real chip gives;
// - counters: erases per block (wear), programs per page since its erase
//   (a program of no bytes touches no page),
//   totals of programs, programmed bytes, erases and page reads;
// - bit errors on demand: a flipped bit, a weak bit that reads flipped from
//   its n-th read on, a bit stuck at 1 that no program clears;
// - a hook before every program and erase (it may copy the image and play
//   the operation torn on the copy: one pass of a workload then checks every
//   cut point);
// - power cuts: ArmCut(k, tear) applies the k-th program or erase from now
//   torn and throws CFlashPowerCut; every later call throws too until
//   PowerOn(). The test destroys every object above the flash, calls
//   PowerOn() and mounts anew;
// - a trace of every operation (kind, address, length), in order.
//
// Tear model (docs/arch/ftl.md, "Test flash"): a program cut at byte c
// programs the bytes before c, gives byte c a random subset of the bits it
// would clear and leaves the rest; an erase cut at byte c erases in address
// order up to c and leaves the rest. kTearBefore applies nothing,
// kTearAfter everything. The random subset comes from (seed, operation
// ordinal, cut), so every tear replays.
//
// Contract breaks of the caller (a program that crosses its page, an erase
// not on block boundaries, a range outside the chip) fail the running test
// (GoogleTest) and return 0.
//
// Thread safety: none; one thread uses the flash at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "basekit/embedded/flashinterface.h"

// Thrown by CTestFlash at an armed power cut and on every call after it
// until PowerOn(). Only tests catch it.
struct CFlashPowerCut {
    uint64_t nOrdinal;  // the ordinal of the operation that was cut
};

class CTestFlash final : public C_Flash_Interface {
public:
    // A chip geometry in bytes.
    struct tGeometry {
        std::string strName;
        int nPage;
        int nEraseBlock;
        int nSize;
    };
    // The six self-test geometries of the translation layer, n = 5 .. 10:
    // page 2^n, erase block page², capacity floor(sqrt(page)) × block.
    static tGeometry FtlTestGeometry(int n);
    // A NOR part: 256-byte pages, erase blocks of 4 KiB or 64 KiB, nSize up
    // to 64 MiB.
    static tGeometry NorGeometry(int nEraseBlock, int nSize);
    // NAND-sized pages and blocks (2 KiB, 128 KiB) with NOR programming rules.
    static tGeometry NandSizedGeometry(int nSize = 16 << 20);

    enum class EOp { Read, Program, Erase };
    // One operation as the hook sees it; data holds a program's bytes.
    struct tOp {
        EOp eKind;
        int nAddr;
        int nLen;
        uint64_t nOrdinal;  // programs and erases before this one
        std::vector<unsigned char> data;
    };
    // One trace entry.
    struct tTrace {
        EOp eKind;
        int nAddr;
        int nLen;
        bool operator==(const tTrace&) const = default;
    };

    static constexpr int kTearBefore = -1;
    static constexpr int kTearAfter = 0x7FFFFFFF;

    // A blank chip (every byte 0xFF) of the geometry; seed drives the tears.
    explicit CTestFlash(const tGeometry& geometry, uint64_t seed = 1);

    // ---- C_Flash_Interface ----
    int Get_Block_Property(CMyArray<tHAL_Block_Property>& out) override;
    int Erase_Block(int nAddr, int nLen) override;
    int Set_HAL_Flag(int) override;
    int ReadPage_Data(int nAddr, int nLen, CMyArray<unsigned char>& out) override;
    int WritePage_Data(int nAddr, CMyArray<unsigned char>& data) override;

    // ---- Geometry and content ----
    const tGeometry& Geometry() const { return m_geometry; }
    int BlockCount() const { return m_geometry.nSize / m_geometry.nEraseBlock; }
    int PageCount() const { return m_geometry.nSize / m_geometry.nPage; }
    const std::vector<unsigned char>& Image() const { return m_image; }
    uint64_t Seed() const { return m_nSeed; }
    // Replaces the whole content (same size), counters untouched.
    void SetImage(const std::vector<unsigned char>& image);

    // Plays op on image with the tear position (kTearBefore, a byte index
    // of the operation's range, kTearAfter) as the chip would; seed is the
    // chip's. The same arguments always give the same bytes.
    static void ApplyOp(std::vector<unsigned char>& image, int nEraseBlock, const tOp& op, int nTear,
                        uint64_t seed);
    // The power-cut images of op: this chip's content with op played torn
    // before its first byte, at its middle and after its last, each handed
    // to check(image, tear) in that order until check returns false.
    template <class Check>
    void ForEachTear(const tOp& op, Check&& check) const {
        for (int tear : {kTearBefore, op.nLen / 2, kTearAfter}) {
            std::vector<unsigned char> image = m_image;
            ApplyOp(image, m_geometry.nEraseBlock, op, tear, m_nSeed);
            if (!check(image, tear)) return;
        }
    }

    // ---- Counters ----
    int EraseCount(int nBlock) const { return m_erases[nBlock]; }
    int ProgramCount(int nPage) const { return m_programs[nPage]; }
    // Highest minus lowest erase count over the blocks.
    int EraseSpread() const;
    uint64_t TotalPrograms() const { return m_nPrograms; }
    uint64_t TotalProgrammedBytes() const { return m_nProgrammedBytes; }
    uint64_t TotalErases() const { return m_nErases; }
    uint64_t TotalReads() const { return m_nReads; }

    // ---- Bit errors ----
    // Flips bit (0..7) of the byte at nAddr in the stored content.
    void FlipBit(int nAddr, int nBit);
    // From the nFromRead-th page read covering nAddr on (1: the next one),
    // bit nBit of that byte reads inverted; the stored byte is unchanged.
    void SetWeakBit(int nAddr, int nBit, int nFromRead);
    // Bit nBit of the byte at nAddr stays 1 whatever is programmed.
    void SetStuckBit(int nAddr, int nBit);

    // ---- Hook, power cut, trace ----
    // Called before every program and erase (also the one that is cut).
    void SetHook(std::function<void(const tOp&, CTestFlash&)> hook) { m_hook = std::move(hook); }
    // The nK-th program or erase from now (1: the next) is applied with the
    // tear position nTear and throws CFlashPowerCut.
    void ArmCut(int nK, int nTear);
    // Ends the powered-off state (and an armed cut that has not struck).
    void PowerOn();
    bool PoweredOff() const { return m_bOff; }
    const std::vector<tTrace>& Trace() const { return m_trace; }
    void ClearTrace() { m_trace.clear(); }

private:
    void ThrowIfOff() const;
    // Runs the hook and the armed cut for op; true when op was cut (thrown
    // after the caller's counters are updated).
    bool Before(const tOp& op, int& nTear);
    void ForceStuckBits(int nAddr, int nLen);
    bool InChip(int nAddr, int nLen) const;

    tGeometry m_geometry;
    uint64_t m_nSeed;
    std::vector<unsigned char> m_image;
    std::vector<int> m_erases;    // per erase block
    std::vector<int> m_programs;  // per page, since its last erase
    uint64_t m_nPrograms = 0, m_nProgrammedBytes = 0, m_nErases = 0, m_nReads = 0;
    uint64_t m_nOrdinal = 0;  // programs and erases so far
    struct tWeak {
        int nAddr, nBit, nFromRead, nReads;
    };
    std::vector<tWeak> m_weak;
    std::vector<std::pair<int, int>> m_stuck;  // address, bit
    std::function<void(const tOp&, CTestFlash&)> m_hook;
    int m_nCutIn = 0;  // operations until the cut (0: none armed)
    int m_nCutTear = kTearAfter;
    bool m_bOff = false;
    uint64_t m_nCutOrdinal = 0;
    std::vector<tTrace> m_trace;
};
