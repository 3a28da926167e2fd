// C_FTL: the flash translation layer. It turns a flash chip reached through
// C_Flash_Interface (one region: programs clear bits, erases set whole erase
// blocks to 0xFF) into a C_Block_Device of fixed-size sectors.
//
// A logical block never stays in place: every write takes a free physical
// sector, and sector 0 of every erase block is a header holding the block's
// geometry bytes, its erase count, a CRC, the block state and one record per
// data sector (state bytes, logical index, data checksum). State fields are
// only ever programmed from 0xFF towards 0x00, so a state change needs no
// erase. Mounting (Init) rebuilds the sector map from the headers, formats
// blank or damaged blocks and completes the one inconsistency an interrupted
// replacement leaves; the collection erases the block with the most dead
// sectors after moving its live ones. The on-flash format, the replace order
// and the power-cut argument are in docs/arch/ftl.md.
//
// Results are 1 for success and 0 for failure. Flash content is device
// input: one flipped bit under a checksum (header, sector data, stored
// checksum, a logical index that clashes) is mended and listed in
// m_gcDamage; a foreign flash makes Init return 0 with a trace line, a
// sector whose checksum fails beyond mending makes Read_Block return 0. A broken
// precondition of the caller or of the layer's own code raises the assertion
// report. A failed program or erase clears m_bReady: the layer must be
// mounted again (ReInit) before the next block operation.
//
// Thread safety: no lock. Read_Block may run on several threads while no
// other operation runs (when the flash's reads allow it); every other
// operation needs the object to itself.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "basekit/buffers/buffer.h"
#include "basekit/containers/myarray.h"
#include "basekit/containers/mystringw.h"
#include "basekit/embedded/blockdevice.h"
#include "basekit/embedded/flashinterface.h"
#include "basekit/system/tracelog.h"

class C_FTL : public C_Block_Device {
public:
    enum { eBlock_Erased = 0, eBlock_Open = 1, eBlock_Full = 2, eBlock_Reclaim = 3 };
    enum {
        eSector_Erased = 0,
        eSector_Alloc = 1,
        eSector_Valid = 2,
        eSector_Old = 3,
        eSector_Invalid = 4,
        eSector_Bad = 5
    };

    // One data sector's record in its block's header.
    struct tSectorStruct {
        tSectorStruct() = default;
        // Loads the record from image at nPos (which must equal nMem_Pos) and
        // advances nPos by the record's size; decodes nLSA_Idx. Returns 1.
        int FromMem(CMyArray<unsigned char>& image, int& nPos);
        // Appends gcState, gcLSA and the 4 bytes of nSum. Returns 1.
        int ToMem(CMyArray<unsigned char>& out);

        CMyArray<unsigned char> gcState;  // sector state bytes
        CMyArray<unsigned char> gcLSA;    // logical index, least significant byte first
        uint32_t nSum = 0;                // CRC-32C of the data seeded with the index
        int32_t nMem_Pos = -1;            // offset of the record in the header sector
        int32_t nLSA_Idx = -1;            // the index decoded from gcLSA
    };

    // One erase block: its 16 header bytes as on flash, then memory-only fields.
    struct tBlockStruct {
        tBlockStruct() = default;
        // Loads the record from its header image; the record already has the
        // current geometry's shape. 0 when the header CRC fails (the record is
        // unchanged); the report when the header's shape differs.
        int FromMem(CMyArray<unsigned char>& image);
        // Appends the header image (16 bytes, block state, sector records).
        int ToMem(CMyArray<unsigned char>& out);
        // L from the record's own nAddr_Bit and nSector_Bit.
        int Get_LSA_Byte() const;

