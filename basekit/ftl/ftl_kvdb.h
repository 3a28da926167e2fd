// C_FTL_KVDB: a key-value database kept on any C_Block_Device, normally the
// flash translation layer or the block device cache in front of it.
//
// The device's usable blocks are clusters. Value clusters hold value bytes
// (no header; the tail of a value's last cluster is written as zeros).
// Allocation-table (FAT) clusters form a tree from block 0 and hold 32-byte
// entries; every key has one record spread over consecutive entries: value
// length and checksum, the value's cluster numbers, the key text, a version.
// The on-device format and the write order are in docs/arch/ftl-kvdb.md.
//
// Every change is ordered so that an interruption leaves the old or the new
// value: a new value goes to free clusters, the new record is written
// completely (continuation clusters before the head's cluster) before the
// old record is marked deleted (head first), and the old clusters are
// cleared last. The mount keeps the newer of two records of one key by
// version.
//
// Results are 1 for success and 0 for failure. Device content is input: a
// damaged record is skipped with a trace line naming the block, the entry and
// the rule (m_gcDamage lists them) and the rest of the table mounts; an entry
// failing its checksum by one bit is mended. Init returns 0 only for a root
// that cannot be used or records no interruption leaves (duplicates, shared
// clusters). A damaged value makes Read return 0 (traced).
// A full device makes Write return 0 with "空间不足" traced and nothing
// changed. A failed device write inside Write or Delete re-initialises the
// device, mounts the table again (memory follows the device) and retries the
// operation, at most twice. Broken preconditions of the caller (binding a
// bound database, a block size below 64 or not a multiple of 32, an operation
// on a detached database) raise the assertion report.
//
// Thread safety: every public operation holds m_hLock for its whole run, so
// one database object may be used from several threads. Nothing coordinates
// two objects bound to the same device. The object does not own the device.
#pragma once

#include <cstdint>

#include "basekit/buffers/buffer.h"
#include "basekit/containers/myarray.h"
#include "basekit/containers/mystringw.h"
#include "basekit/embedded/blockdevice.h"
#include "basekit/embedded/flashinterface.h"
#include "basekit/ftl/kvdb_base.h"
#include "basekit/serialize/structserialize.h"
#include "basekit/locks/mycriticalsection.h"

class C_FTL_KVDB : public C_KVDB_Base {
public:
    enum : unsigned char { eKind_Free = 0x00, eKind_Node = 0x81, eKind_Head = 0xC1, eKind_Cont = 0xC2 };
    static constexpr int kEntryBytes = 32;

    // The in-memory form of one key record.
    struct tFAT_KV {
        uint32_t nCRC_Record = 0;
        uint32_t nCRC_Value = 0;
        uint32_t nValueSize = 0;
        unsigned char cVersion = 0;
        int nFAT_Block = -1;   // block of the FAT cluster holding the head entry
        int nFAT_Offset = -1;  // entry number of the head in that cluster
        CMyArray<int> gnValueCluster;
        CMyStringW strKey;

        // Clusters of nValueSize bytes: 0 for an empty value, else (size - 1) / cluster + 1.
        int Get_ClusterCount(int nClusterSize) const;
        // Copies nCRC_Record, nCRC_Value and nValueSize from *p. Requires p.
        void Import_From_Ram(const tFAT_KV* p);
    };

    // A key and its value enciphered under a key derived from the record (a
    // serialisable pair). Nothing in the database uses these pairs; they
    // keep values apart from the device, e.g. in a file (SaveStruct_HashOpt).
    // The cipher key comes from the value's checksum and the key text, both
    // stored beside it: the encipherment hides values from a casual look
    // and detects damage, it is no protection against a reader who knows
    // the scheme.
    struct tKV_Buf : public CStructSerialize_Base {
        CMyStringW strKey;
        CBuffer cVal;  // the cipher's block: its header, then the enciphered value
        void PackStruct2Serializer(CStructSerializeMethod_Base& s) override;
    };
    // A list of such pairs.
    class CKV_Buf : public CStructSerialize_Base {
    public:
        // value := the value of the last pair under rec's key, deciphered
        // with the key derived from rec; 1. 0 when there is no pair, and 0
        // with the pair removed when it does not decipher (another record's
        // key, damage) or deciphers to bytes whose checksum is not rec's.
        int Find_KV(tFAT_KV& rec, CMyArray<unsigned char>& value);
        // Stores value enciphered in the last pair under rec's key (a new
        // pair when there is none); 1. Requires Get_Value_Crc(value) =
        // rec.nCRC_Value.
        int Append_KV(tFAT_KV& rec, const CMyArray<unsigned char>& value);
        void PackStruct2Serializer(CStructSerializeMethod_Base& s) override;

