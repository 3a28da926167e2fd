// The window model's messaging and the canvas, each beside its plain peer:
//  - cross-thread PostMessage to dispatch vs a mutex and condition-variable queue;
//  - SendMessage round trip vs a std::promise round trip;
//  - DrawContinueLine (10,000 points), PainBackGround, Text (100 characters)
//    and BitBlt2TargetDc at 1920 × 1080 vs the same raw cairo and pango calls.
#include <benchmark/benchmark.h>

#include <cairo.h>
#include <pango/pangocairo.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include "basekit/dialogs/drawboarddc.h"
#include "platform/ui/cwnd.h"
#include "platform/win/handle.h"

namespace {

constexpr int kBatch = 10000;

// A window on its own loop thread that counts WM_APP messages.
struct CountingLoop {
  struct Counter : CWnd {
    std::atomic<long> count{0};
    LRESULT WindowProc(UINT m, WPARAM w, LPARAM l) override {
      if (m == WM_APP) {
        count.fetch_add(1, std::memory_order_relaxed);
        return 7;
      }
      return CWnd::WindowProc(m, w, l);
    }
  } wnd;
  std::thread thread;
  DWORD tid = 0;
  CountingLoop() {
    std::promise<DWORD> ready;
    auto f = ready.get_future();
    thread = std::thread([&] {
      wnd.CreateEx(0, u"Bench", u"", WS_POPUP, CRect(0, 0, 1, 1), nullptr, 0);
      ready.set_value(GetCurrentThreadId());
      MSG m;
      while (GetMessageW(&m, nullptr, 0, 0)) DispatchMessageW(&m);
      wnd.DestroyWindow();
    });
    tid = f.get();
  }
  ~CountingLoop() {
    PostThreadMessageW(tid, WM_QUIT, 0, 0);
    thread.join();
  }
};

void BM_PostToDispatch(benchmark::State& state) {
  CountingLoop loop;
  long sent = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) PostMessageW(loop.wnd.m_hWnd, WM_APP, 0, 0);
    sent += kBatch;
    while (loop.wnd.count.load(std::memory_order_relaxed) < sent) std::this_thread::yield();
  }
  state.SetItemsProcessed(sent);
}
BENCHMARK(BM_PostToDispatch)->UseRealTime();

void BM_MutexQueueToConsumer(benchmark::State& state) {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<int> q;
  std::atomic<long> count{0};
  bool stop = false;
  std::thread consumer([&] {
    std::unique_lock<std::mutex> lk(mu);
    for (;;) {
      cv.wait(lk, [&] { return stop || !q.empty(); });
      if (stop) return;
      q.pop_front();
      count.fetch_add(1, std::memory_order_relaxed);
    }
  });
  long sent = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      std::lock_guard<std::mutex> lk(mu);
      q.push_back(i);
      cv.notify_all();
    }
    sent += kBatch;
    while (count.load(std::memory_order_relaxed) < sent) std::this_thread::yield();
  }
  {
    std::lock_guard<std::mutex> lk(mu);
    stop = true;
  }
  cv.notify_all();
  consumer.join();
  state.SetItemsProcessed(sent);
}
BENCHMARK(BM_MutexQueueToConsumer)->UseRealTime();

void BM_SendRoundTrip(benchmark::State& state) {
  CountingLoop loop;
  for (auto _ : state) benchmark::DoNotOptimize(SendMessageW(loop.wnd.m_hWnd, WM_APP, 0, 0));
}
BENCHMARK(BM_SendRoundTrip)->UseRealTime();

void BM_PromiseRoundTrip(benchmark::State& state) {
  std::mutex mu;
  std::condition_variable cv;
  std::promise<int>* pending = nullptr;
  bool stop = false;
  std::thread server([&] {
    std::unique_lock<std::mutex> lk(mu);
    for (;;) {
      cv.wait(lk, [&] { return stop || pending; });
      if (stop) return;
      pending->set_value(7);
      pending = nullptr;
    }
  });
  for (auto _ : state) {
    std::promise<int> p;
    auto f = p.get_future();
    {
      std::lock_guard<std::mutex> lk(mu);
      pending = &p;
    }
    cv.notify_all();
    benchmark::DoNotOptimize(f.get());
  }
  {
    std::lock_guard<std::mutex> lk(mu);
    stop = true;
  }
  cv.notify_all();
  server.join();
}
BENCHMARK(BM_PromiseRoundTrip)->UseRealTime();

