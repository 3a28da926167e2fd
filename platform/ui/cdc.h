// CDC: the device context of the window model, drawing on a cairo image
// surface in RGB24 (pixel words 0x00RRGGBB, bytes B, G, R, X).
//
// It keeps what a drawing call needs: the surface, the graphics mode and
// world transform, the current position, pen, brush, font, text and
// background colours, background mode, a clip rectangle and numbered saved
// states. Logical coordinates pass through the world transform (advanced
// mode only) and are rounded to device pixels.
//
// Pixel rules the pictures rely on:
//  - a pen whose device width is at most one pixel draws one-pixel lines
//    through pixel centres, and a line's end point is not painted; its styles
//    1 to 4 draw dashes (dash 18 on 6 off, dot 3 on 3 off, dash-dot 9 6 3 6,
//    dash-dot-dot 9 3 3 3 3 3 pixels), the pattern running on along a
//    polyline; wider pens draw solid;
//  - in the advanced mode a rectangle includes both given corners, in the
//    compatible mode it leaves out the right and bottom edges;
//  - polygons fill even-odd; shapes and text are drawn without antialiasing.
//
// Thread safety: none; one thread uses a device context at a time (the
// canvas holds its own lock around every use).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/gdi_types.h"

typedef struct _cairo_surface cairo_surface_t;

// A pen: style (PS_*), width in logical units (0: one pixel), colour.
struct UiPen {
  int style = PS_SOLID;
  int width = 0;
  COLORREF color = 0;
};
// A brush: solid colour, or none (hollow).
struct UiBrush {
  bool null = false;
  COLORREF color = RGB(255, 255, 255);
};

class CDC {
 public:
  CDC();
  ~CDC();
  CDC(const CDC&) = delete;  // a context owns its state and its surface reference
  CDC& operator=(const CDC&) = delete;

  // Surface. A new context has none; drawing without one does nothing.
  // Binds the surface (a new reference is taken; null unbinds).
  void AttachSurface(cairo_surface_t* surface);
  cairo_surface_t* GetSurface() const { return m_surface; }
  // Makes a new RGB24 surface of width × height (both at least 1), black.
  static cairo_surface_t* CreateSurface(int width, int height);
  // Non-null while a surface is bound.
  void* GetSafeHdc() const { return m_surface; }
  int GetWidth() const;
  int GetHeight() const;
  // Capabilities: HORZRES / VERTRES give the surface size, LOGPIXELSX/Y the screen dpi.
  int GetDeviceCaps(int index) const;

  // Transform.
  int SetGraphicsMode(int mode);
  int GetGraphicsMode() const { return m_state.mode; }
  // Sets the world transform; refused (0) in the compatible mode.
  BOOL SetWorldTransform(const XFORM* xf);
  BOOL GetWorldTransform(XFORM* xf) const;
  // Sets the identity; refused (0) in the compatible mode.
  BOOL ResetWorldTransform();
  // Logical point to device point (floating, before rounding).
  void LPtoDPf(double x, double y, double& dx, double& dy) const;
  // Logical point to device pixel (rounded).
  CPoint LPtoDP(int x, int y) const;

  // Pens, brushes, colours.
  void SetPen(const UiPen& pen) { m_state.pen = pen; }
  UiPen GetPen() const { return m_state.pen; }
  void SetBrush(const UiBrush& brush) { m_state.brush = brush; }
  UiBrush GetBrush() const { return m_state.brush; }
  COLORREF SetTextColor(COLORREF c);
  COLORREF SetBkColor(COLORREF c);
  int SetBkMode(int mode);
  int GetBkMode() const { return m_state.bkMode; }
  void SelectFont(const LOGFONTW& font) { m_state.font = font; }
  const LOGFONTW& GetFont() const { return m_state.font; }

  // Lines (logical coordinates).
  CPoint MoveTo(int x, int y);
  CPoint GetCurrentPosition() const { return m_state.pos; }
  BOOL LineTo(int x, int y);
  BOOL Polyline(const POINT* pts, int n);
  BOOL PolylineTo(const POINT* pts, int n);
  BOOL PolyPolyline(const POINT* pts, const DWORD* counts, int nPolylines);

  // Shapes: outline with the pen, inside with the brush.
  BOOL Rectangle(int l, int t, int r, int b);
  BOOL Ellipse(int l, int t, int r, int b);
  BOOL Polygon(const POINT* pts, int n);
  // Fills a rectangle of logical coordinates with a colour (right and bottom excluded).
  void FillSolidRect(const RECT* rect, COLORREF c);

  // Text in the selected font: draws (or with DT_CALCRECT measures, setting
  // rect's right and bottom) the text in rect. Returns the text height.
  int DrawText(const WCHAR* text, int n, RECT* rect, UINT flags);
  BOOL GetTextMetrics(TEXTMETRICW* tm);
  // Text extent of one line.
  CSize GetTextExtent(const WCHAR* text, int n);

  // Blits: destination in this context's logical coordinates, source in the
  // source's. Raster operations: SRCCOPY and those that combine only source
  // and destination (SRCPAINT, SRCAND, SRCINVERT, SRCERASE, NOTSRCCOPY,
  // NOTSRCERASE, MERGEPAINT, BLACKNESS, WHITENESS, DSTINVERT); any other code
  // raises the assertion report. Stretching takes the nearest pixel.
  BOOL BitBlt(int x, int y, int w, int h, CDC* src, int sx, int sy, DWORD rop);
  BOOL StretchBlt(int x, int y, int w, int h, CDC* src, int sx, int sy, int sw, int sh, DWORD rop);
  // Copies leaving out source pixels of colour key.
  BOOL TransparentBlt(int x, int y, int w, int h, CDC* src, int sx, int sy, int sw, int sh, COLORREF key);
  // Source over destination with constant alpha (0..255).
  BOOL AlphaBlend(int x, int y, int w, int h, CDC* src, int sx, int sy, int sw, int sh, BYTE alpha);
  // Draws the PNG of icon iconId (icons service) into the logical rectangle;
  // 0 when the icon has no picture.
  BOOL DrawIconEx(int x, int y, int iconId, int w, int h);

  // Pixels, in device pixels. CLR_INVALID outside the surface or the clip.
  COLORREF GetPixel(int x, int y) const;
  COLORREF SetPixel(int x, int y, COLORREF c);

  // Clip: a rectangle of device pixels, or none (null).
  void SelectClipRect(const RECT* rect);
  // Saves the state (transform, mode, position, pen, brush, font, colours,
  // clip); returns its number (1, 2 ...), 0 without a surface.
  int SaveDC();
  // Restores saved state n (negative: relative to the last) and drops those
  // above it; 0 when there is no such state.
  BOOL RestoreDC(int n);

  // Writes the surface as an RGB PNG; 0 on failure.
  BOOL SaveToPng(const std::string& path) const;

 private:
  struct State {
    int mode = GM_COMPATIBLE;
    XFORM xf{1, 0, 0, 1, 0, 0};
    CPoint pos;
    UiPen pen;
    UiBrush brush;
    LOGFONTW font;
    COLORREF textColor = 0;
    COLORREF bkColor = RGB(255, 255, 255);
    int bkMode = OPAQUE;
    bool clipped = false;
    CRect clip;
  };
  friend struct CDCDrawing;

  State m_state;
  std::vector<State> m_saved;
  cairo_surface_t* m_surface = nullptr;
  int m_dashPhase = 0;  // position in the pen's dash pattern, reset by MoveTo
};
