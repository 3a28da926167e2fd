// The GTK display backend under Xvfb: 100 label texts changed in the model
// and realised on the display, one frame per iteration, beside the same 100
// raw gtk_label_set_text calls on the GTK thread. Both include one round trip
// to the GTK thread. The backend should stay within 2× of the raw calls.
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/cwnd.h"
#include "platform/ui/uidisplay.h"
#include "platform/ui/uiinject.h"
#include "testsupport/xvfb.h"

namespace {

constexpr int kLabels = 100;

const UiDisplayBackendOps* StartDisplay() {
  static const UiDisplayBackendOps* ops = [] {
    static zrtest::Xvfb x;
    if (!x.Start().empty()) return static_cast<const UiDisplayBackendOps*>(nullptr);
    setenv("DISPLAY", x.Display().c_str(), 1);
    setenv("ZR_UI", "gtk", 1);
    setenv("GSETTINGS_BACKEND", "memory", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    UiStartDisplayBackend();
    return UiGetDisplayBackendOps();
  }();
  return ops;
}

// Runs fn on the GTK thread and waits for it.
template <class F>
void OnGtk(F fn) {
  std::promise<void> done;
  struct Call {
    F* fn;
    std::promise<void>* done;
  } call{&fn, &done};
  g_idle_add(
      [](gpointer p) -> gboolean {
        auto* c = static_cast<Call*>(p);
        (*c->fn)();
        c->done->set_value();
        return G_SOURCE_REMOVE;
      },
      &call);
  done.get_future().wait();
}

// A window of 100 labels, owned by this (the benchmark's) thread.
void BM_BackendRealisesLabelTexts(benchmark::State& state) {
  const UiDisplayBackendOps* ops = StartDisplay();
  if (!ops) {
    state.SkipWithError("Xvfb or the display backend is missing");
    return;
  }
  UiCreateParams p;
  p.className = u"ZrBenchWindow";
  p.text = u"bench";
  p.style = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
  p.rect = CRect(0, 0, 800, 1000);
  HWND top = UiCreateWindow(p);
  std::vector<HWND> labels;
  for (int i = 0; i < kLabels; ++i) {
    UiCreateParams c;
    c.className = u"STATIC";
    c.style = WS_CHILD | WS_VISIBLE;
    c.parent = top;
    c.rect = CRect(10 + (i % 4) * 190, 10 + (i / 4) * 36, 190 + (i % 4) * 190, 40 + (i / 4) * 36);
    labels.push_back(UiCreateWindow(c));
  }
  RECT r;
  ops->widgetRect(labels.back(), &r);  // realised once before measuring
  long frame = 0;
  for (auto _ : state) {
    ++frame;
    for (int i = 0; i < kLabels; ++i) {
      const std::u16string text = u"value " + std::u16string(1, char16_t(u'0' + frame % 10)) + u"." +
                                  std::u16string(1, char16_t(u'0' + i % 10));
      SetWindowTextW(labels[size_t(i)], text.c_str());
    }
    // A refresh on the GTK thread, waited for: the frame is realised.
    ops->widgetRect(labels.back(), &r);
  }
  state.SetItemsProcessed(state.iterations() * kLabels);
  DestroyWindow(top);
}
BENCHMARK(BM_BackendRealisesLabelTexts)->Unit(benchmark::kMicrosecond);

void BM_RawGtkLabelSetText(benchmark::State& state) {
  if (!StartDisplay()) {
    state.SkipWithError("Xvfb or the display backend is missing");
    return;
  }
  GtkWidget* window = nullptr;
  std::vector<GtkWidget*> labels;
  OnGtk([&] {
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget* fixed = gtk_fixed_new();
    gtk_container_add(GTK_CONTAINER(window), fixed);
    for (int i = 0; i < kLabels; ++i) {
      GtkWidget* l = gtk_label_new("");
      gtk_widget_set_size_request(l, 180, 30);
      gtk_fixed_put(GTK_FIXED(fixed), l, 10 + (i % 4) * 190, 10 + (i / 4) * 36);
      labels.push_back(l);
    }
    gtk_widget_show_all(window);
  });
  long frame = 0;
  for (auto _ : state) {
    ++frame;
    OnGtk([&] {
      for (int i = 0; i < kLabels; ++i) {
        const std::string text = "value " + std::to_string(frame % 10) + "." + std::to_string(i % 10);
        gtk_label_set_text(GTK_LABEL(labels[size_t(i)]), text.c_str());
      }
    });
  }
  state.SetItemsProcessed(state.iterations() * kLabels);
  OnGtk([&] { gtk_widget_destroy(window); });
}
BENCHMARK(BM_RawGtkLabelSetText)->Unit(benchmark::kMicrosecond);

}  // namespace