        CMyArray<tKV_Buf> m_gcKV;
    };

    // Counts of a self-test run; the anomalies are also traced.
    struct tTestStats {
        int nPasses = 0;
        int nFailedWrites = 0;    // writes that returned 0 (judged after the restart)
        int nSlowReopens = 0;     // re-opens that needed four or more attempts
        int nLateRetries = 0;     // a seventh or later failed retry of the first write
        int nDoubledKeys = 0;     // a key found twice in the table after a restart
    };
    // The sizes and the pass count of Test(): flash n = nFirst .. nLast is 2^(n + 16) bytes.
    struct tTestCounts {
        int nFirst = 2;
        int nLast = 10;
        int nPasses = 100000;
    };

    C_FTL_KVDB();
    ~C_FTL_KVDB() override;
    C_FTL_KVDB(const C_FTL_KVDB&) = delete;
    // Moves the binding of other to this object and detaches other.
    C_FTL_KVDB& operator=(C_FTL_KVDB& other);

    // With a device: binds and mounts the table found there (an empty device
    // gets its root cluster); 0 when the table is damaged, a device
    // operation failed or the device has no usable block (detached, traced;
    // the caller may retry). With null:
    // detaches, 1. name is the stem of a diagnostic path that nothing writes.
    int Init(C_Block_Device* device, const WCHAR* name);

    int ListKey(CMyArray<CMyStringW>& keys) override;
    int Read(const WCHAR* key, CMyArray<unsigned char>& value) override;
    int Write(const WCHAR* key, const CMyArray<unsigned char>& value) override;
    int Delete(const WCHAR* key) override;

    // ---- Clusters (the caller holds m_hLock) ----
    int Find_FAT_KV(const WCHAR* key) const;
    static uint32_t Get_Entry_Crc(const unsigned char* entry);
    static uint32_t Get_Record_Crc(const tFAT_KV& rec);
    static uint32_t Get_Value_Crc(const CMyArray<unsigned char>& value);
    // The lowest free clusters holding nBytes bytes; empty for nBytes <= 0 and
    // when too few are free.
    CMyArray<int> Find_Empty_Cluster(int nBytes);
    // Removes each listed cluster from m_gnUsedCluster (each must be there). 1.
    int Del_UsedClusterIndex(const CMyArray<int>& clusters);
    // Formats block nCluster as a FAT cluster, hangs it on the last node and
    // writes it (with its parent); 0 when a read or write failed or the tree
    // is damaged (traced).
    int Init_FAT_NewCluster(int nCluster);

    // ---- The allocation table ----
    // A run of nCount free entries (growing the table when needed).
    int Find_Empty_FAT(int nCount, CMyArray<int>& gnFAT_ClusterIndex, CMyArray<CBuffer>& gcFAT_Cluster,
                       int& nFAT_StartIndex);
    int Expand_FAT(int nCount);
    // Insert (null, new), replace (old, new), delete (old, null).
    int Modify_FAT(tFAT_KV* pOld, tFAT_KV* pNew);
    // Drops the older of two records of one key; 0 on a device failure or
    // versions that no interrupted replacement leaves (traced).
    int Del_Duplicate_KV();

