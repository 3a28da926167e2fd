#include "platform/ui/cdc.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <iterator>
#include <mutex>

#include "platform/win/basekithooks.h"
#include "platform/ui/uiservices.h"
#include "platform/win/textconv.h"

namespace {

// Dash patterns of the one-pixel pens, in pixels: on, off, on, off ...
const int kDash[] = {18, 6};
const int kDot[] = {3, 3};
const int kDashDot[] = {9, 6, 3, 6};
const int kDashDotDot[] = {9, 3, 3, 3, 3, 3};

// Every pattern's period divides this: a dash phase is kept modulo it.
constexpr int kDashCycle = 24;

bool PatternOn(int style, int phase) {
  const int* p;
  int n;
  switch (style) {
    case PS_DASH: p = kDash; n = 2; break;
    case PS_DOT: p = kDot; n = 2; break;
    case PS_DASHDOT: p = kDashDot; n = 4; break;
    case PS_DASHDOTDOT: p = kDashDotDot; n = 6; break;
    default: return true;
  }
  int period = 0;
  for (int i = 0; i < n; ++i) period += p[i];
  int r = phase % period;
  for (int i = 0; i < n; ++i) {
    if (r < p[i]) return (i % 2) == 0;
    r -= p[i];
  }
  return true;
}

// Rounded to the nearest int, held inside the int range (a point far off the
// surface stays on its side of it); NaN gives 0.
int RoundToInt(double v) {
  const double r = std::floor(v + 0.5);
  if (!(r > double(INT_MIN))) return r != r ? 0 : INT_MIN;
  if (!(r < double(INT_MAX))) return INT_MAX;
  return int(r);
}

void SetSourceColor(cairo_t* cr, COLORREF c) {
  cairo_set_source_rgb(cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
}

cairo_font_options_t* SharedFontOptions() {
  static cairo_font_options_t* opts = [] {
    cairo_font_options_t* o = cairo_font_options_create();
    cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_NONE);
    cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
    return o;
  }();
  return opts;
}

// Ratio of the cell height (ascent + descent) to the font's absolute size,
// measured once: a font asked for by cell height gets that cell height.
double CellRatio();

PangoFontDescription* MakeFontDescription(const LOGFONTW& lf) {
  PangoFontDescription* desc = pango_font_description_new();
  // The name ends at its zero, or at the end of its array without one.
  const WCHAR* end = std::find(std::begin(lf.lfFaceName), std::end(lf.lfFaceName), u'\0');
  std::string face = Utf16ToValidUtf8(std::u16string_view(lf.lfFaceName, size_t(end - lf.lfFaceName)));
  pango_font_description_set_family(desc, face.empty() ? "Sans" : face.c_str());
  pango_font_description_set_weight(desc, PangoWeight(std::clamp<int>(lf.lfWeight ? lf.lfWeight : 400, 100, 1000)));
  if (lf.lfItalic) pango_font_description_set_style(desc, PANGO_STYLE_ITALIC);
  double size;
  if (lf.lfHeight > 0)
    size = lf.lfHeight / CellRatio();
  else if (lf.lfHeight < 0)
    size = -double(lf.lfHeight);  // in double: the most negative height has no int negation
  else
    size = 16 / CellRatio();
  // The font engine keeps sizes and extents in 1/PANGO_SCALE units of an int:
  // a cell taller than that wraps round to a negative size (refused) or to
  // negative metrics and text heights, so the size is held where the cell fits.
  size = std::min(size, double(INT_MAX / PANGO_SCALE) / CellRatio());
  pango_font_description_set_absolute_size(desc, size * PANGO_SCALE);
  return desc;
}

double CellRatio() {
  static double ratio = [] {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
    cairo_t* cr = cairo_create(s);
    PangoContext* ctx = pango_cairo_create_context(cr);
    pango_cairo_context_set_font_options(ctx, SharedFontOptions());
    PangoFontDescription* desc = pango_font_description_new();
    pango_font_description_set_family(desc, "Sans");
    const double size = 1000.0;
    pango_font_description_set_absolute_size(desc, size * PANGO_SCALE);
    PangoFontMetrics* m = pango_context_get_metrics(ctx, desc, nullptr);
    double cell = double(pango_font_metrics_get_ascent(m) + pango_font_metrics_get_descent(m)) / PANGO_SCALE;
    pango_font_metrics_unref(m);
    pango_font_description_free(desc);
    g_object_unref(ctx);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    return cell > 0 ? cell / size : 1.0;
  }();
  return ratio;
}

bool IsAxisAligned(const XFORM& xf) { return xf.eM12 == 0.0f && xf.eM21 == 0.0f; }

}  // namespace

// Drawing steps shared by the operations; a friend of CDC.
struct CDCDrawing {
  CDC& dc;

