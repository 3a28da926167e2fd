// Plotting a dense curve: the plot engine (setData, replot, PNG) against raw
// cairo stroking every point of the same curve as one polyline.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <string>
#include <vector>

#include "basekit/plot/zrplotter.h"
#include "plot_bench_curves.h"

namespace {
using Curve = zr_bench::PlotCurve;
using zr_bench::SineWithNoise;

std::string TempPng(const char* name) { return std::string("/tmp/") + name + ".png"; }

void BM_PlotEngine(benchmark::State& state) {
  const Curve& c = SineWithNoise(int(state.range(0)));
  CMutilCurveXYPloter p;
  p.setViewport(CRect(0, 0, 500, 400));
  CZRAxisRect* r = p.defaultAxisRect();
  CZRGraph* g = p.addGraph(r->axis(CZRAxis::BottomAxis), r->axis(CZRAxis::LeftAxis));
  r->axis(CZRAxis::BottomAxis)->setRange(0, 20);
  r->axis(CZRAxis::LeftAxis)->setRange(-1.3, 1.3);
  g->setPen(CZRPen(0x0000FF, 2, 0));
  for (auto _ : state) {
    g->setData(c.keys, c.values);
    p.replot();
    p.SaveToPng(TempPng("plot_bench_engine"));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PlotEngine)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_ReplotAfterPan(benchmark::State& state) {
  const Curve& c = SineWithNoise(1000000);
  CMutilCurveXYPloter p;
  p.setViewport(CRect(0, 0, 500, 400));
  CZRAxisRect* r = p.defaultAxisRect();
  CZRAxis* key = r->axis(CZRAxis::BottomAxis);
  CZRGraph* g = p.addGraph(key, r->axis(CZRAxis::LeftAxis));
  r->axis(CZRAxis::LeftAxis)->setRange(-1.3, 1.3);
  g->setData(c.keys, c.values);
  double shift = 0;
  for (auto _ : state) {
    shift = shift > 5 ? 0 : shift + 0.01;
    key->setRange(shift, 15 + shift);
    p.replot();
  }
}
BENCHMARK(BM_ReplotAfterPan)->Unit(benchmark::kMillisecond);

void BM_RawCairoPolyline(benchmark::State& state) {
  const Curve& c = SineWithNoise(int(state.range(0)));
  for (auto _ : state) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 500, 400);
    cairo_t* cr = cairo_create(s);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_line_width(cr, 2);
    cairo_set_source_rgb(cr, 1, 0, 0);
    for (size_t i = 0; i < c.keys.size(); ++i) {
      const double x = c.keys[i] / 20 * 500, y = 200 - c.values[i] * 150;
      if (i == 0)
        cairo_move_to(cr, x, y);
      else
        cairo_line_to(cr, x, y);
    }
    cairo_stroke(cr);
    cairo_surface_write_to_png(s, TempPng("plot_bench_raw").c_str());
    cairo_destroy(cr);
    cairo_surface_destroy(s);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RawCairoPolyline)->Arg(1000000)->Unit(benchmark::kMillisecond);
}  // namespace
