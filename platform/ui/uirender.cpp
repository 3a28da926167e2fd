// Headless rendering of a window and its controls into a PNG, for review and
// for comparison with the display backend.
#include <cairo.h>

#include <exception>

#include "platform/ui/uiinject.h"
#include "platform/ui/uimodel_internal.h"

using namespace zrui;

namespace {

constexpr COLORREF kFace = RGB(240, 240, 240);
constexpr COLORREF kFrame = RGB(122, 122, 122);
constexpr COLORREF kText = RGB(0, 0, 0);
constexpr COLORREF kGrey = RGB(160, 160, 160);
constexpr COLORREF kHighlight = RGB(0, 120, 215);
constexpr COLORREF kWhite = RGB(255, 255, 255);

void Frame(CDC& dc, const CRect& r, COLORREF c) {
  dc.SetPen(UiPen{PS_SOLID, 0, c});
  dc.SetBrush(UiBrush{true, 0});
  dc.Rectangle(r.left, r.top, r.right, r.bottom);
}

void Label(CDC& dc, CRect r, const std::u16string& text, COLORREF c, UINT flags) {
  if (text.empty()) return;
  dc.SetTextColor(c);
  dc.SetBkMode(TRANSPARENT);
  dc.DrawText(text.c_str(), int(text.size()), &r, flags);
}

// The client picture of h; stable while the caller is h's owner thread,
// which alone paints and destroys it.
CDC* PictureOf(HWND h) {
  std::lock_guard<std::mutex> lk(M().mu);
  Win* w = Find(h);
  return w ? w->picture.get() : nullptr;
}

// Draws window h with the top window's client top-left corner at origin.
// The model lock is not held while drawing: text drawing takes the font
// engine's own locks.
void DrawWindow(CDC& dc, HWND h, POINT origin, bool top) {
  UiWindowState state;
  if (!UiGetWindowState(h, state)) return;
  const UiWindowState* w = &state;
  CRect r = top ? CRect(0, 0, w->client.Width(), w->client.Height())
                : CRect(w->window.left - origin.x, w->window.top - origin.y, w->window.right - origin.x, w->window.bottom - origin.y);
  const COLORREF text = w->enabled ? kText : kGrey;
  CRect inner = r;
  inner.DeflateRect(3, 1);
  switch (w->kind) {
    case UiKind::Button:
      dc.FillSolidRect(&r, RGB(225, 225, 225));
      Frame(dc, r, kFrame);
      Label(dc, r, w->text, text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
      break;
    case UiKind::CheckBox: {
      const int box = 13, y = r.top + (r.Height() - box) / 2;
      CRect b(r.left, y, r.left + box, y + box);
      dc.FillSolidRect(&b, kWhite);
      Frame(dc, CRect(b.left, b.top, b.right - 1, b.bottom - 1), kText);
      if (w->check) {
        dc.SetPen(UiPen{PS_SOLID, 0, kText});
        dc.MoveTo(b.left + 3, b.top + 6);
        dc.LineTo(b.left + 5, b.top + 9);
        dc.LineTo(b.left + 10, b.top + 3);
      }
      Label(dc, CRect(b.right + 4, r.top, r.right, r.bottom), w->text, text, DT_VCENTER | DT_SINGLELINE);
      break;
    }
    case UiKind::GroupBox:
      Frame(dc, CRect(r.left, r.top + 7, r.right - 1, r.bottom - 1), kFrame);
      Label(dc, CRect(r.left + 8, r.top, r.right, r.bottom), w->text, text, 0);
      break;
    case UiKind::Static:
      Label(dc, r, w->text, text, DT_WORDBREAK);
      break;
    case UiKind::Edit: {
      dc.FillSolidRect(&r, w->enabled ? kWhite : kFace);
      Frame(dc, CRect(r.left, r.top, r.right - 1, r.bottom - 1), kFrame);
      Label(dc, inner, UiEditShownText(w->style, w->text), text, DT_SINGLELINE | DT_VCENTER);
      break;
    }
    case UiKind::ComboBox: {
      dc.FillSolidRect(&r, kWhite);
      Frame(dc, CRect(r.left, r.top, r.right - 1, r.bottom - 1), kFrame);
      Label(dc, inner, w->text, text, DT_SINGLELINE | DT_VCENTER);
      const int x = r.right - 12, y = r.top + r.Height() / 2 - 2;
      POINT arrow[3] = {{x - 4, y}, {x + 4, y}, {x, y + 4}};
      dc.SetPen(UiPen{PS_SOLID, 0, kText});
      dc.SetBrush(UiBrush{false, kText});
      dc.Polygon(arrow, 3);
      break;
    }
    case UiKind::ListBox: {
      dc.FillSolidRect(&r, kWhite);
      Frame(dc, CRect(r.left, r.top, r.right - 1, r.bottom - 1), kFrame);
      for (int i = w->topIndex, y = r.top + 1; i < int(w->items.size()) && y < r.bottom; ++i, y += 16) {
        CRect row(r.left + 1, y, r.right - 1, std::min(y + 16, int(r.bottom) - 1));
        if (i == w->curSel) dc.FillSolidRect(&row, kHighlight);
        row.left += 2;
        Label(dc, row, w->items[size_t(i)], i == w->curSel ? kWhite : text, DT_SINGLELINE | DT_VCENTER);
      }
      break;
    }
    default:
      if (top || (w->style & (WS_BORDER | WS_DLGFRAME))) {
        if (!top) Frame(dc, CRect(r.left, r.top, r.right - 1, r.bottom - 1), kFrame);
      }
      break;
  }
  if (CDC* picture = w->hasPicture ? PictureOf(h) : nullptr) {
    CRect c = top ? r : CRect(w->client.left - origin.x, w->client.top - origin.y, w->client.right - origin.x,
                              w->client.bottom - origin.y);
    dc.BitBlt(c.left, c.top, picture->GetWidth(), picture->GetHeight(), picture, 0, 0, SRCCOPY);
  }
  for (HWND ch : UiGetChildren(h))
    if (IsWindowVisible(ch)) DrawWindow(dc, ch, origin, false);
}

struct RenderJob {
  HWND h;
  std::string path;
  bool ok = false;
  std::exception_ptr failed;  // raised while drawing, for the caller
};

void DrawJob(RenderJob& job);

// On the owner thread: a failure (a picture too large to make) is carried
// back to the caller rather than raised into the owner's message loop.
void Render(void* p) {
  RenderJob& job = *static_cast<RenderJob*>(p);
  try {
    DrawJob(job);
  } catch (...) {
    job.failed = std::current_exception();
  }
}

void DrawJob(RenderJob& job) {
  UiWindowState top;
  if (!UiGetWindowState(job.h, top)) return;
  CDC dc;
  cairo_surface_t* s = CDC::CreateSurface(top.client.Width(), top.client.Height());
  dc.AttachSurface(s);
  cairo_surface_destroy(s);
  CRect all(0, 0, dc.GetWidth(), dc.GetHeight());
  dc.FillSolidRect(&all, kFace);
  LOGFONTW font;
  font.lfHeight = 15;
  dc.SelectFont(font);
  DrawWindow(dc, job.h, POINT{top.client.left, top.client.top}, true);
  job.ok = dc.SaveToPng(job.path) != 0;
}

}  // namespace

bool RenderWindowToPng(HWND h, const std::string& path) {
  RenderJob job{h, path, false, nullptr};
  // On the owner thread: the client pictures are drawn there.
  if (!UiRunOnOwner(h, Render, &job)) return false;
  if (job.failed) std::rethrow_exception(job.failed);
  return job.ok;
}