  uint32_t* Row(int y) const {
    return reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(dc.m_surface) +
                                       size_t(y) * size_t(cairo_image_surface_get_stride(dc.m_surface)));
  }
  // The pixels that may be written: the surface within the clip.
  CRect Bounds() const {
    CRect r(0, 0, dc.GetWidth(), dc.GetHeight());
    if (dc.m_state.clipped) {
      CRect c;
      c.IntersectRect(r, dc.m_state.clip);
      return c;
    }
    return r;
  }
  void Plot(const CRect& b, int x, int y, uint32_t pixel) const {
    if (b.PtInRect(CPoint(x, y))) Row(y)[x] = pixel;
  }
  double PenDeviceWidth() const {
    const UiPen& pen = dc.m_state.pen;
    if (dc.m_state.mode != GM_ADVANCED) return pen.width;
    const XFORM& x = dc.m_state.xf;
    return pen.width * std::sqrt(std::fabs(double(x.eM11) * x.eM22 - double(x.eM12) * x.eM21));
  }
  // At most one device pixel, allowing for the single-precision world
  // transform (a width of 1000 through a scale of 0.001 gives 1.00000005).
  bool Cosmetic() const { return PenDeviceWidth() <= 1.0 + 1e-6; }

  // One-pixel line from a to b, b not painted; the dash phase runs on.
  // The steps are those of the usual integer stepper; only the steps whose
  // major coordinate lies within the bounds are taken (the stepper's state
  // at the first of them is computed, not stepped to), so a line reaching
  // far outside the surface costs no more than one across it.
  void CosmeticLine(CPoint a, CPoint b) {
    const UiPen& pen = dc.m_state.pen;
    const int64_t dx = std::abs(int64_t(b.x) - a.x), ady = std::abs(int64_t(b.y) - a.y);
    const int sx = a.x < b.x ? 1 : -1, sy = a.y < b.y ? 1 : -1;
    const bool xMajor = dx >= ady;
    const int64_t n = xMajor ? dx : ady;  // the stepper moves along the major axis at every step
    if (pen.style == PS_NULL) return;
    const int64_t startPhase = dc.m_dashPhase;
    dc.m_dashPhase = int((startPhase + n) % kDashCycle);
    const CRect bounds = Bounds();
    const int64_t from = xMajor ? a.x : a.y, step = xMajor ? sx : sy;
    const int64_t lo = xMajor ? bounds.left : bounds.top, hi = xMajor ? bounds.right : bounds.bottom;
    const int64_t k0 = std::max<int64_t>(step > 0 ? lo - from : from - hi + 1, 0);
    const int64_t k1 = std::min<int64_t>(step > 0 ? hi - from : from - lo + 1, n);
    if (k0 >= k1) return;
    // After k steps the minor coordinate has moved floor((2 minor k + n) / 2n)
    // times; the error term follows from both counts.
    const __int128 minor = xMajor ? ady : dx;
    const int64_t moved = int64_t((2 * minor * k0 + n) / (2 * __int128(n)));
    int64_t x = xMajor ? a.x + sx * k0 : a.x + sx * moved;
    int64_t y = xMajor ? a.y + sy * moved : a.y + sy * k0;
    int64_t err = xMajor ? int64_t(__int128(dx) * (1 + moved) - __int128(ady) * (1 + k0))
                         : int64_t(__int128(dx) * (1 + k0) - __int128(ady) * (1 + moved));
    const uint32_t pixel = ColorToPixel(pen.color);
    // The surface's rows, read once per line rather than once per pixel.
    unsigned char* const data = cairo_image_surface_get_data(dc.m_surface);
    const size_t stride = size_t(cairo_image_surface_get_stride(dc.m_surface));
    for (int64_t k = k0; k < k1; ++k) {
      if (PatternOn(pen.style, int((startPhase + k) % kDashCycle)) && bounds.PtInRect(CPoint(int(x), int(y))))
        reinterpret_cast<uint32_t*>(data + size_t(y) * stride)[x] = pixel;
      const int64_t e2 = 2 * err;
      if (e2 >= -ady) { err -= ady; x += sx; }
      if (e2 <= dx) { err += dx; y += sy; }
    }
  }

  // A cairo context on the surface, clipped, without antialiasing, in device pixels.
  cairo_t* Begin() const {
    cairo_surface_flush(dc.m_surface);
    cairo_t* cr = cairo_create(dc.m_surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    const CRect b = Bounds();
    cairo_rectangle(cr, b.left, b.top, b.Width() > 0 ? b.Width() : 0, b.Height() > 0 ? b.Height() : 0);
    cairo_clip(cr);
    return cr;
  }
  void End(cairo_t* cr) const {
    cairo_destroy(cr);
    cairo_surface_mark_dirty(dc.m_surface);
  }
  // The world transform as a cairo matrix; false when it is singular.
  bool WorldMatrix(cairo_matrix_t& m) const {
    const XFORM& x = dc.m_state.xf;
    if (dc.m_state.mode != GM_ADVANCED) {
      cairo_matrix_init_identity(&m);
      return true;
    }
    if (std::fabs(double(x.eM11) * x.eM22 - double(x.eM12) * x.eM21) < 1e-30) return false;
    cairo_matrix_init(&m, x.eM11, x.eM12, x.eM21, x.eM22, x.eDx, x.eDy);
    return true;
  }

  // Strokes device points with a wide pen (solid, round joins).
  void WideStroke(const std::vector<CPoint>& pts, bool closed) {
    const UiPen& pen = dc.m_state.pen;
    if (pen.style == PS_NULL || pts.size() < 2) return;
    cairo_t* cr = Begin();
    cairo_move_to(cr, pts[0].x + 0.5, pts[0].y + 0.5);
    for (size_t i = 1; i < pts.size(); ++i) cairo_line_to(cr, pts[i].x + 0.5, pts[i].y + 0.5);
    if (closed) cairo_close_path(cr);
    cairo_set_line_width(cr, PenDeviceWidth());
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    SetSourceColor(cr, pen.color);
    cairo_stroke(cr);
    End(cr);
  }
  // Draws an outline through device points with the pen.
  void Outline(const std::vector<CPoint>& pts, bool closed) {
    if (pts.size() < 2) return;
    if (!Cosmetic()) return WideStroke(pts, closed);
    for (size_t i = 1; i < pts.size(); ++i) CosmeticLine(pts[i - 1], pts[i]);
    if (closed) CosmeticLine(pts.back(), pts.front());
  }
  // Fills a device polygon with the brush, even-odd.
  void FillPolygon(const std::vector<CPoint>& pts) {
    const UiBrush& br = dc.m_state.brush;
    if (br.null || pts.size() < 3) return;
    cairo_t* cr = Begin();
    cairo_move_to(cr, pts[0].x, pts[0].y);
    for (size_t i = 1; i < pts.size(); ++i) cairo_line_to(cr, pts[i].x, pts[i].y);
    cairo_close_path(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    SetSourceColor(cr, br.color);
    cairo_fill(cr);
    End(cr);
  }
  void FillDeviceRect(const CRect& r, uint32_t pixel) {
    CRect c;
    if (!c.IntersectRect(r, Bounds())) return;
    cairo_surface_flush(dc.m_surface);
    for (int y = c.top; y < c.bottom; ++y) std::fill(Row(y) + c.left, Row(y) + c.right, pixel);
    cairo_surface_mark_dirty(dc.m_surface);
  }

  // Text layout in the selected font on a cairo context set to the world transform.
  PangoLayout* Layout(cairo_t* cr, const WCHAR* text, int n) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoContext* ctx = pango_layout_get_context(layout);
    pango_cairo_context_set_font_options(ctx, SharedFontOptions());
    pango_layout_context_changed(layout);
    PangoFontDescription* desc = MakeFontDescription(dc.m_state.font);
    pango_layout_set_font_description(layout, desc);
    pango_font_description_free(desc);
    std::u16string_view view(text, n < 0 ? std::char_traits<char16_t>::length(text) : size_t(n));
    // pango takes valid UTF-8 only: a listed name's escaped bytes show as U+FFFD.
    std::string utf8 = Utf16ToValidUtf8(view);
    pango_layout_set_text(layout, utf8.c_str(), int(utf8.size()));
    return layout;
  }
};

