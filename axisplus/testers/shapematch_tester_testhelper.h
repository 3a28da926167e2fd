// Point files and table reading for the tests of the shape-matching tester.
#pragma once

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace testerstest {

// An asymmetric open outline of `rows` points bent by `bend`, as CSV text
// with a third column the reader ignores.
inline std::string OutlineCsv(int rows, double bend, double noise = 0.0) {
    std::ostringstream out;
    out.precision(17);
    for (int i = 0; i < rows; ++i) {
        const double s = i * 30.0 / (rows - 1);
        const double wobble = noise * std::sin(7.3 * i);
        out << s << "," << 0.02 * bend * s * s + 3 * std::sin(0.25 * s) + wobble << ",x" << (i + 1 < rows ? "\r\n" : "");
    }
    return out.str();
}

// The cells of a CSV file, row by row (no quoting).
inline std::vector<std::vector<std::string>> ReadCsv(const std::string& path) {
    std::vector<std::vector<std::string>> rows;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::vector<std::string> cells;
        std::stringstream ss(line);
        for (std::string cell; std::getline(ss, cell, ',');) cells.push_back(cell);
        rows.push_back(cells);
    }
    return rows;
}

// The three table files of a run below zdir, in save order.
inline std::vector<std::string> ShapeMatchTables(const std::string& zdir) {
    return {zdir + "Curve2D_MatchShape_MaxErr.csv", zdir + "Curve2D_MatchShape_DistanceNormErr.csv",
            zdir + "Curve2D_MatchShape_AllNormErr.csv"};
}

}  // namespace testerstest
