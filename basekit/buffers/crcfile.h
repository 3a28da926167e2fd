// CFileCRC32: the CRC-32C of a whole file (update fingerprints, remote file
// comparison).
//
// The value is the raw CRC-32C register (reflected 0x1EDC6F41, initial 0, no
// inversion) over every byte of the file, as CCrc32_X86 computes it: "abc"
// gives 0x562F9CCD and an empty file 0.
// No state; any number of threads may use one object.
#pragma once

#include "platform/win/wintypes.h"

class CFileCRC32 {
public:
    CFileCRC32() {}
    ~CFileCRC32() {}

    // Reads the file at path (UTF-16, '/' separators) whole and stores its CRC in crc.
    // The file is opened for reading with a shared lock, so writers that lock it
    // exclusively are kept out while it is read. Returns 1, or 0 (crc unchanged)
    // when the file cannot be opened, locked or read, or is a named pipe (refused
    // at once, not waited on).
    int GetFileCRC32(const WCHAR* path, unsigned int& crc) const;
};