CDC::CDC() { m_state.font.lfHeight = 16; }

CDC::~CDC() { AttachSurface(nullptr); }

void CDC::AttachSurface(cairo_surface_t* surface) {
  if (surface) cairo_surface_reference(surface);
  if (m_surface) cairo_surface_destroy(m_surface);
  m_surface = surface;
}

cairo_surface_t* CDC::CreateSurface(int width, int height) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, std::max(width, 1), std::max(height, 1));
  MY_ASSERT(cairo_surface_status(s) == CAIRO_STATUS_SUCCESS, u"cannot create a drawing surface");
  // A new image surface is zero-filled: black.
  return s;
}

int CDC::GetWidth() const { return m_surface ? cairo_image_surface_get_width(m_surface) : 0; }
int CDC::GetHeight() const { return m_surface ? cairo_image_surface_get_height(m_surface) : 0; }

int CDC::GetDeviceCaps(int index) const {
  switch (index) {
    case HORZRES: return GetWidth();
    case VERTRES: return GetHeight();
    case LOGPIXELSX:
    case LOGPIXELSY: return GetUiScreen()->GetDpi();
    default: return 0;
  }
}

int CDC::SetGraphicsMode(int mode) {
  int old = m_state.mode;
  if (mode == GM_ADVANCED || mode == GM_COMPATIBLE) m_state.mode = mode;
  return old;
}

BOOL CDC::SetWorldTransform(const XFORM* xf) {
  if (m_state.mode != GM_ADVANCED || !xf) return 0;
  m_state.xf = *xf;
  return 1;
}

BOOL CDC::GetWorldTransform(XFORM* xf) const {
  *xf = m_state.xf;
  return 1;
}

BOOL CDC::ResetWorldTransform() {
  static const XFORM identity{1, 0, 0, 1, 0, 0};
  return SetWorldTransform(&identity);
}

void CDC::LPtoDPf(double x, double y, double& dx, double& dy) const {
  if (m_state.mode != GM_ADVANCED) {
    dx = x;
    dy = y;
    return;
  }
  const XFORM& f = m_state.xf;
  dx = double(f.eM11) * x + double(f.eM21) * y + f.eDx;
  dy = double(f.eM12) * x + double(f.eM22) * y + f.eDy;
}

CPoint CDC::LPtoDP(int x, int y) const {
  double dx, dy;
  LPtoDPf(x, y, dx, dy);
  return CPoint(RoundToInt(dx), RoundToInt(dy));
}

