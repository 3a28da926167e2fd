// The curve editor's whole-curve table and copy.
//   BM_CurveTableSave / BM_CurveTableLoad: Save_TableText / Load_TableText
//     (SaveTableBin / LoadTableBin) of a 10,000-command curve.
//   BM_LibcsvWriteRows / BM_LibcsvParseRows: the same rows written and
//     parsed with libcsv (UTF-8).
//   BM_CurveAssign: CCurve_Edit::operator= of a 10,000-command planned curve.
//   BM_PlainVectorCopy: a std::vector of plain structs holding the same numbers.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "axisplus/curve/curve_edit.h"
#include "platform/win/textconv.h"

#ifdef ZR_HAVE_LIBCSV
#include <csv.h>
#endif

namespace {

constexpr int kCommands = 10000;

CCurve_Edit& Curve(bool bPlanned) {
    static CCurve_Edit curves[2];
    CCurve_Edit& e = curves[bPlanned ? 1 : 0];
    if (e.Get_Cmd_Count() != 0) return e;
    for (int i = 0; i < kCommands; ++i) {
        CCurve_Edit::C_Cmd c;
        c.nAttr = 0;
        c.nMark = i;
        c.giAxis.Add(0);
        c.giAxis.Add(1);
        for (int p = 0; p < 2; ++p) {
            CMyArray<double> pt;
            pt.Add(i + p * 0.5);
            pt.Add(i * 0.25 + p);
            c.gcCmd_Pos.Add(pt);
            c.gfCmd_Vel.Add(10.0 + p);
        }
        for (int a = 0; a < 2; ++a) {
            c.cAxis_Param.giAxis.Add(a);
            c.cAxis_Param.gfAxis_Vel.Add(100);
            c.cAxis_Param.gfAxis_Acc.Add(1000);
            c.cAxis_Param.gfAxis_Jerk.Add(10000);
            c.cAxis_Param.gbCombVel.Add(1);
        }
        if (bPlanned) {
            c.fEnd_LineTime = i;
            c.fEnd_RunTime = i * 0.1;
            for (int p = 0; p < 8; ++p) {
                CMyArray<double> row;
                row.Add(i + p * 0.1);
                row.Add(i - p * 0.1);
                c.gcAxis_Pos.Add(row);
                c.gcOutline_Pos.Add(row);
                c.gfOutline_Time.Add(p * 0.01);
            }
        }
        e.m_gcCmd.Add(c);
    }
    return e;
}

// The rows of the curve as (key, value) UTF-8 pairs.
std::vector<std::pair<std::string, std::string>> Rows() {
    CAutoSave2Table::tDataBase db;
    db.m_nMode = 0;
    Curve(false).IteratorAutoSave2Table(db);
    std::vector<std::pair<std::string, std::string>> rows;
    for (int r = 0; r < db.m_cSheet.Get_Row_Count(); ++r)
        rows.emplace_back(Utf16ToUtf8(db.m_cSheet(r, 0).GetBuffer()), Utf16ToUtf8(db.m_cSheet(r, 1).GetBuffer()));
    return rows;
}

void BM_CurveTableSave(benchmark::State& state) {
    CCurve_Edit& e = Curve(false);
    for (auto _ : state) {
        CMyArray<char> bytes;
        benchmark::DoNotOptimize(e.SaveTableBin(bytes));
    }
}
BENCHMARK(BM_CurveTableSave)->Unit(benchmark::kMillisecond);

void BM_CurveTableLoad(benchmark::State& state) {
    CMyArray<char> bytes;
    Curve(false).SaveTableBin(bytes);
    for (auto _ : state) {
        CCurve_Edit back;
        benchmark::DoNotOptimize(back.LoadTableBin(bytes, 1));
    }
}
BENCHMARK(BM_CurveTableLoad)->Unit(benchmark::kMillisecond);

#ifdef ZR_HAVE_LIBCSV
void BM_LibcsvWriteRows(benchmark::State& state) {
    const auto rows = Rows();
    for (auto _ : state) {
        std::string out;
        std::vector<char> cell;
        for (const auto& [k, v] : rows) {
            cell.resize(k.size() * 2 + 2);
            out.append(cell.data(), csv_write(cell.data(), cell.size(), k.data(), k.size()));
            out.push_back(',');
            cell.resize(v.size() * 2 + 2);
            out.append(cell.data(), csv_write(cell.data(), cell.size(), v.data(), v.size()));
            out += "\r\n";
        }
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_LibcsvWriteRows)->Unit(benchmark::kMillisecond);

void BM_LibcsvParseRows(benchmark::State& state) {
    std::string text;
    for (const auto& [k, v] : Rows()) text += k + "," + v + "\r\n";
    for (auto _ : state) {
        std::vector<std::string> cells;
        csv_parser p;
        csv_init(&p, CSV_APPEND_NULL);
        auto field = [](void* s, size_t n, void* out) {
            static_cast<std::vector<std::string>*>(out)->emplace_back(static_cast<char*>(s), n);
        };
        csv_parse(&p, text.data(), text.size(), field, nullptr, &cells);
        csv_fini(&p, field, nullptr, &cells);
        csv_free(&p);
        benchmark::DoNotOptimize(cells.data());
    }
}
BENCHMARK(BM_LibcsvParseRows)->Unit(benchmark::kMillisecond);
#endif

void BM_CurveAssign(benchmark::State& state) {
    CCurve_Edit& src = Curve(true);
    for (auto _ : state) {
        CCurve_Edit dst;
        dst = src;
        benchmark::DoNotOptimize(dst.m_gcCmd.GetData());
    }
}
BENCHMARK(BM_CurveAssign)->Unit(benchmark::kMillisecond);

// The same numbers as plain structs with inner vectors.
struct PlainCmd {
    int nMark, nAttr;
    std::vector<int> axes;
    std::vector<std::vector<double>> points, axisPos, outline;
    std::vector<double> vel, outlineTime;
    std::vector<int> pAxes, pComb;
    std::vector<double> pVel, pAcc, pJerk;
    double endLine, endRun;
};

void BM_PlainVectorCopy(benchmark::State& state) {
    std::vector<PlainCmd> src;
    const CCurve_Edit& e = Curve(true);
    for (int i = 0; i < e.Get_Cmd_Count(); ++i) {
        const auto& c = e.m_gcCmd[i];
        PlainCmd p{c.nMark, c.nAttr, {0, 1}, {}, {}, {}, {10, 11}, {}, {0, 1}, {1, 1}, {100, 100}, {1000, 1000},
                   {10000, 10000}, c.fEnd_LineTime, c.fEnd_RunTime};
        for (int k = 0; k < c.gcCmd_Pos.GetSize(); ++k)
            p.points.emplace_back(c.gcCmd_Pos[k].GetData(), c.gcCmd_Pos[k].GetData() + 2);
        for (int k = 0; k < c.gcAxis_Pos.GetSize(); ++k) {
            p.axisPos.emplace_back(c.gcAxis_Pos[k].GetData(), c.gcAxis_Pos[k].GetData() + 2);
            p.outline.emplace_back(c.gcOutline_Pos[k].GetData(), c.gcOutline_Pos[k].GetData() + 2);
            p.outlineTime.push_back(c.gfOutline_Time[k]);
        }
        src.push_back(std::move(p));
    }
    for (auto _ : state) {
        std::vector<PlainCmd> dst;
        dst = src;
        benchmark::DoNotOptimize(dst.data());
    }
}
BENCHMARK(BM_PlainVectorCopy)->Unit(benchmark::kMillisecond);

}  // namespace