void Points(CMyArray<float>& xs, CMyArray<float>& ys) {
  for (int i = 0; i < kBatch; ++i) xs.Add(float(i % 1900) + 0.5f), ys.Add(float((i * 37) % 1000) + 0.25f);
}

void BM_CanvasContinueLine(benchmark::State& state) {
  CDrawBoardDc dc(1920, 1080);
  CMyArray<float> xs, ys;
  Points(xs, ys);
  for (auto _ : state) dc.DrawContinueLine(xs, ys, 0, 0x00FF0000, PS_SOLID);
}
BENCHMARK(BM_CanvasContinueLine);

cairo_surface_t* FullHd() { return cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1920, 1080); }

void BM_RawCairoPolyline(benchmark::State& state) {
  cairo_surface_t* s = FullHd();
  CMyArray<float> xs, ys;
  Points(xs, ys);
  for (auto _ : state) {
    cairo_t* cr = cairo_create(s);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_line_width(cr, 1);
    cairo_move_to(cr, xs[0], ys[0]);
    for (int i = 1; i < xs.GetSize(); ++i) cairo_line_to(cr, xs[i], ys[i]);
    cairo_set_source_rgb(cr, 0, 0, 1);
    cairo_stroke(cr);
    cairo_destroy(cr);
  }
  cairo_surface_destroy(s);
}
BENCHMARK(BM_RawCairoPolyline);

void BM_CanvasBackground(benchmark::State& state) {
  CDrawBoardDc dc(1920, 1080);
  for (auto _ : state) dc.PainBackGround(0x00FFFFFF);
}
BENCHMARK(BM_CanvasBackground);

void BM_RawCairoPaint(benchmark::State& state) {
  cairo_surface_t* s = FullHd();
  for (auto _ : state) {
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_destroy(cr);
  }
  cairo_surface_destroy(s);
}
BENCHMARK(BM_RawCairoPaint);

const char16_t kText100[] = u"The quick brown fox jumps over the lazy dog. 0123456789 The quick brown fox jumps over the lazy dog!!";

void BM_CanvasText(benchmark::State& state) {
  CDrawBoardDc dc(1920, 1080);
  for (auto _ : state) dc.Text(10, 10, 14, kText100, 0, 0xFFFFFFFF);
}
BENCHMARK(BM_CanvasText);

void BM_RawPangoText(benchmark::State& state) {
  cairo_surface_t* s = FullHd();
  const char* text = "The quick brown fox jumps over the lazy dog. 0123456789 The quick brown fox jumps over the lazy dog!!";
  for (auto _ : state) {
    cairo_t* cr = cairo_create(s);
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* desc = pango_font_description_from_string("Sans 11");
    pango_layout_set_font_description(layout, desc);
    pango_layout_set_text(layout, text, -1);
    cairo_move_to(cr, 10, 10);
    pango_cairo_show_layout(cr, layout);
    pango_font_description_free(desc);
    g_object_unref(layout);
    cairo_destroy(cr);
  }
  cairo_surface_destroy(s);
}
BENCHMARK(BM_RawPangoText);

void BM_CanvasBitBlt(benchmark::State& state) {
  CDrawBoardDc src(1920, 1080);
  CDC target;
  cairo_surface_t* s = FullHd();
  target.AttachSurface(s);
  cairo_surface_destroy(s);
  for (auto _ : state) src.BitBlt2TargetDc(&target, 0, 0, 0xFFFFFFFF);
}
BENCHMARK(BM_CanvasBitBlt);

void BM_RawCairoBlit(benchmark::State& state) {
  cairo_surface_t* src = FullHd();
  cairo_surface_t* dst = FullHd();
  for (auto _ : state) {
    cairo_t* cr = cairo_create(dst);
    cairo_set_source_surface(cr, src, 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
  }
  cairo_surface_destroy(src);
  cairo_surface_destroy(dst);
}
BENCHMARK(BM_RawCairoBlit);

}  // namespace
