// A SQLite VFS over a C_Block_Device for the key-value benchmark: the
// database file and its journal live in two fixed ranges of logical blocks.
// Block 0 of a range holds the file's length (8 bytes, little-endian),
// written at xSync, xTruncate and xDelete; the file's bytes follow from
// block 1 on. Partial-block writes read, modify and write the block; a
// write of several blocks goes to the device as one Write_MultiBlock.
// One connection at a time: locks always succeed.
#pragma once

#include <sqlite3.h>

#include "basekit/embedded/blockdevice.h"

namespace kvbench {

// Registers the VFS "zrblock" over device: the database in blocks
// [0, nDbBlocks), the journal in [nDbBlocks, Get_Block_Count()). Replaces an
// earlier registration. Returns SQLITE_OK.
int RegisterBlockVfs(C_Block_Device* device, int nDbBlocks);

}  // namespace kvbench