COLORREF CDC::SetTextColor(COLORREF c) { std::swap(c, m_state.textColor); return c; }
COLORREF CDC::SetBkColor(COLORREF c) { std::swap(c, m_state.bkColor); return c; }
int CDC::SetBkMode(int mode) { std::swap(mode, m_state.bkMode); return mode; }

CPoint CDC::MoveTo(int x, int y) {
  CPoint old = m_state.pos;
  m_state.pos = CPoint(x, y);
  m_dashPhase = 0;
  return old;
}

BOOL CDC::LineTo(int x, int y) {
  if (!m_surface) return 0;
  CDCDrawing d{*this};
  std::vector<CPoint> pts{LPtoDP(m_state.pos.x, m_state.pos.y), LPtoDP(x, y)};
  d.Outline(pts, false);
  m_state.pos = CPoint(x, y);
  return 1;
}

BOOL CDC::Polyline(const POINT* pts, int n) {
  if (!m_surface || n < 2) return 0;
  CDCDrawing d{*this};
  std::vector<CPoint> dev;
  dev.reserve(size_t(n));
  for (int i = 0; i < n; ++i) dev.push_back(LPtoDP(pts[i].x, pts[i].y));
  m_dashPhase = 0;
  d.Outline(dev, false);
  return 1;
}

BOOL CDC::PolylineTo(const POINT* pts, int n) {
  if (!m_surface || n < 1) return 0;
  CDCDrawing d{*this};
  std::vector<CPoint> dev{LPtoDP(m_state.pos.x, m_state.pos.y)};
  for (int i = 0; i < n; ++i) dev.push_back(LPtoDP(pts[i].x, pts[i].y));
  d.Outline(dev, false);
  m_state.pos = pts[n - 1];
  return 1;
}

BOOL CDC::PolyPolyline(const POINT* pts, const DWORD* counts, int nPolylines) {
  if (!m_surface) return 0;
  for (int i = 0; i < nPolylines; ++i) {
    Polyline(pts, int(counts[i]));
    pts += counts[i];
  }
  return 1;
}

BOOL CDC::Rectangle(int l, int t, int r, int b) {
  if (!m_surface) return 0;
  CDCDrawing d{*this};
  if (m_state.mode != GM_ADVANCED || IsAxisAligned(m_state.xf)) {
    CRect dr(LPtoDP(l, t), LPtoDP(r, b));
    dr.NormalizeRect();
    // The advanced mode includes the right and bottom edges (up to the int range's end).
    if (m_state.mode == GM_ADVANCED) {
      if (dr.right < INT_MAX) dr.right += 1;
      if (dr.bottom < INT_MAX) dr.bottom += 1;
    }
    if (!m_state.brush.null) d.FillDeviceRect(dr, ColorToPixel(m_state.brush.color));
    if (dr.IsRectEmpty()) return 1;
    m_dashPhase = 0;
    d.Outline({CPoint(dr.left, dr.top), CPoint(dr.right - 1, dr.top), CPoint(dr.right - 1, dr.bottom - 1),
               CPoint(dr.left, dr.bottom - 1)},
              true);
    return 1;
  }
  std::vector<CPoint> pts{LPtoDP(l, t), LPtoDP(r, t), LPtoDP(r, b), LPtoDP(l, b)};
  d.FillPolygon(pts);
  m_dashPhase = 0;
  d.Outline(pts, true);
  return 1;
}

BOOL CDC::Ellipse(int l, int t, int r, int b) {
  if (!m_surface) return 0;
  CDCDrawing d{*this};
  cairo_matrix_t m;
  if (!d.WorldMatrix(m)) return 0;
  cairo_t* cr = d.Begin();
  cairo_save(cr);
  cairo_transform(cr, &m);
  // In double: the corners' sums and differences may pass the int range.
  cairo_translate(cr, (double(l) + r) / 2.0, (double(t) + b) / 2.0);
  const double rx = std::fabs(double(r) - l) / 2.0, ry = std::fabs(double(b) - t) / 2.0;
  if (rx > 0 && ry > 0) {
    cairo_scale(cr, rx, ry);
    cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
  }
  cairo_restore(cr);
  if (!m_state.brush.null) {
    SetSourceColor(cr, m_state.brush.color);
    cairo_fill_preserve(cr);
  }
  if (m_state.pen.style != PS_NULL) {
    SetSourceColor(cr, m_state.pen.color);
    cairo_set_line_width(cr, std::max(1.0, d.PenDeviceWidth()));
    cairo_stroke(cr);
  }
  cairo_new_path(cr);
  d.End(cr);
  return 1;
}

BOOL CDC::Polygon(const POINT* pts, int n) {
  if (!m_surface || n < 2) return 0;
  CDCDrawing d{*this};
  std::vector<CPoint> dev;
  for (int i = 0; i < n; ++i) dev.push_back(LPtoDP(pts[i].x, pts[i].y));
  d.FillPolygon(dev);
  m_dashPhase = 0;
  d.Outline(dev, true);
  return 1;
}

