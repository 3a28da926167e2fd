// The plot views: the XY plotter's Draw of a dense polyline against raw cairo
// stroking the same pixel points, and a curve shown through the plot window's
// Plot (replace the curve, rebuild the graphs, redraw, write the PNG).
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <string>
#include <vector>

#include "basekit/plot/xyploter.h"
#include "basekit/plot/zrplot.h"
#include "plot_bench_curves.h"

namespace {

constexpr int kWidth = 800, kHeight = 600;

struct Curve {
  CMyArray<double> x, y;
};

Curve Points(int n) {
  const zr_bench::PlotCurve& c = zr_bench::SineWithNoise(n);
  Curve out;
  out.x.SetData(c.keys.data(), n);
  out.y.SetData(c.values.data(), n);
  return out;
}

void BM_XYPloterDraw(benchmark::State& state) {
  Curve c = Points(int(state.range(0)));
  CXYPloter p;
  p.SetDrawArea(0, 0, kWidth, kHeight, 1);
  p.SetDiapArea(0, 20, -1.3, 1.3);
  p.SetData(c.x, c.y);
  for (auto _ : state) p.Draw();
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_XYPloterDraw)->Arg(100000)->Unit(benchmark::kMillisecond);

// The same pixel points (the plotter's own transform) as one cairo polyline.
void BM_RawCairoXYPolyline(benchmark::State& state) {
  Curve c = Points(int(state.range(0)));
  CXYPloter p;
  p.SetDrawArea(0, 0, kWidth, kHeight, 1);
  p.SetDiapArea(0, 20, -1.3, 1.3);
  std::vector<int> px(size_t(c.x.GetSize())), py(px.size());
  for (int i = 0; i < c.x.GetSize(); ++i) p.TranslateToDrawPoint(0, 0, kWidth, kHeight, c.x[i], c.y[i], px[size_t(i)], py[size_t(i)]);
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
  for (auto _ : state) {
    cairo_t* cr = cairo_create(s);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_line_width(cr, 1);
    cairo_set_source_rgb(cr, 0, 0, 0);
    for (size_t i = 0; i < px.size(); ++i) {
      if (i == 0)
        cairo_move_to(cr, px[i] + 0.5, py[i] + 0.5);
      else
        cairo_line_to(cr, px[i] + 0.5, py[i] + 0.5);
    }
    cairo_stroke(cr);
    cairo_destroy(cr);
    cairo_surface_flush(s);
  }
  cairo_surface_destroy(s);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RawCairoXYPolyline)->Arg(100000)->Unit(benchmark::kMillisecond);

// A curve shown through CZRPlot::Plot in an open (headless) 500 × 400 window:
// the data replaced, the graphs rebuilt, the back buffer redrawn and written.
void BM_PlotWindowPlot(benchmark::State& state) {
  Curve c = Points(int(state.range(0)));
  CZRPlot plot;
  plot.Plot(CString(u"bench"), c.x, c.y, 0, 500, 400, CZRGraph::SolidLine, CString(u""));
  const std::string png = "/tmp/plot_views_bench_window.png";
  for (auto _ : state) {
    plot.Plot(CString(u"bench"), c.x, c.y, 0, 500, 400, CZRGraph::SolidLine, CString(u""));
    plot.WrapLock();
    plot.replot();
    plot.SaveToPng(png);
    plot.WrapUnlock();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PlotWindowPlot)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