        uint8_t nWrite_Gran_Bit = 0;
        uint8_t nSector_Bit = 0;
        uint8_t nBlock_Bit = 0;
        uint8_t nAddr_Bit = 0;
        uint8_t nReserved[4] = {0, 0, 0, 0};  // written as 0; any value whose CRC matches is read
        float fEraseTime = 0.0f;              // erasures of this block
        uint32_t nCrc = 0;                    // CRC-32C of the 12 bytes above
        CMyArray<unsigned char> gcState;      // block state bytes
        CMyArray<tSectorStruct> gcSector;     // record i describes data sector i + 1
        int32_t nAddr = -1;                   // flash address of the block
        int32_t nEraseCount = 0;              // collections of this block since construction
    };

    // One entry of the sector map.
    struct tSector_MapData {
        tSector_MapData() = default;
        tSector_MapData(int32_t idx, int32_t addr, int32_t block, int32_t sector, int32_t state)
            : nLSA_Idx(idx), nAddr(addr), nBlock(block), nSector(sector), nState(state) {}
        // The map order (CompareSectorKey); CSort uses it.
        int operator<=(const tSector_MapData& other) const { return CompareSectorKey(*this, other); }

        int32_t nLSA_Idx = -1;
        int32_t nAddr = 0;    // flash address of the data sector
        int32_t nBlock = 0;   // erase block
        int32_t nSector = 0;  // record index in that block's gcSector
        int32_t nState = 0;   // sector state when the map was built (2 or 3)
    };

    // Raises and lowers the log depth around a scope; writes the scope's name
    // first when the text log is on.
    class CAutoLog {
    public:
        CAutoLog(C_FTL* pFTL, const char* name);
        ~CAutoLog();
        CAutoLog(const CAutoLog&) = delete;
        CAutoLog& operator=(const CAutoLog&) = delete;

        C_FTL* m_pFTL;
    };

    C_FTL();
    virtual ~C_FTL();
    C_FTL(const C_FTL&) = delete;
    C_FTL& operator=(const C_FTL&) = delete;

    // ---- C_Block_Device ----
    // Init(m_pHAL): mounts again on the same flash. Requires an earlier Init.
    int ReInit() override;
    // (E / S - 1) × (Bn - 1) - 2.
    int Get_Block_Count_Ex() override;
    int Get_Block_Size() override { return m_nSectorByte; }
    // buf := the block's bytes, or empty when it holds nothing. 0 when the
    // sector fails its checksum (buf unchanged). Requires m_bReady.
    int Read_Block(int nLSA_Idx, CBuffer& buf) override;
    // Replaces the block (buf of Get_Block_Size() bytes) or clears it (empty
    // buf). 0 when a program failed (m_bReady cleared) or the device is full
    // (nothing changed, m_bReady kept). Requires m_bReady.
    int Write_Block(int nLSA_Idx, const CBuffer& buf) override;
    // The batch form: every block of the batch holds its old or its new
    // content after a failure. Requires equal counts and distinct indexes.
    int Write_MultiBlock(const CMyArray<int>& gnLSA_Idx, const CMyArray<CBuffer>& gcBuf) override;

    // ---- Mount ----
    // Mounts the layer on pHAL (not null): 1 ready; 0 when the flash holds a
    // foreign layout or inconsistent records, or a format or repair program
    // failed (traced; m_bReady 0).
    int Init(C_Flash_Interface* pHAL);
    // Region record, sector size and blank block records.
    void InitBlockStruct_HAL_Prop(CMyArray<tBlockStruct>& blocks);
    // Gives blk the header bytes, CRC and blank state and records of a geometry. 1.
    int Init_BlockStruct(tBlockStruct& blk, int nSectorByte, int nCapicity);
    // Erases blk's block and programs its blank header. 0 when the erase or
    // the program failed.
    int EraseInitBlock(tBlockStruct& blk);
    // Loads every block record from flash, formats the failing ones and
    // rebuilds the map. 1 or 0 (see Init).
    int ImportBlockStruct_Mem_Data(CMyArray<tBlockStruct>& blocks, int nArg);
    // Rebuilds m_gcMap from the records. bRepair 1 (the mount): retires the
    // older copy of an interrupted replacement and refuses inconsistent
    // records with 0 and a trace line; bRepair 0: those are the report.
    // m_gcMap is unchanged when it returns 0.
    int Refresh_FTL_Map(int bRepair);

