// CHashData: the planning library's keyed store of double arrays.
//
// One object owns one pooled hash object (planning/persist/hashbindpool.h)
// and through it one ZR_BaseKit hash table. Every value is an array record
// {u16 2, i32 rows, i32 cols, elements column-major} (doubles 8 bytes LE,
// bytes 1 byte) under a 4-byte field key (u32 LE) or the 8-byte zero struct
// key, which holds one nested table as a byte row. The table saves to a
// memory blob or a file in ZR_BaseKit's blob format (docs/arch/buffers.md).
// Format notes: docs/arch/mathpack.md.
//
// A CHashData serves one thread. Failures are the planning library's
// run-time errors (core/rterror.h); the destructor gives the hash object
// back when Delete() was not called, so unwinding never leaks it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "planning/core/emxowned.h"

class CMatlabHashBindInterface;

class CHashData {
public:
    // The one structure type stored in this system (34 characters).
    static constexpr std::u16string_view kStructType = u"MISO_MinimizePoint_Search_AutoSave";

    // A new empty store (a new pooled hash object).
    CHashData();
    ~CHashData();
    CHashData(const CHashData&) = delete;  // one owner of the hash object
    CHashData& operator=(const CHashData&) = delete;

    // Gives the hash object back; a second call does nothing. No other call
    // may follow.
    void Delete();
    bool IsDeleted() const { return m_bDeleted; }

    // Writes value (rows x cols doubles) under the field key, replacing a
    // record there. The one-double and n-vector forms write 1 x 1 and n x 1.
    void SaveToHashObject(uint32_t key, const emxArray_real_T* value);
    void SaveToHashObject(uint32_t key, double value);
    void SaveToHashObject(uint32_t key, const double* values, int n);
    // Writes the byte row under the struct key.
    void SaveStructRecord(const CEmxBytes& blob);

    // 1 and value when the field key holds a record; 0 when absent (value
    // untouched). A record that is not a well-formed 2-D double record of
    // exactly its length fails.
    int LoadFromHashObject(uint32_t key, emxArray_real_T* value);
    // The same for the byte record under the struct key.
    int LoadStructRecord(CEmxBytes& blob);

    // The table's blob as a 1 x n byte row.
    void SaveToMem(CEmxBytes& bytes);
    // Loads the table from a blob (a vector of bytes); a blob the table
    // refuses fails with the table unchanged.
    void LoadFromMem(const CEmxBytes& bytes);
    // The same for n bytes at p.
    void LoadFromMem(const unsigned char* p, int n);
    // Writes the table to the file in the program directory, or in dir
    // (not empty; see NormAndMakeSureDir). Failure is a run-time error.
    void SaveToFile(std::u16string_view fileName);
    void SaveToFile(std::u16string_view dir, std::u16string_view fileName);
    // 1 when the table was loaded from the file, 0 when it could not be read.
    int LoadFromFile(std::u16string_view fileName);
    int LoadFromFile(std::u16string_view dir, std::u16string_view fileName);

    // Binds the store to a structure type (the name only; nothing is written).
    void SetStoreDataStructType(std::u16string_view typeName) { m_StoreDataStructType = typeName; }
    const std::u16string& StoreDataStructType() const { return m_StoreDataStructType; }

    // Binds the store to kStructType and stores one structure: writeLeaves
    // fills a scratch store with the leaf fields, whose blob replaces the
    // struct record.
    void SaveStructToHashObject(const std::function<void(CHashData&)>& writeLeaves);
    // Reads the structure: readLeaves reads the leaf fields from a scratch
    // store holding the nested table (an empty one when the struct record is
    // absent). Returns 1 when found, 0 when absent. The store must be bound
    // to kStructType.
    int LoadStructFromHashObject(const std::function<void(CHashData&)>& readLeaves);

    // For tests: the number of records of the table.
    int GetRecordCount() const;

private:
    CMatlabHashBindInterface* Object() const;
    void WriteRecord(const unsigned char* key, uint32_t keyLen, int rows, int cols, const void* elems, int width);
    // Finds the record and checks its head and length; null when absent.
    const unsigned char* ReadRecord(const unsigned char* key, uint32_t keyLen, int width, int& rows, int& cols);

    bool m_bDeleted = false;
    CMatlabHashBindInterface* m_pObject = nullptr;
    std::u16string m_StoreDataStructType;
};

// The normalised directory, ending in '/', made sure to exist: an empty text
// is the program directory; a leading '\' stands for the program directory
// (so "\sub" is <program dir>/sub/); every other '\' becomes '/'. Only the
// last level is created: a missing parent is a run-time error.
std::u16string NormAndMakeSureDir(std::u16string_view basedir);
