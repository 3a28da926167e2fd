// The parameter dialogs, each beside its plain peer:
//  - one live-dialog update pass over 200 unchanged rows of mixed kinds vs a
//    loop that does the same reads, parses and compares on std::u16string
//    (target: within 3x, and under 1% of the 20 ms period);
//  - UpdateStringListBox with 1,000 unchanged items vs plain compares of the
//    same strings (target: within 3x);
//  - a menu page's DrawDc on a mouse move vs the same fills and texts drawn
//    with raw cairo and pango (target: within 1.5x).
#include <benchmark/benchmark.h>

#include <cairo.h>
#include <pango/pangocairo.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "basekit/dialogs/mypopupmenu.h"
#include "basekit/dialogs/parameteractiveinoutdlg.h"
#include "platform/ui/uiinject.h"
#include "platform/win/crtnum.h"

namespace {

constexpr int kRows = 200;

class BenchDlg : public CParameterActiveInOutDlg {
 public:
  void Pass() { BiDirUpdate(); }
};

struct LiveRows {
  std::vector<double> d = std::vector<double>(kRows, 1.5);
  std::vector<int> i = std::vector<int>(kRows, 7);
  std::vector<int> b = std::vector<int>(kRows, 1);
  std::vector<CString> s = std::vector<CString>(kRows, CString(u"text"));
};

void BM_LiveUpdatePass(benchmark::State& state) {
  LiveRows rows;
  BenchDlg dlg;
  for (int r = 0; r < kRows; ++r) {
    const int col = r / 50;
    switch (r % 4) {
      case 0: dlg.AddDataEdit(u"d", col, 4, rows.d[size_t(r)], 3, 1, 0, nullptr); break;
      case 1: dlg.AddDataEdit(u"i", col, 4, rows.i[size_t(r)], 1, 0, nullptr); break;
      case 2: dlg.AddDataEditBool(u"b", col, 4, rows.b[size_t(r)], 1, 0, nullptr); break;
      default: dlg.AddDataEdit(u"s", col, 4, rows.s[size_t(r)], 1, 0, nullptr); break;
    }
  }
  dlg.SetCaptionName(u"bench live");
  dlg.SetActiveUpdateTime(1000000);  // passes run only when measured
  dlg.Async_DoParameterDlg(0, 0, 1.0f, 0, nullptr);
  struct Arg {
    BenchDlg* dlg;
    benchmark::State* state;
  } arg{&dlg, &state};
  // The pass runs on the dialog's thread, as it does under its timer.
  UiRunOnOwner(dlg.m_hWnd, [](void* p) {
    auto* a = static_cast<Arg*>(p);
    for (auto _ : *a->state) a->dlg->Pass();
  }, &arg);
  dlg.Sync_CloseWindow(0);
}
BENCHMARK(BM_LiveUpdatePass)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_PlainUpdatePass(benchmark::State& state) {
  std::vector<std::u16string> texts(kRows), shown(kRows);
  std::vector<double> shadowD(kRows, 1.5), d(kRows, 1.5);
  std::vector<int> shadowI(kRows, 7), iv(kRows, 7);
  for (int r = 0; r < kRows; ++r) texts[size_t(r)] = shown[size_t(r)] = r % 4 == 0 ? u"1.500" : u"7";
  for (auto _ : state) {
    int changes = 0;
    for (int r = 0; r < kRows; ++r) {
      const std::u16string t = texts[size_t(r)];
      if (t != shown[size_t(r)]) ++changes;
      if (r % 4 == 0) changes += _wtof(t.c_str()) != shadowD[size_t(r)] && d[size_t(r)] != shadowD[size_t(r)];
      else changes += _wtoi(t.c_str()) != shadowI[size_t(r)] && iv[size_t(r)] != shadowI[size_t(r)];
    }
    benchmark::DoNotOptimize(changes);
  }
}
BENCHMARK(BM_PlainUpdatePass)->Unit(benchmark::kMicrosecond);

void BM_UpdateStringListBox(benchmark::State& state) {
  CWnd parent;
  parent.CreateEx(0, u"ZrBench", u"", WS_POPUP, CRect(0, 0, 300, 300), nullptr, 0);
  CMyListBox lb;
  lb.Create(WS_CHILD | WS_VISIBLE | WS_VSCROLL, CRect(0, 0, 200, 200), &parent, 1);
  CMyArray<CString> items;
  for (int i = 0; i < 1000; ++i) items.Add(CString(std::u16string(u"item number ") + char16_t(u'0' + i % 10)));
  lb.UpdateStringListBox(items);
  for (auto _ : state) lb.UpdateStringListBox(items);
}
BENCHMARK(BM_UpdateStringListBox)->Unit(benchmark::kMicrosecond);

void BM_PlainStringCompares(benchmark::State& state) {
  std::vector<std::u16string> a, b;
  for (int i = 0; i < 1000; ++i) a.push_back(std::u16string(u"item number ") + char16_t(u'0' + i % 10));
  b = a;
  for (auto _ : state) {
    int same = 0;
    for (size_t i = 0; i < a.size(); ++i) {
      const std::u16string copy = b[i];
      same += copy == a[i];
    }
    benchmark::DoNotOptimize(same);
  }
}
BENCHMARK(BM_PlainStringCompares)->Unit(benchmark::kMicrosecond);

void BM_MenuPageDraw(benchmark::State& state) {
  CMyDlgBase::InitClass();
  CMyPopUpMenuPage page;
  page.AppendMenuItem(u"Open a file", 1);
  page.AppendDivideLine();
  page.AppendMenuItem(u"Save the picture", 2);
  page.AppendMenuItem(u"Close", 3);
  page.GetCanvas().SetBackDrawSize(140, 65);
  for (auto _ : state) page.DrawDc();
}
BENCHMARK(BM_MenuPageDraw)->Unit(benchmark::kMicrosecond);

void BM_MenuPageRawCairo(benchmark::State& state) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 140, 65);
  cairo_t* cr = cairo_create(s);
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_from_string("Sans");
  pango_font_description_set_absolute_size(font, 14 * PANGO_SCALE);
  pango_layout_set_font_description(layout, font);
  const char* texts[] = {"Open a file", "Save the picture", "Close"};
  for (auto _ : state) {
    cairo_set_source_rgb(cr, 0xF0 / 255.0, 0xF0 / 255.0, 0xF0 / 255.0);
    cairo_paint(cr);
    int y = 0;
    for (int i = 0; i < 3; ++i) {
      cairo_set_source_rgb(cr, 0, 0, 0);
      cairo_move_to(cr, 6, y);
      pango_layout_set_text(layout, texts[i], -1);
      pango_cairo_show_layout(cr, layout);
      y += 20;
      if (i == 0) {
        cairo_set_source_rgb(cr, 0xB4 / 255.0, 0xB4 / 255.0, 0xB4 / 255.0);
        cairo_set_line_width(cr, 2);
        cairo_move_to(cr, 6, y + 2);
        cairo_line_to(cr, 134, y + 2);
        cairo_stroke(cr);
        y += 5;
      }
    }
  }
  pango_font_description_free(font);
  g_object_unref(layout);
  cairo_destroy(cr);
  cairo_surface_destroy(s);
}
BENCHMARK(BM_MenuPageRawCairo)->Unit(benchmark::kMicrosecond);

}  // namespace