    // At the mount: entries whose logical index lies outside the device or
    // clashes with another current copy are checked against their data. A
    // flipped index bit is mended in memory; a sector that fits no index is
    // moved to damaged (the caller retires it). Always 1.
    int ResolveDamagedIndexes(CMyArray<tSector_MapData>& map, CMyArray<tSector_MapData>& damaged);

    // Replaces the map entry of an index by *pEntry (null: removes it), as
    // the rebuild after a completed replace would; the replaces call it
    // instead of rebuilding the whole map.
    void Map_Set(int nLSA_Idx, const tSector_MapData* pEntry);

    // ---- Sectors ----
    // The map entry of the block, or null. Requires 0 <= nLSA_Idx < Get_Block_Count_Ex().
    tSector_MapData* Find_Sector_Index(int nLSA_Idx);
    // The next empty sector: the open block with the fewest erases first,
    // else the free block with the fewest erases (lowest index on a tie).
    int Find_Empty_Sector(tSector_MapData& out);
    // data := the sector's bytes; 0 (traced) when its checksum fails.
    int Read_Sector_Internal(int nBlock, int nSector, CMyArray<unsigned char>& data);
    // Replaces (or with empty data deletes) one logical block; pOld is its
    // map entry or null. bGC 1: collects garbage first.
    int Modify_1Sector(tSector_MapData* pOld, int nLSA_Idx, CMyArray<unsigned char>& data, int bGC);
    // The batch form, committed in three phases.
    int Modify_Sector(CMyArray<tSector_MapData*> gpOld, const CMyArray<int>& gnLSA_Idx,
                      const CMyArray<CBuffer>& gcBuf, int bGC);
    // Makes more than nNeed + D sectors empty. 0 when a program or erase
    // failed, a live sector failed its checksum, or no block holds a dead
    // sector while space is short (the device is full; traced, nothing marked).
    int Garbage_Collect(int nNeed);

    // Static wear levelling: a full block whose erase count lags the most
    // worn block's by nGap or more has its sectors moved and is erased, at
    // most once per collection that erased a block (0: off). Default 8.
    void SetWearLevelGap(int nGap) { m_nWearLevelGap = nGap; }
    // The coldest full block when it lags by the gap, else -1.
    int ColdBlock() const;
    // Marks the block for reclaim, moves its live sectors and erases it;
    // 0 when a program or erase failed or a live sector fails its check.
    int RecycleBlock(int nBlock);

    // ---- Records ----
    // The state value: the count of leading 0x00 bytes. A byte that is
    // neither 0x00 nor 0xFF (a torn program) ends the walk like 0xFF.
    static int Get_State(const CMyArray<unsigned char>& state);
    // Finds the one flipped bit of nBytes bytes at p that makes ok(p) true
    // and flips it back (1); 0, p unchanged, when no bit or more than one
    // does. The header and the key-value table mend single flips with it.
    template <class Ok>
    static int MendOneBit(unsigned char* p, int nBytes, Ok&& ok) {
        int found = -1;
        for (int bit = 0; bit < 8 * nBytes; ++bit) {
            p[bit / 8] ^= static_cast<unsigned char>(1u << (bit % 8));
            const bool hit = ok(p);
            p[bit / 8] ^= static_cast<unsigned char>(1u << (bit % 8));
            if (hit) {
                if (found >= 0) return 0;
                found = bit;
            }
        }
        if (found < 0) return 0;
        p[found / 8] ^= static_cast<unsigned char>(1u << (found % 8));
        return 1;
    }
    // 1 when every byte of the record is still erased: only such a record
    // is handed out as empty.
    static int RecordBlank(const tSectorStruct& rec);
    // Index of the highest set bit; -1 for 0. Requires n >= 0.
    static int BSR(int n);
    // 1 when (index, state) of a <= that of b.
    static int CompareSectorKey(const tSector_MapData& a, const tSector_MapData& b);
    // Raise a state on flash and in memory; never lower it (the report).
    int Write_Block_State(int nBlock, int nState);
    int Write_Sector_State(int nBlock, int nSector, int nState);
    // Programs the logical index and checksum of a record from src.
    int Write_Sector_Addr_Sum(int nBlock, int nSector, tSectorStruct& src);