void CDC::FillSolidRect(const RECT* rect, COLORREF c) {
  if (!m_surface) return;
  CDCDrawing d{*this};
  CRect dr(LPtoDP(rect->left, rect->top), LPtoDP(rect->right, rect->bottom));
  dr.NormalizeRect();
  d.FillDeviceRect(dr, ColorToPixel(c));
}

int CDC::DrawText(const WCHAR* text, int n, RECT* rect, UINT flags) {
  if (!m_surface || !text || !rect) return 0;
  CDCDrawing d{*this};
  cairo_matrix_t m;
  if (!d.WorldMatrix(m)) return 0;
  cairo_t* cr = d.Begin();
  cairo_set_matrix(cr, &m);
  PangoLayout* layout = d.Layout(cr, text, n);
  // In 64 bits, held to the int range: a rectangle may span the whole of it.
  const int width = int(std::min<int64_t>(int64_t(rect->right) - rect->left, INT_MAX));
  const int height = int(std::min<int64_t>(int64_t(rect->bottom) - rect->top, INT_MAX));
  if ((flags & DT_WORDBREAK) && width > 0) {
    // The layout's width is in 1/PANGO_SCALE units of an int: a wider
    // rectangle (the canvas's thousandths reach it at about 2100 units)
    // wraps at the widest width the layout can hold.
    pango_layout_set_width(layout, int(std::min<int64_t>(int64_t(width) * PANGO_SCALE, INT_MAX)));
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
  }
  PangoRectangle logical;
  pango_layout_get_pixel_extents(layout, nullptr, &logical);
  int result = logical.height;
  if (flags & DT_CALCRECT) {
    // Held to the int range, as a rectangle's other edges are.
    rect->right = LONG(std::min<int64_t>(int64_t(rect->left) + logical.width, INT_MAX));
    rect->bottom = LONG(std::min<int64_t>(int64_t(rect->top) + logical.height, INT_MAX));
  } else {
    if (!(flags & DT_NOCLIP)) {
      cairo_rectangle(cr, rect->left, rect->top, width, height);
      cairo_clip(cr);
    }
    int dx = 0;
    if (flags & DT_CENTER) dx = (width - logical.width) / 2;
    else if (flags & DT_RIGHT) dx = width - logical.width;
    PangoLayoutIter* it = pango_layout_get_iter(layout);
    int bottom = 0;
    do {
      int y0, y1;
      pango_layout_iter_get_line_yrange(it, &y0, &y1);
      // An edit control leaves out a line that does not fit wholly.
      if ((flags & DT_EDITCONTROL) && double(y1) / PANGO_SCALE > height) break;
      PangoRectangle lineRect;
      pango_layout_iter_get_line_extents(it, nullptr, &lineRect);
      const double x = rect->left + dx + double(lineRect.x) / PANGO_SCALE;
      if (m_state.bkMode == OPAQUE) {
        // The background covers every pixel the line's cell touches: the
        // cell is snapped outward to whole device pixels.
        double ax = x, ay = rect->top + double(y0) / PANGO_SCALE;
        double bx = x + double(lineRect.width) / PANGO_SCALE, by = rect->top + double(y1) / PANGO_SCALE;
        cairo_save(cr);
        if (m.yx == 0 && m.xy == 0) {
          cairo_user_to_device(cr, &ax, &ay);
          cairo_user_to_device(cr, &bx, &by);
          cairo_identity_matrix(cr);
          const double l = std::floor(std::min(ax, bx)), t = std::floor(std::min(ay, by));
          cairo_rectangle(cr, l, t, std::ceil(std::max(ax, bx)) - l, std::ceil(std::max(ay, by)) - t);
        } else {
          cairo_rectangle(cr, ax, ay, bx - ax, by - ay);
        }
        SetSourceColor(cr, m_state.bkColor);
        cairo_fill(cr);
        cairo_restore(cr);
      }
      SetSourceColor(cr, m_state.textColor);
      cairo_move_to(cr, x, rect->top + double(pango_layout_iter_get_baseline(it)) / PANGO_SCALE);
      pango_cairo_show_layout_line(cr, pango_layout_iter_get_line_readonly(it));
      bottom = y1;
    } while (pango_layout_iter_next_line(it));
    pango_layout_iter_free(it);
    result = bottom / PANGO_SCALE;
  }
  g_object_unref(layout);
  d.End(cr);
  return result;
}

