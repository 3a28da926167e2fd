// The directory of the running program, handed to the planning library's
// persistence code as a count call followed by a copy call:
//   n = GetCurExeDirStrCount(0); allocate n units; GetCurExeDir(buffer, n).
// The directory is the program's path (/proc/self/exe) up to its last '/',
// sized to the path (no length limit). One process-wide hold: the pair must
// not interleave between threads; out-of-order calls raise the report.
#pragma once

#include <functional>
#include <string>

// Fills the process-wide directory, holds it and returns its length in
// UTF-16 units. The argument is ignored. A held directory raises the report.
int GetCurExeDirStrCount(int);
// Copies nCount units of the held directory into pDir (no terminator) and
// drops the hold. Without a held directory, or with nCount outside
// 0..length, raises the report (the hold is then unchanged).
void GetCurExeDir(unsigned short* pDir, int nCount);

// Test seam: the source of the program's path (null: /proc/self/exe).
void SetExePathSourceForTest(std::function<std::u16string()> source);