    // ---- Flash access ----
    int Read_HAL_Mem(int nAddr, int nLen, CMyArray<unsigned char>& out);
    int Write_HAL_Mem(int nAddr, CMyArray<unsigned char>& data);
    int Erase_HAL_Mem(int nAddr, int nLen, float& fEraseTime);
    // Programs bytes into erased flash (a data sector, a new block header),
    // leaving out the trailing 0xFF bytes (the erased flash holds them).
    int Program_Data(int nAddr, const CMyArray<unsigned char>& data);

    // ---- Logs ----
    // Switches of the text log "z:\FTL.log" and the map dump "z:\FTL.dat";
    // both 0 after construction.
    void SetLog(int bOn) { m_bLog = bOn; }
    void SetDump(int bOn) { m_bDump = bOn; }
    // Writes one indented line when the text log is on, then empties line.
    void Log2File(CMyStringW& line);
    // Writes every block and sector record to the text log (when on).
    void PrintState();
    // Rewrites the map dump (when on).
    void PrintFTL();

    // ---- Self-test ----
    // The generic block-device self-test over the six simulator geometries
    // (page 2^n, n = 5 .. 10), in parallel; nIterations batches each.
    static void Test();
    static void Test(int nIterations);
    // One geometry of the self-test.
    static void TestGeometry(int n, int nIterations);

    // Damage the last mount mended or retired, one entry each (also traced);
    // the state report lists them under their block.
    struct tDamage {
        int nBlock = -1;
        int nSector = -1;  // -1: the block header
        const char* strWhat = "";
    };
    CMyArray<tDamage> m_gcDamage;
    // Sector reads whose one flipped bit was mended (any thread).
    std::atomic<int> m_nMendedReads{0};

    int32_t m_nWearLevelGap = 8;
    int m_nStaticMoves = 0;  // cold blocks recycled since construction
    // Free sectors as the collection's census counts them, kept by the
    // state writes between censuses; -1 unknown (after a mount, a format, a
    // block put in reclaim or a failed program).
    int m_nFreeSectors = -1;

    uint8_t m_nEraseVal = 0xFF;
    C_Flash_Interface* m_pHAL = nullptr;
    C_Flash_Interface::tHAL_Block_Property m_cHAL_Prop;
    CMyArray<tBlockStruct> m_gcBlock;
    int32_t m_nSectorByte = 0;
    int32_t m_bReady = 0;
    CMyArray<tSector_MapData> m_gcMap;
    int32_t m_bLog = 0;
    CMsgFileLog m_cLog;
    int32_t m_bDump = 0;
    CMsgFileLog m_cDump;
    int32_t m_nLogDepth = 0;

private:
    // Refusal of flash content: one trace line naming the block, the record
    // and the reason.
    static void TraceRefusal(const char* place, int line, int nBlock, int nSector, const char* reason);
    // Records damage found by the mount and traces it.
    void NoteDamage(int nBlock, int nSector, const char* what);
    // A failed program or erase: the layer is not ready, and the log says so.
    void DeviceFailed(const char* scopeName);
    // 1 when the header image's geometry bytes are those of the current geometry.
    int HeaderFitsGeometry(const CMyArray<unsigned char>& image, const tBlockStruct& shape) const;

    int m_nCorruptStates = 0;  // torn state bytes met since the mount began
};
static_assert(offsetof(C_FTL::tBlockStruct, fEraseTime) == 8, "header bytes as on flash");
static_assert(offsetof(C_FTL::tBlockStruct, nCrc) == 12, "header bytes as on flash");
static_assert(sizeof(float) == 4, "IEEE-754 single");
