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

// The centres of the arc records: an arc (drawn or, with the pen up, only
// moving the pen) turns the pen position about its centre, so every position
// an arc makes lies at an earlier position's distance from that centre.
inline std::vector<std::pair<double, double>> ArcCentres(const PLT_CMD* rec, size_t n) {
    std::vector<std::pair<double, double>> c;
    for (size_t i = 0; i < n; ++i)
        if (rec[i].fType == 25) c.emplace_back(rec[i].fParam[0], rec[i].fParam[1]);
    return c;
}

inline bool SameRadius(double x, double y, double kx, double ky, const std::pair<double, double>& c) {
    const double d = std::hypot(x - c.first, y - c.second), r = std::hypot(kx - c.first, ky - c.second);
    return std::fabs(d - r) <= 1e-5 * (1 + r + std::fabs(c.first) + std::fabs(c.second));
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
        std::vector<std::pair<double, double>> reached{{0, 0}};  // plotter units
        const PLT_CMD* rec = reinterpret_cast<const PLT_CMD*>(records.GetPtr());
        bool nonFinite = false;
        for (size_t i = 0; i < n; ++i) {
            const double x = rec[i].fParam[0], y = rec[i].fParam[1];
            known.insert(Bits(x * scale, y * scale));
            reached.emplace_back(x, y);
            for (float f : rec[i].fParam)
                if (!std::isfinite(f)) nonFinite = true;
        }
        // The pen positions arcs leave, drawn or not: a polyline record puts
        // the pen on its point, an arc turns it about the centre by its angle
        // (degrees, counterclockwise). A run of arcs with the pen up leaves
        // positions no curve shows, and a later arc turns about them.
        double px = 0, py = 0;
        for (size_t i = 0; i < n; ++i) {
            if (rec[i].fType == 10) {
                px = rec[i].fParam[0];
                py = rec[i].fParam[1];
            } else if (rec[i].fType == 25) {
                const double cx = rec[i].fParam[0], cy = rec[i].fParam[1];
                // In double, as the walk turns it: the float's division by
                // 180 would give a huge angle another turn.
                const double a = static_cast<double>(rec[i].fParam[2]) / 180 * 3.141592653589793;
                const double dx = px - cx, dy = py - cy;
                px = cx + dx * std::cos(a) - dy * std::sin(a);
                py = cy + dx * std::sin(a) + dy * std::cos(a);
                reached.emplace_back(px, py);
            }
        }
        const auto centres = ArcCentres(rec, n);
        // Points that are not a record's own: each must lie at the distance of
        // a point already reached from an arc's centre (arc samples and the
        // positions arcs leave). Accepted points are reached in turn.
        std::vector<std::pair<double, double>> open;
        for (int c = 0; c < curves.GetSize(); ++c)
            for (int k = 0; k < curves[c].cPoints.GetSize(); ++k) {
                const double x = curves[c].cPoints[k].m_Val[0], y = curves[c].cPoints[k].m_Val[1];
                if (known.count(Bits(x, y))) continue;
                if (!std::isfinite(x) || !std::isfinite(y)) {
                    if (!nonFinite) return "curve " + std::to_string(c) + " has a point that is not finite";
                    continue;
                }
                open.emplace_back(x / scale, y / scale);
            }
        for (bool progress = true; progress && !open.empty();) {
            progress = false;
            for (size_t i = 0; i < open.size();) {
                bool ok = false;
                for (const auto& ctr : centres) {
                    for (const auto& r : reached)
                        if (SameRadius(open[i].first, open[i].second, r.first, r.second, ctr)) {
                            ok = true;
                            break;
                        }
                    if (ok) break;
                }
                if (ok) {
                    reached.push_back(open[i]);
                    open.erase(open.begin() + static_cast<long>(i));
                    progress = true;
                } else {
                    ++i;
                }
            }
        }
        if (!open.empty()) return "a curve point is neither a record's point nor reached by an arc";
    }
    return "";
}
