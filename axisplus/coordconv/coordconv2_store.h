// The process-wide store of C_CoordConv_Extend chains by signed 64-bit id
// (internal to AxisPlus; not exported). It answers from the chains
// registered in the process, then from the file CoordConvChains/<id>.json in
// the program's folder (the chain in its JSON serializer form). A file
// comes from outside: one that does not read, or a chain that the load
// into a C_CoordConv_2 would refuse (axis kinds other than 0 and 1, targets
// not bound to the last axis or of another kind, a scale list neither empty
// nor one per axis), counts as no chain, traced.
#pragma once

#include "platform/win/wintypes.h"

class C_CoordConv_Extend;

// Registers (or replaces) the chain of id. A chain the load would refuse
// is not registered: 0. Else 1.
int CoordConvChainStore_Register(__int64 id, const C_CoordConv_Extend& chain);
// Forgets the registered chain of id (files are not touched).
void CoordConvChainStore_Remove(__int64 id);
// 1 with out = the chain of id; 0 when there is none (out unchanged).
int CoordConvChainStore_Find(__int64 id, C_CoordConv_Extend& out);
// 1 when a C_CoordConv_2 can load the chain without a report of this side.
int CoordConvChainStore_IsLoadable(const C_CoordConv_Extend& chain);
