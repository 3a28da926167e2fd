// The PLT conversion tester's runs.
//
// CConvPLT2TestFile_ClusterTester::Test(): every "*.plt", then every "*.dxf"
// drawing below the source folder (sorted); the drawings at the configured
// positions are read and joined by ZR_DrawConv (tolerance 0.1, mode 1) on
// four file workers; each curve's points (x, y little-endian doubles, 16
// bytes a point) go to a cluster slot (hosts configured and discovered, one
// worker per logical processor; none reachable: as many local testers,
// computed in this process), whose reply, the curve editor's table text of
// the points, is compared byte for byte with the reference file
// "CCurve_Edit.Exec <c>.zr" of the drawing's result folder, or written as
// the new reference when that file is missing or empty. The result folder
// of a drawing is the target folder, then the drawing's path relative to
// the source folder with every "." turned into "~", then "/"; the target
// folder itself is kept as given, so nothing is written outside it.
//
// A failed check raises the assertion report in the step that found it (a
// reference that differs, a drawing that does not read, a folder or file
// that cannot be written, a curve reported twice); that step ends while the
// run goes on with the other items, and the run's verdict is its reports.
//
// Test2(): every "user.dat" below the source root is copied to "user.plt"
// at the same relative place below the destination (never over an existing
// file) and read as a drawing.
#pragma once

#include <functional>

#include "axisplus/testers/clustertester.h"

struct CPltConvTester_Settings {
    // Drawings; empty: "a文件/HPGLFILE/" in the drive-Z folder.
    CMyStringW strSourceFolder;
    // Result folders; empty: "plt2curve/" in the drive-Z folder.
    CMyStringW strTargetFolder;
    // Positions in the sorted drawing list that the run converts; empty:
    // every listed drawing. A position outside the list is the report.
    CMyArray<int> gnFilePos;
    // Test2's source root and destination; empty: "plt_src/" and "plt/" in
    // the drive-Z folder.
    CMyStringW strTest2Source;
    CMyStringW strTest2Dest;
    // Host names searched besides the discovered ones.
    CMyArray<CMyStringW> gcHostName;

    CPltConvTester_Settings();
};
// The process's settings; change them only while no run is going.
CPltConvTester_Settings& PltConvTesterSettings();

// What a result step or a file step ended with.
enum EPltConvOutcome { kPltSame = 0, kPltWritten = 1, kPltReport = -1, kPltNoCurve = 2 };

// Called once per curve (nCurve >= 0) when its result step ends, and once
// per drawing that joins to no curve (nCurve -1, kPltNoCurve) or whose file
// step raised the report (nCurve -1, kPltReport); any thread. Empty: none.
using PltConvObserver = std::function<void(int nFile, int nCurve, int outcome, int callerProcess)>;
void SetPltConvObserver(PltConvObserver observer);

// The number of cluster slots (local testers included) of the last run of
// this process; 0 before the first.
int PltConvTester_LastRunSlots();

// The result folder of drawing below source in target ("/" separators,
// folders ending in "/").
CMyStringW PltConvTester_ResultFolder(const CMyStringW& source, const CMyStringW& target, const CMyStringW& drawing);