BOOL CDC::GetTextMetrics(TEXTMETRICW* tm) {
  if (!m_surface) return 0;
  // Metrics are taken at the device size (font metrics at sizes of thousands
  // of pixels overflow the font engine's fixed-point fields) and scaled back
  // to logical units.
  double scale = 1.0;
  if (m_state.mode == GM_ADVANCED) {
    const XFORM& x = m_state.xf;
    scale = std::sqrt(std::fabs(double(x.eM11) * x.eM22 - double(x.eM12) * x.eM21));
  }
  if (!(scale > 0)) return 0;
  LOGFONTW device = m_state.font;
  device.lfHeight = LONG(std::lround(device.lfHeight * scale));
  if (device.lfHeight == 0) device.lfHeight = m_state.font.lfHeight < 0 ? -1 : 1;
  const double back = double(m_state.font.lfHeight) / device.lfHeight;
  cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
  cairo_t* cr = cairo_create(scratch);
  PangoContext* ctx = pango_cairo_create_context(cr);
  pango_cairo_context_set_font_options(ctx, SharedFontOptions());
  PangoFontDescription* desc = MakeFontDescription(device);
  PangoFontMetrics* fm = pango_context_get_metrics(ctx, desc, nullptr);
  const double asc = double(pango_font_metrics_get_ascent(fm)) / PANGO_SCALE * back;
  const double dsc = double(pango_font_metrics_get_descent(fm)) / PANGO_SCALE * back;
  const double avg = double(pango_font_metrics_get_approximate_char_width(fm)) / PANGO_SCALE * back;
  tm->tmAscent = RoundToInt(asc);
  tm->tmDescent = RoundToInt(dsc);
  tm->tmHeight = RoundToInt(asc + dsc);
  tm->tmAveCharWidth = RoundToInt(avg);
  tm->tmMaxCharWidth = RoundToInt(2 * avg);
  tm->tmWeight = m_state.font.lfWeight;
  pango_font_metrics_unref(fm);
  pango_font_description_free(desc);
  g_object_unref(ctx);
  cairo_destroy(cr);
  cairo_surface_destroy(scratch);
  return 1;
}

CSize CDC::GetTextExtent(const WCHAR* text, int n) {
  CRect r;
  DrawText(text, n, &r, DT_CALCRECT | DT_SINGLELINE);
  return r.Size();
}

namespace {

uint32_t CombineRop(DWORD rop, uint32_t s, uint32_t d) {
  switch (rop) {
    case SRCCOPY: return s;
    case SRCPAINT: return s | d;
    case SRCAND: return s & d;
    case SRCINVERT: return s ^ d;
    case SRCERASE: return s & ~d;
    case NOTSRCCOPY: return ~s;
    case NOTSRCERASE: return ~(s | d);
    case MERGEPAINT: return ~s | d;
    case DSTINVERT: return ~d;
    case BLACKNESS: return 0;
    case WHITENESS: return 0xFFFFFF;
    default: return 0;
  }
}

bool KnownRop(DWORD rop) {
  switch (rop) {
    case SRCCOPY: case SRCPAINT: case SRCAND: case SRCINVERT: case SRCERASE: case NOTSRCCOPY:
    case NOTSRCERASE: case MERGEPAINT: case DSTINVERT: case BLACKNESS: case WHITENESS:
      return true;
    default:
      return false;
  }
}

bool RopUsesSource(DWORD rop) { return rop != DSTINVERT && rop != BLACKNESS && rop != WHITENESS; }

enum class BlitKind { Rop, Key, Alpha };

// f × num / den for 0 <= f < den, spans of up to 2^32 pixels: in 128 bits
// when the product may pass 63 bits.
int64_t ScaledSpan(int64_t f, int64_t num, int64_t den) {
  if (num <= INT_MAX && den <= INT_MAX) return f * num / den;
  return int64_t(__int128(f) * num / den);
}

}  // namespace

