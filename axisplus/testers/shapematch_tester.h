// The shape-matching tester's run: every ordered pair of scanned point sets
// (a set against itself included) is matched a hundred rounds on a cluster
// worker, and the errors of every round land in three CSV tables, one row
// per pair, for a developer to read.
//
// Curve2D_MatchShape_ClusterTester::Test():
//  - point sets: every file below the point folder (sub-folders included),
//    sorted; CSV, x in column 0, y in column 1; sets of fewer than 100 rows
//    are skipped; n sets give n x n pairs, pair k = s * n + t;
//  - cluster: the configured hosts and this PC, one worker per host, the
//    extension, class (twice) and client libraries deployed; each worker is
//    connected to this PC's controller server, one after the other;
//  - pair k on worker w: 11 line times j / 10 of the source's total, 1000 s
//    per match, 10 iterations, 100 rounds; a connected worker's library is
//    reloaded (and the worker connected again) before every 50th pair of its
//    tester; local testers run in this process and have no library to reload;
//  - tables "Curve2D_MatchShape_MaxErr.csv", "..._DistanceNormErr.csv" and
//    "..._AllNormErr.csv" in the drive-Z folder: read at the start (cells of
//    an earlier, larger run stay), row k column 0 "s->t", columns 1 to 100 the
//    round values (16 significant digits); written every 10th pair and at the
//    end; closing the "MatchShape 测试" dialog stops the run after the pairs
//    in progress, and the final save still runs;
//  - final save: a failed write shows the path and the three writes start
//    again; with no user to close the file elsewhere, three failed passes end
//    the save with the report naming the path.
#pragma once

#include <functional>

#include "axisplus/testers/clustertester.h"
#include "basekit/dialogs/parameteractiveinoutdlg.h"

struct CShapeMatchTester_Settings {
    // Folder of the point files; empty: "ScanningPoints/" in the program's folder.
    CMyStringW strPointFolder;
    // The three hosts searched besides this PC, and the host search's three
    // ignore rules (two names and an address pattern); empty entries unused.
    CMyArray<CMyStringW> gcHostName;
    CMyArray<CMyStringW> gcIgnoreRule;
    // Rounds per pair (the tables' value columns); a shorter run for a
    // quick check of the machinery.
    int nCalRound = 100;
    // Final-save passes without a user before the report.
    int nHeadlessSavePasses = 3;
    // The library every worker loads; empty: the file of the module holding
    // this code.
    CMyStringW strWorkerLibrary;
    // The host search's gather folder (it holds the host list file); empty:
    // the connection step's default.
    CMyStringW strGatherDir;

    CShapeMatchTester_Settings();
};
// The process's settings; change them only while no run is going.
CShapeMatchTester_Settings& ShapeMatchTesterSettings();

// The table files of a run, in save order (MaxErr, DistanceNormErr, AllNormErr).
CMyArray<CMyStringW> ShapeMatchTester_TablePaths();

// Called after pair k's results are in the sheets (and written when k is a
// multiple of 10), on the pair's worker thread, with the rows dialog; a test
// closes it to stop the run. Empty: none.
void SetShapeMatchPairObserver(std::function<void(int k, CParameterActiveInOutDlg& rows)> observer);
