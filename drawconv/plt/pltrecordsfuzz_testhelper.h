// One fuzz input through the record walker, the group splitter and the PLT
// adapter's element walk, shared by the libFuzzer target
// (fuzz/drawconv_records_fuzz.cpp) and the replay test of the inputs kept
// under drawconv/testdata/fuzz/records/.
//
// The input is a record file: any bytes, cut to whole 44-byte records, so
// NaN and infinite floats, unknown types and runs cut short all occur.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "basekit/system/mymemfile.h"
#include "drawconv/plt/executepltcmd.h"
#include "drawconv/plt/pltcurvewalk.h"
#include "drawconv/plt/pltrecord.h"

namespace pltrecordsfuzz {

inline std::pair<uint64_t, uint64_t> Bits(double x, double y) {
    std::pair<uint64_t, uint64_t> b;
    std::memcpy(&b.first, &x, 8);
    std::memcpy(&b.second, &y, 8);
    return b;
}

// True when p (in plotter units) lies on the circle of an arc group.
inline bool OnAnArc(const CPltCmdArray& groups, double x, double y) {
    for (int i = 0; i < groups.GetSize(); ++i) {
        const SPLITED_PLT_CMD* g = groups.GetAt(i);
        if (g == nullptr || g->type != 25 || g->points.GetSize() != 1) continue;
        const double cx = g->param[1], cy = g->param[2];
        const double r = std::hypot(g->points[0].x - cx, g->points[0].y - cy);
        if (!std::isfinite(r) || !std::isfinite(cx) || !std::isfinite(cy)) {
            if (!std::isfinite(x) || !std::isfinite(y)) return true;  // samples of a broken arc
            continue;
        }
        const double d = std::hypot(x - cx, y - cy);
        if (std::fabs(d - r) <= 1e-6 * (1 + r + std::fabs(cx) + std::fabs(cy))) return true;
    }
    return false;
}

}  // namespace pltrecordsfuzz

// Runs the input with one angle threshold; returns "" or the broken invariant.
inline std::string RunRecordsFuzzInput(const uint8_t* data, size_t size, double threshold) {
    using namespace pltrecordsfuzz;
    const size_t n = size / sizeof(PLT_CMD);
    CMyMemFile records(1024);
    if (n > 0) records.Write(data, static_cast<unsigned>(n * sizeof(PLT_CMD)));
    records.SeekToBegin();

    // The walk: each call takes at least one record or ends (0 / -1).
    PLT_SPLIT_STATE state;
    state.input = &records;
    state.mode = 2;
    state.angleThreshold = threshold;
    CMyMemFile group(1024);
    for (size_t calls = 0;; ++calls) {
        if (calls > n + 1) return "the walk does not end";
        const int before = state.index;
        const int r = CExecutePltCmd::GetNextCmdGroup(&state, &group);
        if (r == 0 || r == -1) break;
        if (state.index <= before) return "a call took no record";
        if (group.GetLength() == 0 || group.GetLength() % sizeof(PLT_CMD) != 0) return "a group without whole records";
    }

    // The events, then the adapter's walk over whatever groups were made.
    CSplitePltCmd2Group splitter;
    CPltCmdArray groups;
    records.SeekToBegin();
    const int split = splitter.Split(&records, &groups, threshold);
    if (split != 0 && split != 1) return "split result out of range";
    for (int option : {0, 1}) {
        CMyArray<IC_My2DFileTranslate::t2DCurve> curves;
        std::string why;
        PltGroupsToCurves(groups, option, curves, &why);
        const double scale = PltCurveScale(option);
        std::set<std::pair<uint64_t, uint64_t>> known{Bits(0 * scale, 0 * scale)};
        const PLT_CMD* rec = reinterpret_cast<const PLT_CMD*>(records.GetPtr());
        for (size_t i = 0; i < n; ++i) {
            const double x = rec[i].fParam[0], y = rec[i].fParam[1];
            known.insert(Bits(x * scale, y * scale));
        }
        for (int c = 0; c < curves.GetSize(); ++c) {
            for (int k = 0; k < curves[c].cPoints.GetSize(); ++k) {
                const double x = curves[c].cPoints[k].m_Val[0], y = curves[c].cPoints[k].m_Val[1];
                if (known.count(Bits(x, y))) continue;
                if (!OnAnArc(groups, x / scale, y / scale))
                    return "curve " + std::to_string(c) + " point " + std::to_string(k) +
                           " is neither a record's point nor an arc sample";
            }
        }
    }
    return "";
}
