// The multi-input multi-output minimum search: looks for the point X (n
// inputs) at which an objective's outputs Y (m values) have the smallest sum
// of squares, by a best-first search over a small open list of nodes.
//
// One generic driver serves every caller; a form fixes what differs between
// them (open-list size, break limit, display, state files, time and loop
// limits, the break test of the weighted inverse, the column check of the
// node expansion). The objective must be safe to call from several threads at
// once on different points; it may use the running thread's record
// (PlanningThreadStateGet()) for its working state.
//
// Randomness comes from the calling thread's generator (threadstate.h): the
// same generator state at the start gives the same result whatever the
// number of threads. Progress lines go to standard error while the calling
// thread's DisplayFlag is 1, written and flushed once a pass and when the
// search ends.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Y = f(X): writes the outputs for the point x (n values) into y.
using SearchFunction = std::function<void(const double* x, int n, std::vector<double>& y)>;
// True when the point already meets the caller's goal (weighted inverse).
using SearchBreakTest = std::function<bool(const double* x, int n)>;

struct SearchForm {
    int OpenListSize = 8;             // 1, 4 or 8
    int32_t MaxBreakCount = 20;       // stop when Global_BreakCount exceeds it
    double DisplayFlag = 1.0;         // set on the calling thread at the start
    bool CheckPreGradientColumn = false;  // node expansion: PreGradientE must be one column
    double DerivStep = 1e-5;          // derivative matrix step of the node expansion
    double LineFitStep = 1e-5;        // line fit step of the zero search
    SearchBreakTest BreakTest;        // empty: none; else tested at the best point before each step
};

// State files: plain file names (no folder part) of at most 52 characters in
// the store's folder; empty means none. Named: the messages carry the load
// name (the 8-bit form); otherwise the messages are the plain texts.
struct SearchFiles {
    std::u16string Load, Save;
    bool Named = false;
};

// Time and loop limits; absent ones are not tested.
struct SearchLimits {
    bool HasTime = false;
    double MaxCalTimeSec = 0;
    bool HasLoop = false;
    int32_t MaxCalLoopCount = 0;
};

struct SearchResult {
    std::vector<double> X;  // Global_OptimizeX (n)
    std::vector<double> Y;  // Global_OptimizeY (m)
    double YNorm2 = 0;      // Global_OptimizeYNorm2
    int32_t MainLoopCount = 0;
};

// The driver. X0 must hold at least one value. Names that are not plain file
// names, or are longer than 52 characters, raise "Assertion failed." before
// the search starts.
// Appends v as printf writes it with "%.<precision>g" (form 'g') or
// "%.<precision>f" (form 'f') in the C locale: the reports' numbers, made
// without parsing a format.
void SearchAppendNumber(std::string& out, double v, char form, int precision);

SearchResult MIMO_MinimizePoint_Search(const SearchForm& form, const SearchFunction& f, const std::vector<double>& X0,
                                       const SearchFiles& files = {}, const SearchLimits& limits = {});

// ---- the forms by caller ----

// Weighted serial inverse: one node, break limit 10, no files, display 0,
// break test before each step.
SearchForm SearchFormWeightedInverse(SearchBreakTest breakTest);
// Optic calibration (A): 8 nodes, the break limit (nullptr: 500; below 1 is
// "Assertion failed."), files with plain messages, optional time limit
// (nullptr: none), one-column check.
SearchResult MinimumSearchOptic(const SearchFunction& f, const std::vector<double>& X0, const int32_t* maxBreakCount,
                                const double* maxCalTimeSec, std::u16string_view saveName,
                                std::u16string_view loadName);
// Space transform of an outline (C): 4 nodes, 500, files with named messages
// (UTF-8 names), time and loop limits, one-column check.
SearchResult MinimumSearchSpaceTransform(const SearchFunction& f, const std::vector<double>& X0,
                                         std::string_view saveName, std::string_view loadName, double maxCalTimeSec,
                                         int32_t maxCalLoopCount, double lineFitStep = 1e-5);
// Outline line-time query, one value (B): 8 nodes, 20.
SearchResult MinimumSearchNearestPoint(const SearchFunction& f, double x0);
// Outline line-time query over two outlines, two values (D): 1 node, 50.
SearchResult MinimumSearchTwoOutlines(const SearchFunction& f, const double x0[2]);
// Outline line-time query with the caller's break limit (E): 8 nodes.
SearchResult MinimumSearchNearestPointLimit(const SearchFunction& f, double x0, int32_t maxBreakCount);