// The one blit engine: destination rectangle in this context's logical
// coordinates, source rectangle in the source's; nearest-pixel stretching.
static BOOL Blit(CDC& dst, int x, int y, int w, int h, CDC* src, int sx, int sy, int sw, int sh, BlitKind kind,
                 DWORD rop, COLORREF key, BYTE alpha) {
  if (kind == BlitKind::Rop) MY_ASSERT(KnownRop(rop), u"raster operation not supported");
  const bool needSource = kind != BlitKind::Rop || RopUsesSource(rop);
  if (!dst.GetSurface() || (needSource && (!src || !src->GetSurface()))) return 0;
  if (w == 0 || h == 0) return 1;
  CDCDrawing d{dst};
  double x0, y0, x1, y1;
  XFORM xf;
  dst.GetWorldTransform(&xf);
  const bool rotated = dst.GetGraphicsMode() == GM_ADVANCED && !IsAxisAligned(xf);

  // Source rectangle in device pixels. Its spans are taken in 64 bits: a
  // rectangle held at both ends of the int range spans more than an int holds.
  CRect srect(0, 0, 0, 0);
  int64_t sWd = 0, sHt = 0;
  if (needSource) {
    double a, b, c, e;
    src->LPtoDPf(sx, sy, a, b);
    src->LPtoDPf(double(sx) + sw, double(sy) + sh, c, e);
    srect = CRect(RoundToInt(std::min(a, c)), RoundToInt(std::min(b, e)), RoundToInt(std::max(a, c)),
                  RoundToInt(std::max(b, e)));
    sWd = int64_t(srect.right) - srect.left;
    sHt = int64_t(srect.bottom) - srect.top;
    if (sWd <= 0 || sHt <= 0) return 1;
  }
  // A blit within one surface reads a copy of it: the rows and pixels it
  // writes may be ones it has still to read.
  CDC copy;
  if (needSource && src->GetSurface() == dst.GetSurface()) {
    cairo_surface_t* surface = src->GetSurface();
    cairo_surface_flush(surface);
    cairo_surface_t* c = CDC::CreateSurface(src->GetWidth(), src->GetHeight());
    std::memcpy(cairo_image_surface_get_data(c), cairo_image_surface_get_data(surface),
                size_t(cairo_image_surface_get_stride(surface)) * size_t(src->GetHeight()));
    cairo_surface_mark_dirty(c);
    copy.AttachSurface(c);
    cairo_surface_destroy(c);
    src = &copy;
  }

  if (rotated) {
    // A turned destination goes through cairo; only copy, colour key and alpha.
    MY_ASSERT(!(kind == BlitKind::Rop && rop != SRCCOPY), u"raster operation on a turned transform");
    // Only the part of the source rectangle that lies on the source is
    // copied (the rest gives nothing); it is placed where it lies in the
    // source rectangle, whose size alone sets the scale.
    const CRect on(std::max(srect.left, 0), std::max(srect.top, 0), std::min(srect.right, src->GetWidth()),
                   std::min(srect.bottom, src->GetHeight()));
    if (on.IsRectEmpty()) return 1;
    cairo_surface_flush(src->GetSurface());
    cairo_surface_t* tmp = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, on.Width(), on.Height());
    const uint32_t keyPixel = ColorToPixel(key);
    CDCDrawing s{*src};
    unsigned char* tdata = cairo_image_surface_get_data(tmp);
    const int tstride = cairo_image_surface_get_stride(tmp);
    for (int yy = 0; yy < on.Height(); ++yy) {
      uint32_t* trow = reinterpret_cast<uint32_t*>(tdata + size_t(yy) * tstride);
      const uint32_t* srow = s.Row(on.top + yy);
      for (int xx = 0; xx < on.Width(); ++xx) {
        const uint32_t p = srow[on.left + xx] & 0xFFFFFF;
        trow[xx] = kind == BlitKind::Key && p == keyPixel ? 0 : p | 0xFF000000u;
      }
    }
    cairo_surface_mark_dirty(tmp);
    cairo_t* cr = d.Begin();
    cairo_matrix_t m;
    d.WorldMatrix(m);
    cairo_set_matrix(cr, &m);
    cairo_translate(cr, x, y);
    cairo_scale(cr, double(w) / double(sWd), double(h) / double(sHt));
    cairo_set_source_surface(cr, tmp, double(int64_t(on.left) - srect.left), double(int64_t(on.top) - srect.top));
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_rectangle(cr, 0, 0, double(sWd), double(sHt));
    cairo_clip(cr);
    if (kind == BlitKind::Alpha) cairo_paint_with_alpha(cr, alpha / 255.0);
    else cairo_paint(cr);
    d.End(cr);
    cairo_surface_destroy(tmp);
    return 1;
  }

  dst.LPtoDPf(x, y, x0, y0);
  dst.LPtoDPf(double(x) + w, double(y) + h, x1, y1);
  CRect drect(RoundToInt(std::min(x0, x1)), RoundToInt(std::min(y0, y1)), RoundToInt(std::max(x0, x1)),
              RoundToInt(std::max(y0, y1)));
  const int64_t dWd = int64_t(drect.right) - drect.left, dHt = int64_t(drect.bottom) - drect.top;
  if (dWd <= 0 || dHt <= 0) return 1;
  const CRect bounds = d.Bounds();
  const CRect todo(std::max(drect.left, bounds.left), std::max(drect.top, bounds.top),
                   std::min(drect.right, bounds.right), std::min(drect.bottom, bounds.bottom));
  if (todo.IsRectEmpty()) return 1;
  const bool flipX = (x1 < x0) != (sw < 0), flipY = (y1 < y0) != (sh < 0);

  if (needSource) cairo_surface_flush(src->GetSurface());
  cairo_surface_flush(dst.GetSurface());
  CDCDrawing s{needSource ? *src : dst};
  const uint32_t keyPixel = ColorToPixel(key);
  const int sW = needSource ? src->GetWidth() : 0, sH = needSource ? src->GetHeight() : 0;
  if (kind == BlitKind::Rop && rop == SRCCOPY && dWd == sWd && dHt == sHt && !flipX && !flipY) {
    // The common 1:1 copy: whole rows at once. shift: the destination
    // column of source column 0.
    const int64_t shift = int64_t(drect.left) - srect.left;
    for (int yy = todo.top; yy < todo.bottom; ++yy) {
      const int64_t py = srect.top + (int64_t(yy) - drect.top);
      if (py < 0 || py >= sH) continue;
      const int64_t from = std::max<int64_t>(todo.left, shift);
      const int64_t to = std::min<int64_t>(todo.right, shift + sW);
      if (from < to) std::memcpy(d.Row(yy) + from, s.Row(int(py)) + (from - shift), size_t(to - from) * 4);
    }
    cairo_surface_mark_dirty(dst.GetSurface());
    return 1;
  }
  for (int yy = todo.top; yy < todo.bottom; ++yy) {
    uint32_t* drow = d.Row(yy);
    int64_t fy = int64_t(yy) - drect.top;
    if (flipY) fy = dHt - 1 - fy;
    const int64_t py = srect.top + ScaledSpan(fy, sHt, dHt);
    const uint32_t* srow = (needSource && py >= 0 && py < sH) ? s.Row(int(py)) : nullptr;
    for (int xx = todo.left; xx < todo.right; ++xx) {
      uint32_t sp = 0;
      if (needSource) {
        int64_t fx = int64_t(xx) - drect.left;
        if (flipX) fx = dWd - 1 - fx;
        const int64_t px = srect.left + ScaledSpan(fx, sWd, dWd);
        if (!srow || px < 0 || px >= sW) continue;  // nothing to copy from outside the source
        sp = srow[px] & 0xFFFFFF;
      }
      uint32_t& dp = drow[xx];
      switch (kind) {
        case BlitKind::Rop:
          dp = CombineRop(rop, sp, dp & 0xFFFFFF) & 0xFFFFFF;
          break;
        case BlitKind::Key:
          if (sp != keyPixel) dp = sp;
          break;
        case BlitKind::Alpha: {
          uint32_t out = 0;
          for (int shift = 0; shift < 24; shift += 8) {
            const uint32_t sc = (sp >> shift) & 0xFF, dc = (dp >> shift) & 0xFF;
            out |= ((sc * alpha + dc * (255u - alpha) + 127u) / 255u) << shift;
          }
          dp = out;
          break;
        }
      }
    }
  }
  cairo_surface_mark_dirty(dst.GetSurface());
  return 1;
}

