// Internal interface of the station tables of C_CoordConv_2 (tests and
// AxisPlus code only; not exported).
//
// A station's tables sit in <program folder><station id>/ as four
// CMySafeFileEdit containers sealed with the station-table key. The key is
// a setting without a built-in value: the environment variable
// ZR_STATION_TABLE_KEY (60 hex digits), read once.
#pragma once

#include "basekit/containers/myarray.h"
#include "platform/win/cstring.h"

namespace coordconv2_station {

// The table files, in reading order.
inline constexpr const WCHAR* kRotateTable = u"BeRotateOrBasisEx";
inline constexpr const WCHAR* kChainTable = u"SpaceCoordinateConversionStructEx";
inline constexpr const WCHAR* kPointTable = u"Org_Target_Pose_Points_BEx";
inline constexpr const WCHAR* kVectorTable = u"Org_Target_Pose_Vectors_BEx";

// Test seams: a key in place of the setting, a folder in place of the
// program's folder (null: back to the setting / the program's folder).
void SetStationTableKeyForTest(const CString* key);
void SetProgramFolderForTest(const CString* folder);

// The folder in use, ending in '/'.
CString ProgramFolder();
// The key in use; empty when the setting is missing or not 60 hex digits.
CString StationTableKey();

// A matrix record: little-endian doubles d, d extents, then the values
// (first index fastest); bytes after them are ignored. 1 read; 0 when the
// payload is too short for its header or values, or d or an extent is not
// a whole number in range (nothing written then).
int ReadMatrixRecord(const CMyArray<char>& payload, CMyArray<int>& extents, CMyArray<double>& values);
// One trace line: what, the file, ": ", the reason.
void TraceRefused(const WCHAR* what, const CString& path, const WCHAR* reason);
// The record bytes of extents and values (tests and tools).
CMyArray<char> MatrixRecord(const CMyArray<int>& extents, const CMyArray<double>& values);

}  // namespace coordconv2_station