    // ---- Reading the table ----
    int Prase_FAT_Tree(int nBlock);
    int Prase_FAT_AllKey();
    // Parses the record at cursor (c, o) of buf. bPraseResult 1: rec holds
    // it; 0: no record starts there. Returns 0 on damage (traced) or a failed
    // read. pEntries, when given, receives c × E + o of every entry examined.
    int Prase_FAT_Key(int& c, int& o, CBuffer& buf, tFAT_KV& rec, int flag, int& bPraseResult,
                      CMyArray<int>* pEntries = nullptr);
    int Prase_FAT_Point2Next(int nStep, int& c, int& o, CBuffer* buf);
    int Prase_FAT_Point2Next_KV(int nStep, int& c, int& o, CBuffer* buf);
    void Print_FAT(const WCHAR* path);

    // ---- Self-test ----
    // Nine flash simulator sizes (256 KiB .. 64 MiB) in parallel, 100,000 passes each.
    static void Test();
    static void Test(const tTestCounts& counts);
    // One flash: flash translation layer, block device cache, database; a
    // random write of "135" per pass and a full restart after it.
    static void Test(C_Flash_Interface* flash, const WCHAR* name);
    static void Test(C_Flash_Interface* flash, const WCHAR* name, int nPasses, tTestStats* stats);
    using C_KVDB_Base::Test;

    // Damage met since the last mount began (also traced): a record skipped
    // or an entry mended, where and why. Only the damaged record is lost;
    // the rest of the table mounts.
    struct tDamage {
        int nBlock = -1;
        int nEntry = -1;
        const char* strRule = "";
    };
    CMyArray<tDamage> m_gcDamage;

    CMyCriticalSection m_hLock;
    C_Block_Device* m_pDevice = nullptr;
    int m_nClusterCount = 0;
    int m_nClusterSize = 0;
    int m_nFATpCluster = 0;
    CMyArray<int> m_gnFATCluster;
    CMyArray<int> m_gnUsedCluster;
    CMyArray<tFAT_KV> m_gcFAT_KV;

private:
    // Tree walk, scan and duplicate removal on the bound device.
    int Mount();
    // ReInit of the device (up to four attempts) and a new mount; sets
    // m_bResync when it fails, so the next operation tries again.
    int Resync();
    // One attempt: 1 done, 0 a device operation failed, -1 no retry (full / absent).
    int WriteOnce(const WCHAR* key, const CMyArray<unsigned char>& value);
    int DeleteOnce(const WCHAR* key);
    // Replaces old by rec (same key, version set) in old's entries of table
    // (old's cluster, checked by CanReplaceInPlace) and clears old's value
    // clusters in one batch: 1 done (rec located), 0 a device write failed.
    int ReplaceInPlace(const tFAT_KV& old, tFAT_KV& rec, CBuffer& table);
    // Whether a record of N entries can go over old's: 1 yes (table holds
    // old's cluster as read), 0 a read failed or the record is damaged, -1 no.
    int CanReplaceInPlace(const tFAT_KV& old, int N, CBuffer& table);
    // Clears the clusters on the device; a failure re-initialises it.
    int ReleaseClusters(const CMyArray<int>& clusters);
    // The first-fit search for a run within one table cluster; 1 found, 2
    // only a run spanning two clusters found (it is returned), 0 not found,
    // -1 a read failed.
    int FindRun(int nCount, CMyArray<int>& gnFAT_ClusterIndex, CMyArray<CBuffer>& gcFAT_Cluster,
                int& nFAT_StartIndex);
    // Reads block into buf; 1 only when it holds exactly one cluster.
    int ReadCluster(int nBlock, CBuffer& buf);
    void RequireBound() const;
    void NoteDamage(int nBlock, int nEntry, const char* rule);

    int m_bResync = 0;
    // Set by a write whose only free runs span two table clusters while the
    // device has room to grow the table: Find_Empty_FAT then grows it.
    int m_bGrowForWholeRun = 0;
};

// Loads record from, and saves it to, a file in the hash-store form; the
// serializer's result (1 done, 0 failed; a load whose layout differs gives 1).
int LoadStruct_HashOpt(CStructSerialize_Base& record, const WCHAR* path);
int SaveStruct_HashOpt(CStructSerialize_Base& record, const WCHAR* path);