BOOL CDC::BitBlt(int x, int y, int w, int h, CDC* src, int sx, int sy, DWORD rop) {
  // The source rectangle has the destination's logical size, in the source's units.
  return Blit(*this, x, y, w, h, src, sx, sy, w, h, BlitKind::Rop, rop, 0, 0);
}

BOOL CDC::StretchBlt(int x, int y, int w, int h, CDC* src, int sx, int sy, int sw, int sh, DWORD rop) {
  return Blit(*this, x, y, w, h, src, sx, sy, sw, sh, BlitKind::Rop, rop, 0, 0);
}

BOOL CDC::TransparentBlt(int x, int y, int w, int h, CDC* src, int sx, int sy, int sw, int sh, COLORREF key) {
  return Blit(*this, x, y, w, h, src, sx, sy, sw, sh, BlitKind::Key, SRCCOPY, key, 0);
}

BOOL CDC::AlphaBlend(int x, int y, int w, int h, CDC* src, int sx, int sy, int sw, int sh, BYTE alpha) {
  return Blit(*this, x, y, w, h, src, sx, sy, sw, sh, BlitKind::Alpha, SRCCOPY, 0, alpha);
}

BOOL CDC::DrawIconEx(int x, int y, int iconId, int w, int h) {
  if (!m_surface) return 0;
  const std::string path = GetIconPngPath(iconId);
  if (path.empty()) return 0;
  cairo_surface_t* icon = cairo_image_surface_create_from_png(path.c_str());
  if (cairo_surface_status(icon) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(icon);
    return 0;
  }
  const int iw = cairo_image_surface_get_width(icon), ih = cairo_image_surface_get_height(icon);
  if (w == 0) w = iw;
  if (h == 0) h = ih;
  CDCDrawing d{*this};
  cairo_matrix_t m;
  BOOL ok = 0;
  if (iw > 0 && ih > 0 && d.WorldMatrix(m)) {
    cairo_t* cr = d.Begin();
    cairo_set_matrix(cr, &m);
    cairo_translate(cr, x, y);
    cairo_scale(cr, double(w) / iw, double(h) / ih);
    cairo_set_source_surface(cr, icon, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_rectangle(cr, 0, 0, iw, ih);
    cairo_clip(cr);
    cairo_paint(cr);
    d.End(cr);
    ok = 1;
  }
  cairo_surface_destroy(icon);
  return ok;
}

COLORREF CDC::GetPixel(int x, int y) const {
  if (!m_surface) return CLR_INVALID;
  CDCDrawing d{const_cast<CDC&>(*this)};
  if (!d.Bounds().PtInRect(CPoint(x, y))) return CLR_INVALID;
  cairo_surface_flush(m_surface);
  return PixelToColor(d.Row(y)[x]);
}

COLORREF CDC::SetPixel(int x, int y, COLORREF c) {
  if (!m_surface) return CLR_INVALID;
  CDCDrawing d{*this};
  if (!d.Bounds().PtInRect(CPoint(x, y))) return CLR_INVALID;
  cairo_surface_flush(m_surface);
  d.Row(y)[x] = ColorToPixel(c);
  cairo_surface_mark_dirty(m_surface);
  return c;
}

void CDC::SelectClipRect(const RECT* rect) {
  m_state.clipped = rect != nullptr;
  m_state.clip = rect ? CRect(*rect) : CRect();
}

int CDC::SaveDC() {
  if (!m_surface) return 0;
  m_saved.push_back(m_state);
  return int(m_saved.size());
}

BOOL CDC::RestoreDC(int n) {
  if (n < 0) n = int(m_saved.size()) + 1 + n;
  if (n < 1 || n > int(m_saved.size())) return 0;
  m_state = m_saved[size_t(n) - 1];
  m_saved.resize(size_t(n) - 1);
  return 1;
}

BOOL CDC::SaveToPng(const std::string& path) const {
  if (!m_surface) return 0;
  cairo_surface_flush(m_surface);
  return cairo_surface_write_to_png(m_surface, path.c_str()) == CAIRO_STATUS_SUCCESS ? 1 : 0;
}
