/*
 * Draws into an off-screen cairo image held by a CDC, for callers that give positions as floats in
 * canvas units. Coordinates are turned into integer thousandths by Milli, and the world transform
 * divides them by 1000 again, so fractions of a unit survive the integer drawing interface.
 * SetMyWordTranslation builds that transform from the base transform, the transform stack and the
 * display origin and scale, and the setters call it after changing one of these. Blits suspend the
 * transform with ResetToDefaultWordTransform and put it back with RestoreWordTransform. Methods
 * call one another while holding m_cLock, so that lock has to be re-entrant.
 */
#include "basekit/dialogs/drawboarddc.h"

#include <cairo.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "basekit/buffers/buffer.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/threads/autolock.h"

// The two transforms that stand in while the canvas's own is suspended: the identity, where one
// logical unit is one pixel, and a pure scale, where 1000 logical units are one pixel.
const XFORM CDrawBoardDc::m_cUniTransForm{1, 0, 0, 1, 0, 0};
const XFORM CDrawBoardDc::m_cUserCoordinateUniqTransFrom{0.001f, 0, 0, 0.001f, 0, 0};

namespace {

typedef CAutoLock<CMyCriticalSection> Guard;

// trunc(v × 1000) in single precision, held inside the int range.
int Milli(float v) {
  const float m = v * 1000.0f;
  // Written as a negated comparison so that NaN, which fails every ordering, ends up here too and
  // becomes 0. For ordinary values the cast below cuts toward zero: 1.2345 gives 1234, -0.0015
  // gives -1.
  if (!(m > float(INT_MIN))) return m != m ? 0 : INT_MIN;
  // float(INT_MAX) rounds up to 2147483648, so a value that passes this test is below 2^31 and the
  // cast cannot overflow.
  if (!(m < float(INT_MAX))) return INT_MAX;
  return int(m);
}

constexpr UiPen kDefaultPen{PS_SOLID, 0, 0};
constexpr UiBrush kDefaultBrush{false, RGB(255, 255, 255)};
constexpr UiBrush kNullBrush{true, 0};

// Restores the device context's pen and brush when the block ends: a drawing
// call's pens and brushes are its own and leave nothing behind.
struct PenBrushScope {
  // Callers declare the scope after their Guard, so it is destroyed first and the pen and brush
  // are reset while the lock is still held.
  CDC& dc;
  ~PenBrushScope() {
    dc.SetPen(kDefaultPen);
    dc.SetBrush(kDefaultBrush);
  }
};

}  // namespace

// Sets the state before the first buffer exists. m_bUnsized keeps SetBackDrawSize from taking its
// early return, and m_bCreated = 0 keeps it from copying an old picture. The size lock is not set
// here, so each constructor clears it before calling SetBackDrawSize, which asserts on it.
void CDrawBoardDc::Init() {
  m_bUnsized = 1;
  m_nWidth = m_nHeight = 0;
  m_bCreated = 0;
  m_fOrgX = m_fOrgY = 0;
  m_fScaleX = m_fScaleY = 1;
  m_cBaseTransform = XFORM{1, 0, 0, 1, 0, 0};
  m_cDeviceTransform = XFORM{1, 0, 0, 1, 0, 0};
  m_cVirtualTransform = XFORM{1, 0, 0, 1, 0, 0};
  m_bInverseValid = 0;
  m_pDC = std::make_unique<CDC>();
}

CDrawBoardDc::CDrawBoardDc() {
  Init();
  m_bSizeLocked = 0;
  SetBackDrawSize(1, 1);
}

CDrawBoardDc::CDrawBoardDc(int width, int height) {
  Init();
  m_bSizeLocked = 0;
  SetBackDrawSize(width, height);
}

// Takes over the size and the picture only; the new canvas starts with the default transform, an
// empty stack and an unlocked size, whatever the source has.
CDrawBoardDc::CDrawBoardDc(CDrawBoardDc& other) {
  Init();
  m_bSizeLocked = 0;
  SetBackDrawSize(other.GetBackDrawDcWidth(), other.GetBackDrawDcHeight());
  Guard g(&m_cLock);
  // The copy lands pixel for pixel: this canvas's own transform (logical
  // thousandths) would shrink the picture to nothing, so it is suspended.
  const int reset = ResetToDefaultWordTransform(0);
  other.BitBlt2TargetDc(m_pDC.get(), 0, 0, 0xFFFFFFFF);
  RestoreWordTransform(reset);
}

void CDrawBoardDc::operator=(CDrawBoardDc& other) {
  if (&other == this) return;
  Guard g(&m_cLock);
  const int w = other.GetBackDrawDcWidth(), h = other.GetBackDrawDcHeight();
  // The buffer is replaced only when the sizes differ, so a canvas with a locked size still
  // accepts a picture of its own size and raises the assertion for another one.
  if (w != GetBackDrawDcWidth() || h != GetBackDrawDcHeight()) SetBackDrawSize(w, h);
  other.BitBlt2TargetDc(*this, 0, 0, 0xFFFFFFFF);
}

CDrawBoardDc::~CDrawBoardDc() = default;

// Exchanges the pixel buffer and keeps the part of the picture common to both sizes. The size lock
// is checked first, so even a request for the present size is refused while it is set.
void CDrawBoardDc::SetBackDrawSize(int width, int height) {
  Guard g(&m_cLock);
  MY_ASSERT(!m_bSizeLocked, u"CDrawBoardDc::SetBackDrawSize while the size is locked");
  if (width == m_nWidth && height == m_nHeight && width != 0 && height != 0 && !m_bUnsized) return;
  // A size of zero or less becomes 1, so there is a surface to draw on whatever the caller asks
  // for.
  if (width <= 0) width = 1;
  if (height <= 0) height = 1;
  m_bUnsized = 0;
  cairo_surface_t* fresh = CDC::CreateSurface(width, height);
  if (m_bCreated) {
    // The old picture goes to the top-left corner, pixel for pixel; the rest
    // of the new buffer stays black as it was created.
    cairo_surface_t* old = m_pDC->GetSurface();
    // Cairo may hold drawing back; the flush brings it into the pixel memory before that memory is
    // read directly.
    cairo_surface_flush(old);
    // Only the overlap is copied, at 4 bytes a pixel: going from 100×50 to 80×60 copies 50 rows of
    // 320 bytes. The rows go one at a time because the two surfaces can have different strides.
    const int rows = std::min(height, m_nHeight), bytes = 4 * std::min(width, m_nWidth);
    for (int y = 0; y < rows; ++y)
      std::memcpy(cairo_image_surface_get_data(fresh) + size_t(y) * cairo_image_surface_get_stride(fresh),
                  cairo_image_surface_get_data(old) + size_t(y) * cairo_image_surface_get_stride(old), size_t(bytes));
    // Tells cairo that the pixels were changed behind its back, so it drops whatever it had cached
    // of them.
    cairo_surface_mark_dirty(fresh);
  }
  m_pDC->AttachSurface(fresh);
  cairo_surface_destroy(fresh);  // the device context holds its own reference
  MY_ASSERT(m_pDC->GetSafeHdc() != nullptr, u"CDrawBoardDc: no device context");
  m_nWidth = width;
  m_nHeight = height;
  m_bCreated = 1;
  // The stored size has to be current by now, and the transform is written to the device context
  // again after the exchange of surfaces.
  SetMyWordTranslation();
}

void CDrawBoardDc::LockBackDrawSize() {
  Guard g(&m_cLock);
  m_bSizeLocked = 1;
}

void CDrawBoardDc::UnLockBackDrawSize() {
  Guard g(&m_cLock);
  m_bSizeLocked = 0;
}

int CDrawBoardDc::GetBackDrawDcWidth() {
  Guard g(&m_cLock);
  return m_bUnsized ? 0 : m_nWidth;
}

int CDrawBoardDc::GetBackDrawDcHeight() {
  Guard g(&m_cLock);
  return m_bUnsized ? 0 : m_nHeight;
}

// Rebuilds the virtual transform (thousandths to virtual board) and the device transform
// (thousandths to pixels) from the stored parts and gives the second to the device context. A
// change to the base transform, origin or scale reaches the drawing only through this call.
void CDrawBoardDc::SetMyWordTranslation() {
  // World transforms belong to the advanced graphics mode; ResetToDefaultWordTransform tests for
  // the same mode before it replaces one.
  m_pDC->SetGraphicsMode(GM_ADVANCED);
  XFORM c = m_cBaseTransform;
  if (m_cTransformStack.GetSize() > 0) {
    const XFORM& t = m_cTransformStack[m_cTransformStack.GetSize() - 1];
    const XFORM& b = m_cBaseTransform;
    // Composes two affine maps: a point goes through the base transform first and then through the
    // transform pushed last. The base offset is therefore turned and scaled by the pushed
    // transform before the pushed offset is added.
    c.eM11 = t.eM11 * b.eM11 + t.eM21 * b.eM12;
    c.eM21 = t.eM11 * b.eM21 + t.eM21 * b.eM22;
    c.eM12 = t.eM12 * b.eM11 + t.eM22 * b.eM12;
    c.eM22 = t.eM12 * b.eM21 + t.eM22 * b.eM22;
    c.eDx = t.eDx + t.eM11 * b.eDx + t.eM21 * b.eDy;
    c.eDy = t.eDy + t.eM12 * b.eDx + t.eM22 * b.eDy;
  }
  // Only the linear part is divided, since the coordinates arrive in thousandths while the offsets
  // are already in board units. With x = 2.5 and eDx = 10, Milli gives 2500, and 2500 × 0.001 + 10
  // = 12.5.
  c.eM11 /= 1000;
  c.eM12 /= 1000;
  c.eM21 /= 1000;
  c.eM22 /= 1000;
  m_cVirtualTransform = c;
  XFORM d;
  // Appends the display step, pixel = (virtual - origin) × scale, per axis. With origin 10 and
  // scale 2, virtual x 15 becomes 15 × 2 - 20 = 10.
  d.eM11 = c.eM11 * m_fScaleX;
  d.eM21 = c.eM21 * m_fScaleX;
  d.eDx = c.eDx * m_fScaleX - m_fOrgX * m_fScaleX;
  d.eM12 = c.eM12 * m_fScaleY;
  d.eM22 = c.eM22 * m_fScaleY;
  d.eDy = c.eDy * m_fScaleY - m_fOrgY * m_fScaleY;
  m_cDeviceTransform = d;
  m_bInverseValid = 0;
  m_pDC->SetWorldTransform(&d);
}

// Suspends the canvas's transform: which = 0 makes logical units pixels, any other value makes
// them thousandths of a pixel. The result says whether something was replaced and must be handed
// to RestoreWordTransform. The stored transforms stay as they are.
int CDrawBoardDc::ResetToDefaultWordTransform(int which) {
  if (m_pDC->GetGraphicsMode() != GM_ADVANCED) return 0;
  m_pDC->SetWorldTransform(which ? &m_cUserCoordinateUniqTransFrom : &m_cUniTransForm);
  return 1;
}

void CDrawBoardDc::RestoreWordTransform(int wasReset) {
  // Recomputes the transform from its parts instead of keeping a saved copy, so a change made to
  // the parts in between takes effect here.
  if (wasReset) SetMyWordTranslation();
}

void CDrawBoardDc::SetDispAreaFromOrgPointAndScale(float orgX, float orgY, float scaleX, float scaleY) {
  Guard g(&m_cLock);
  m_fOrgX = orgX;
  m_fOrgY = orgY;
  m_fScaleX = scaleX;
  m_fScaleY = scaleY;
  SetMyWordTranslation();
}

void CDrawBoardDc::SetDispAreaFromOrgPointAndSize(float orgX, float orgY, float sizeX, float sizeY) {
  // Holding the lock across the call keeps the buffer size from changing between reading it and
  // storing the scale. The scale is pixels per virtual unit: 800 pixels showing a width of 400
  // give 2. Both sizes are divisors and must not be zero.
  Guard g(&m_cLock);
  SetDispAreaFromOrgPointAndScale(orgX, orgY, GetBackDrawDcWidth() / sizeX, GetBackDrawDcHeight() / sizeY);
}

// Moves the origin of the base transform, in canvas units rather than thousandths; the axis
// directions set by SetXYDirVector are kept.
void CDrawBoardDc::SetXYCoordinateBasis(float x, float y) {
  Guard g(&m_cLock);
  m_cBaseTransform.eDx = x;
  m_cBaseTransform.eDy = y;
  SetMyWordTranslation();
}

// The arguments are the images of the unit x and y axes, so their lengths carry the scale; the
// offset from SetXYCoordinateBasis is kept.
void CDrawBoardDc::SetXYDirVector(float xAxisX, float xAxisY, float yAxisX, float yAxisY) {
  Guard g(&m_cLock);
  m_cBaseTransform.eM11 = xAxisX;
  m_cBaseTransform.eM12 = xAxisY;
  m_cBaseTransform.eM21 = yAxisX;
  m_cBaseTransform.eM22 = yAxisY;
  SetMyWordTranslation();
}

void CDrawBoardDc::SetRotateDegAndScale(float degrees, float scaleX, float scaleY) {
  // The angle is negated because y grows downwards on the canvas: a positive angle turns
  // counter-clockwise as seen. At 90 degrees and scale 1 the x axis becomes about (0, -1) and the
  // y axis about (1, 0).
  const float theta = -degrees * 3.1415927f / 180.0f;
  const float c = std::cos(theta), s = std::sin(theta);
  SetXYDirVector(c * scaleX, s * scaleX, -s * scaleY, c * scaleY);
}

// Saves the base transform and starts a new one at the identity, so later settings are relative to
// the saved one. With an empty stack the composed result does not change, since the saved
// transform after an identity is itself.
void CDrawBoardDc::PushXYTranslation() {
  m_cTransformStack.Add(m_cBaseTransform);
  m_cBaseTransform = XFORM{1, 0, 0, 1, 0, 0};
}

// Drops the present base transform and brings back the one saved by the matching push; a pop
// without a push raises the assertion.
void CDrawBoardDc::PopXYTranslation() {
  const int n = m_cTransformStack.GetSize();
  MY_ASSERT(n > 0, u"CDrawBoardDc::PopXYTranslation on an empty transform stack");
  m_cBaseTransform = m_cTransformStack[n - 1];
  m_cTransformStack.SetArraySize(n - 1);
  SetMyWordTranslation();
}

CPointND<float, 2> CDrawBoardDc::GetDispOrgPoint() { return CPointND<float, 2>(m_fOrgX, m_fOrgY); }
float CDrawBoardDc::GetDispScaleX() { return m_fScaleX; }
float CDrawBoardDc::GetDispScaleY() { return m_fScaleY; }

// Follows the same path as a drawn point, but without Milli's cut to whole thousandths, and
// returns pixels that may have a fraction or lie outside the canvas.
void CDrawBoardDc::GetDrawBoardXYFromLogicalXY(float lx, float ly, float& px, float& py) {
  const XFORM& d = m_cDeviceTransform;
  const float x = lx * 1000, y = ly * 1000;
  px = d.eM11 * x + d.eM21 * y + d.eDx;
  py = d.eM12 * x + d.eM22 * y + d.eDy;
}

// Stops before the display origin and scale, so the result does not depend on scrolling or
// zooming.
void CDrawBoardDc::GetVirtualBoardXYFromLogicalXY(float lx, float ly, float& vx, float& vy) {
  const XFORM& c = m_cVirtualTransform;
  const float x = lx * 1000, y = ly * 1000;
  vx = c.eM11 * x + c.eM21 * y + c.eDx;
  vy = c.eM12 * x + c.eM22 * y + c.eDy;
}

void CDrawBoardDc::GetLogicalXYFromDrawBoardXY(float px, float py, float& lx, float& ly) {
  const XFORM& d = m_cDeviceTransform;
  const float det = d.eM11 * d.eM22 - d.eM12 * d.eM21;
  // The determinant contains the division by 1000 on both axes: an unscaled canvas has 0.001 ×
  // 0.001 = 1e-6. The limit therefore refuses a uniform scale of about 1e-5 or less.
  MY_ASSERT(std::fabs(det) > 1e-16f, u"CDrawBoardDc: the device transform is singular");
  // The rows of the inverse 2×2 matrix, each with the transformed negative offset as its third
  // element; the dot product with (px, py, 1) adds that element unchanged.
  m_cInverseRow1 = CPointND<float, 3>(d.eM22 / det, -d.eM21 / det, -(d.eDx * d.eM22 - d.eDy * d.eM21) / det);
  m_cInverseRow2 = CPointND<float, 3>(-d.eM12 / det, d.eM11 / det, (d.eDx * d.eM12 - d.eDy * d.eM11) / det);
  m_bInverseValid = 1;
  const CPointND<float, 3> p(px, py, 1.0f);
  lx = m_cInverseRow1.DotProduct(p) / 1000;
  ly = m_cInverseRow2.DotProduct(p) / 1000;
}

CPointND<float, 2> CDrawBoardDc::GetVirtualBoardPtFromDrawBoardPt(CPointND<float, 2> p) {
  // Undoes only the display step of SetMyWordTranslation: with origin 10 and scale 2, pixel 10
  // gives 10 + 10 / 2 = 15. Neither scale may be zero.
  return CPointND<float, 2>(m_fOrgX + p[0] / m_fScaleX, m_fOrgY + p[1] / m_fScaleY);
}

void CDrawBoardDc::MakePen(int penStyle, int width, unsigned int colour) {
  // The pen width is in canvas units like the coordinates, so lines get thicker with the zoom; a
  // width of 0 stays 0.
  m_pDC->SetPen(UiPen{penStyle, Milli(float(width)), colour});
}

// When filling, only the brush is set: width and penStyle are ignored and the pen in the device
// context stays. An outline gets the null brush, so what lies inside it is not painted over.
void CDrawBoardDc::FillOrOutline(bool fill, int width, unsigned int colour, int penStyle) {
  if (fill) {
    m_pDC->SetBrush(UiBrush{false, colour});
  } else {
    m_pDC->SetBrush(kNullBrush);
    MakePen(penStyle, width, colour);
  }
}

void CDrawBoardDc::MoveTo(float x, float y) { m_pDC->MoveTo(Milli(x), Milli(y)); }
void CDrawBoardDc::LineTo(float x, float y) { m_pDC->LineTo(Milli(x), Milli(y)); }

void CDrawBoardDc::Polyline(const CMyArray<float>& xs, const CMyArray<float>& ys) {
  MY_ASSERT(xs.GetSize() == ys.GetSize() && xs.GetSize() >= 2, u"CDrawBoardDc::Polyline needs two points or more");
  std::vector<POINT> pts(size_t(xs.GetSize()));
  for (int i = 0; i < xs.GetSize(); ++i) pts[size_t(i)] = POINT{Milli(xs[i]), Milli(ys[i])};
  m_pDC->Polyline(pts.data(), int(pts.size()));
}

void CDrawBoardDc::PolylineTo(const CMyArray<float>& xs, const CMyArray<float>& ys) {
  MY_ASSERT(xs.GetSize() == ys.GetSize() && xs.GetSize() >= 1, u"CDrawBoardDc::PolylineTo needs a point");
  std::vector<POINT> pts(size_t(xs.GetSize()));
  for (int i = 0; i < xs.GetSize(); ++i) pts[size_t(i)] = POINT{Milli(xs[i]), Milli(ys[i])};
  m_pDC->PolylineTo(pts.data(), int(pts.size()));
}

// Flattens the polylines into one point array with a count for each: polylines of 3 and 2 points
// give 5 points and the counts 3, 2.
void CDrawBoardDc::PolyPolyline(const CMyArray<CMyArray<float>>& xs, const CMyArray<CMyArray<float>>& ys) {
  MY_ASSERT(xs.GetSize() == ys.GetSize(), u"CDrawBoardDc::PolyPolyline: unequal counts");
  std::vector<POINT> pts;
  std::vector<DWORD> counts;
  size_t total = 0;
  for (int k = 0; k < xs.GetSize(); ++k) {
    MY_ASSERT(xs[k].GetSize() == ys[k].GetSize() && xs[k].GetSize() >= 2,
              u"CDrawBoardDc::PolyPolyline: a polyline needs two points or more");
    for (int i = 0; i < xs[k].GetSize(); ++i) pts.push_back(POINT{Milli(xs[k][i]), Milli(ys[k][i])});
    counts.push_back(DWORD(xs[k].GetSize()));
    total += size_t(xs[k].GetSize());
  }
  MY_ASSERT(total == pts.size(), u"CDrawBoardDc::PolyPolyline: point count");
  m_pDC->PolyPolyline(pts.data(), counts.data(), int(counts.size()));
}

void CDrawBoardDc::PainBackGround(unsigned int colour) {
  Guard g(&m_cLock);
  Record("PainBackGround", {double(colour)});
  PenBrushScope scope{*m_pDC};
  m_pDC->SetBrush(UiBrush{false, colour});
  m_pDC->SetPen(UiPen{PS_SOLID, 0, colour});
  // The rectangle below is in pixels, so the whole buffer is covered whatever rotation, zoom or
  // origin is set; reaching one pixel past each side puts the border outside the picture.
  const int reset = ResetToDefaultWordTransform(0);
  m_pDC->Rectangle(-1, -1, m_nWidth + 1, m_nHeight + 1);
  RestoreWordTransform(reset);
}

void CDrawBoardDc::DrawSectionLine(float x1, float y1, float x2, float y2, int width, unsigned int colour,
                                   int penStyle) {
  Guard g(&m_cLock);
  Record("DrawSectionLine", {x1, y1, x2, y2, double(width), double(colour), double(penStyle)});
  PenBrushScope scope{*m_pDC};
  MakePen(penStyle, width, colour);
  // Keeps the gaps of a dashed or dotted pen unpainted instead of filling them with the background
  // colour.
  m_pDC->SetBkMode(TRANSPARENT);
  MoveTo(x1, y1);
  LineTo(x2, y2);
}

void CDrawBoardDc::DrawContinueLine(const CMyArray<float>& xs, const CMyArray<float>& ys, int width,
                                    unsigned int colour, int penStyle) {
  Guard g(&m_cLock);
  // Recorded before the checks, so a call that then draws nothing is recorded too; of the points
  // only the number is kept.
  Record("DrawContinueLine", {double(xs.GetSize()), double(width), double(colour), double(penStyle)});
  MY_ASSERT(xs.GetSize() == ys.GetSize(), u"CDrawBoardDc::DrawContinueLine: unequal x and y counts");
  // Fewer than two points are accepted and draw nothing; without this return the assertion in
  // Polyline would be raised.
  if (xs.GetSize() <= 1) return;
  PenBrushScope scope{*m_pDC};
  MakePen(penStyle, width, colour);
  m_pDC->SetBkMode(TRANSPARENT);
  Polyline(xs, ys);
}

void CDrawBoardDc::DrawDashLine(const CMyArray<float>& xs, const CMyArray<float>& ys, int width, unsigned int colour,
                                int penStyle, int groupPoints) {
  Guard g(&m_cLock);
  Record("DrawDashLine", {double(xs.GetSize()), double(width), double(colour), double(penStyle), double(groupPoints)});
  MY_ASSERT(xs.GetSize() == ys.GetSize(), u"CDrawBoardDc::DrawDashLine: unequal x and y counts");
  // Also keeps a group size of 0 away from the modulo below.
  if (xs.GetSize() < 2 || groupPoints <= 0) return;
  PenBrushScope scope{*m_pDC};
  MakePen(penStyle, width, colour);
  m_pDC->SetBkMode(TRANSPARENT);
  for (int i = 0; i < xs.GetSize(); ++i) {
    if (i % groupPoints == 0)
      MoveTo(xs[i], ys[i]);
    else
      LineTo(xs[i], ys[i]);
  }
}

void CDrawBoardDc::DrawRect(float x1, float y1, float x2, float y2, int width, unsigned int colour, int penStyle) {
  Guard g(&m_cLock);
  CMyArray<float> xs, ys;
  // Five corners, the first one repeated at the end, close the outline. The call is recorded as a
  // DrawContinueLine.
  for (float v : {x1, x2, x2, x1, x1}) xs.Add(v);
  for (float v : {y1, y1, y2, y2, y1}) ys.Add(v);
  DrawContinueLine(xs, ys, width, colour, penStyle);
}

void CDrawBoardDc::DrawRect(float x1, float y1, float x2, float y2, bool fill, int width, unsigned int colour,
                            int penStyle) {
  Guard g(&m_cLock);
  Record("DrawRect", {x1, y1, x2, y2, double(fill), double(width), double(colour), double(penStyle)});
  PenBrushScope scope{*m_pDC};
  FillOrOutline(fill, width, colour, penStyle);
  // A GDI rectangle leaves out its right and bottom edges; the added 1 makes up for that and is a
  // thousandth of a unit, not a pixel.
  m_pDC->Rectangle(Milli(x1), Milli(y1), Milli(x2) + 1, Milli(y2) + 1);
}

void CDrawBoardDc::PainRect(float x1, float y1, float x2, float y2, unsigned int colour) {
  Guard g(&m_cLock);
  Record("PainRect", {x1, y1, x2, y2, double(colour)});
  PenBrushScope scope{*m_pDC};
  m_pDC->SetBrush(UiBrush{false, colour});
  // A pen in the fill colour makes the border merge with the area, where the default pen would
  // leave a black outline.
  m_pDC->SetPen(UiPen{PS_SOLID, 0, colour});
  m_pDC->Rectangle(Milli(x1), Milli(y1), Milli(x2) + 1, Milli(y2) + 1);
}

void CDrawBoardDc::DrawEllipse(float x1, float y1, float x2, float y2, bool fill, int width, unsigned int colour,
                               int penStyle) {
  Guard g(&m_cLock);
  Record("DrawEllipse", {x1, y1, x2, y2, double(fill), double(width), double(colour), double(penStyle)});
  PenBrushScope scope{*m_pDC};
  FillOrOutline(fill, width, colour, penStyle);
  m_pDC->Ellipse(Milli(x1), Milli(y1), Milli(x2), Milli(y2));
}

void CDrawBoardDc::PolyGon(CMyArray<CPointND<float, 2>>& points, unsigned int colour) {
  Guard g(&m_cLock);
  Record("PolyGon", {double(points.GetSize()), double(colour)});
  PenBrushScope scope{*m_pDC};
  m_pDC->SetBrush(UiBrush{false, colour});
  m_pDC->SetPen(UiPen{PS_SOLID, 0, colour});
  std::vector<POINT> pts(size_t(points.GetSize()));
  for (int i = 0; i < points.GetSize(); ++i) pts[size_t(i)] = POINT{Milli(points[i][0]), Milli(points[i][1])};
  m_pDC->Polygon(pts.data(), int(pts.size()));
}

void CDrawBoardDc::DrawIcon(float x, float y, float w, float h, int iconId) {
  Guard g(&m_cLock);
  // Only the low 16 bits of the ID are used, so 0x10005 draws icon 5.
  m_pDC->DrawIconEx(Milli(x), Milli(y), iconId & 0xFFFF, Milli(w), Milli(h));
}

void CDrawBoardDc::InvertRect(float x1, float y1, float x2, float y2) {
  Guard g(&m_cLock);
  MY_ASSERT(x2 >= x1 && y2 >= y1, u"CDrawBoardDc::InvertRect: negative width or height");
  // DSTINVERT works on the destination alone, hence the null source. Inverting the same rectangle
  // a second time brings the old pixels back.
  m_pDC->BitBlt(Milli(x1), Milli(y1), Milli(x2 - x1), Milli(y2 - y1), nullptr, 0, 0, DSTINVERT);
}

void CDrawBoardDc::SelectCanvasFont(float height) {
  LOGFONTW lf;
  // A positive height asks for the height of the whole character cell, which is what
  // GetTextAvgWidth compares with tmHeight. Heights below 0.001 are cut to 0 and raise the
  // assertion.
  lf.lfHeight = Milli(height);
  lf.lfWeight = 400;
  lf.lfPitchAndFamily = 0x20;
  MY_ASSERT(lf.lfHeight != 0, u"CDrawBoardDc: cannot create a font of height 0");
  m_pDC->SelectFont(lf);
}

void CDrawBoardDc::DrawTextIn(float x, float y, float w, float h, float height, const WCHAR* text,
                              unsigned int textColour, unsigned int backColour, UINT flags) {
  Guard g(&m_cLock);
  SelectCanvasFont(height);
  m_pDC->SetTextColor(textColour);
  // 0xFFFFFFFF stands for no background: the picture shows between the letters. Other values paint
  // the text's background in that colour.
  if (backColour == 0xFFFFFFFF) {
    m_pDC->SetBkMode(TRANSPARENT);
  } else {
    m_pDC->SetBkMode(OPAQUE);
    m_pDC->SetBkColor(backColour);
  }
  CRect r(Milli(x), Milli(y), Milli(x + w), Milli(y + h));
  m_pDC->DrawText(text, -1, &r, flags);
}

void CDrawBoardDc::Text(float x, float y, float height, const WCHAR* text, unsigned int textColour,
                        unsigned int backColour) {
  Record("Text", {x, y, height, double(textColour), double(backColour)}, text);
  // The box of 10000 by 10000 units only gives DrawText room; the text starts at (x, y) and is not
  // wrapped.
  DrawTextIn(x, y, 10000, 10000, height, text, textColour, backColour, 0);
}

void CDrawBoardDc::TextWithAutoLineWrap(float x, float y, float w, float h, float height, const WCHAR* text,
                                        unsigned int textColour, unsigned int backColour) {
  // Breaks lines at the width w, and with DT_EDITCONTROL also inside a word too long for one line.
  DrawTextIn(x, y, w, h, height, text, textColour, backColour, DT_WORDBREAK | DT_EDITCONTROL);
}

float CDrawBoardDc::GetTextAvgWidth(float height) {
  SelectCanvasFont(height);
  TEXTMETRICW tm{};
  MY_ASSERT(m_pDC->GetTextMetrics(&tm), u"CDrawBoardDc::GetTextAvgWidth: no font");
  // The font height is in thousandths, so the tolerance of 2 is 0.002 units; it covers the cut
  // made by Milli.
  MY_ASSERT(std::fabs(double(tm.tmHeight) - 1000.0 * height) < 2.0,
            u"CDrawBoardDc::GetTextAvgWidth: the font's height differs from the one asked for");
  return tm.tmAveCharWidth / 1000.0f;
}

void CDrawBoardDc::GetTextArea(float height, const WCHAR* text, float& width, float& heightOut) {
  Guard g(&m_cLock);
  SelectCanvasFont(height);
  CRect r(0, 0, 0, 0);
  // DT_CALCRECT draws nothing and only enlarges the empty rectangle to the extent of the text, in
  // thousandths.
  m_pDC->DrawText(text, -1, &r, DT_CALCRECT);
  width = r.Width() / 1000.0f;
  heightOut = r.Height() / 1000.0f;
}

void CDrawBoardDc::BitBlt2TargetDc(CDC* target, int x, int y, unsigned int colourKey) {
  BitBltSection2TargetDc(target, x, y, m_nWidth, m_nHeight, colourKey);
}

void CDrawBoardDc::BitBltSection2TargetDc(CDC* target, int x, int y, int w, int h, unsigned int colourKey) {
  Guard g(&m_cLock);
  // With the identity in place the source is read pixel for pixel. It is read from its top-left
  // corner: x and y place the result in the target and do not choose the section.
  const int reset = ResetToDefaultWordTransform(0);
  // 0xFFFFFFFF means no colour key and copies every pixel; with another value, pixels of that
  // colour are left out and the target shows through.
  if (colourKey == 0xFFFFFFFF)
    target->BitBlt(x, y, w, h, m_pDC.get(), 0, 0, SRCCOPY);
  else
    target->TransparentBlt(x, y, w, h, m_pDC.get(), 0, 0, w, h, colourKey);
  RestoreWordTransform(reset);
}

void CDrawBoardDc::BitBlt2TargetDcWithBltType(CDC* target, int x, int y, int rasterOp) {
  Guard g(&m_cLock);
  const int reset = ResetToDefaultWordTransform(0);
  // Restores the transform from a destructor, so it comes back even if the blit ends with an
  // exception. It runs before the Guard's destructor, still under the lock.
  struct Restore {
    CDrawBoardDc* self;
    int reset;
    ~Restore() { self->RestoreWordTransform(reset); }
  } restore{this, reset};
  target->BitBlt(x, y, m_nWidth, m_nHeight, m_pDC.get(), 0, 0, DWORD(rasterOp));
}

void CDrawBoardDc::StretchBlt2TargetDc(CDC* target, int x, int y, int w, int h, unsigned int colourKey) {
  Guard g(&m_cLock);
  const int reset = ResetToDefaultWordTransform(0);
  if (colourKey == 0xFFFFFFFF)
    target->StretchBlt(x, y, w, h, m_pDC.get(), 0, 0, m_nWidth, m_nHeight, SRCCOPY);
  else
    target->TransparentBlt(x, y, w, h, m_pDC.get(), 0, 0, m_nWidth, m_nHeight, colourKey);
  RestoreWordTransform(reset);
}

void CDrawBoardDc::AlphaBlend2TargetDc(CDC* target, int x, int y, int w, int h, unsigned char alpha) {
  Guard g(&m_cLock);
  const int reset = ResetToDefaultWordTransform(0);
  target->AlphaBlend(x, y, w, h, m_pDC.get(), 0, 0, m_nWidth, m_nHeight, alpha);
  RestoreWordTransform(reset);
}

// The canvas overloads: the source is read in thousandths (pure thousandths
// scale), the destination rectangle goes through the target's own transform.
// alpha < 0: copy (with colourKey), else constant-alpha blending.
void CDrawBoardDc::BlitToCanvas(CDrawBoardDc& target, float x, float y, float w, float h, unsigned int colourKey,
                                int alpha) {
  Guard g(&m_cLock);
  const int reset = ResetToDefaultWordTransform(1);
  // The source size in thousandths, to match the scale just set: a width of 640 pixels becomes
  // 640000.
  const int sw = Milli(float(m_nWidth)), sh = Milli(float(m_nHeight));
  CDC* dst = target.m_pDC.get();
  // A non-negative alpha takes precedence and the colour key is then ignored.
  if (alpha >= 0)
    dst->AlphaBlend(Milli(x), Milli(y), Milli(w), Milli(h), m_pDC.get(), 0, 0, sw, sh, BYTE(alpha));
  else if (colourKey == 0xFFFFFFFF)
    dst->StretchBlt(Milli(x), Milli(y), Milli(w), Milli(h), m_pDC.get(), 0, 0, sw, sh, SRCCOPY);
  else
    dst->TransparentBlt(Milli(x), Milli(y), Milli(w), Milli(h), m_pDC.get(), 0, 0, sw, sh, colourKey);
  RestoreWordTransform(reset);
}

void CDrawBoardDc::BitBlt2TargetDc(CDrawBoardDc& target, float x, float y, unsigned int colourKey) {
  // The canvas's pixel size is taken as a size in the target's units, so the picture keeps its
  // size only where the target's transform has scale 1.
  BlitToCanvas(target, x, y, float(m_nWidth), float(m_nHeight), colourKey, -1);
}

void CDrawBoardDc::StretchBlt2TargetDc(CDrawBoardDc& target, float x, float y, float w, float h,
                                       unsigned int colourKey) {
  BlitToCanvas(target, x, y, w, h, colourKey, -1);
}

void CDrawBoardDc::AlphaBlend2TargetDc(CDrawBoardDc& target, float x, float y, float w, float h,
                                       unsigned char alpha) {
  // The unsigned alpha widens to 0..255, so it can never be mistaken for the -1 that selects a
  // plain copy.
  BlitToCanvas(target, x, y, w, h, 0xFFFFFFFF, alpha);
}

ULONG CDrawBoardDc::SetBitmapBits(ULONG byteCount, const void* bits) {
  Guard g(&m_cLock);
  const ULONG expected = ULONG(4) * ULONG(m_nWidth) * ULONG(m_nHeight);
  // The input rows are packed without padding: 3×2 pixels need exactly 24 bytes. The surface's
  // rows may be longer, so they are filled one by one at its stride.
  MY_ASSERT(byteCount == expected, u"CDrawBoardDc::SetBitmapBits: the byte count is not width × 4 × height");
  cairo_surface_t* s = m_pDC->GetSurface();
  cairo_surface_flush(s);
  for (int y = 0; y < m_nHeight; ++y)
    std::memcpy(cairo_image_surface_get_data(s) + size_t(y) * cairo_image_surface_get_stride(s),
                static_cast<const unsigned char*>(bits) + size_t(y) * 4 * m_nWidth, size_t(4) * m_nWidth);
  cairo_surface_mark_dirty(s);
  return byteCount;
}

// Writes the rows top to bottom without padding, the layout SetBitmapBits takes, so the result can
// be loaded into a canvas of the same size.
void CDrawBoardDc::GetBitmapBits(CBuffer& out) {
  Guard g(&m_cLock);
  const size_t row = size_t(4) * m_nWidth;
  out.AllocateBuffer(row * m_nHeight, 0);
  cairo_surface_t* s = m_pDC->GetSurface();
  cairo_surface_flush(s);
  MY_ASSERT(cairo_image_surface_get_data(s) != nullptr, u"CDrawBoardDc::GetBitmapBits: short copy");
  for (int y = 0; y < m_nHeight; ++y)
    std::memcpy(out.GetBuffer() + row * y, cairo_image_surface_get_data(s) + size_t(y) * cairo_image_surface_get_stride(s),
                row);
}

int CDrawBoardDc::GetPixel(int x, int y, ULONG& colour) {
  Guard g(&m_cLock);
  const COLORREF c = m_pDC->GetPixel(x, y);
  // On failure colour keeps the caller's value, so the result has to be tested first.
  if (c == CLR_INVALID) return 0;
  colour = c;
  return 1;
}

// The rectangle is passed on as it is, not multiplied by 1000. The returned handle is the address
// of a heap copy; the caller owns it and gives it to ReleaseClipRect once.
__int64 CDrawBoardDc::setClipRect(CRect rect) {
  Guard g(&m_cLock);
  Record("setClipRect", {double(rect.left), double(rect.top), double(rect.right), double(rect.bottom)});
  CRect* region = new CRect(rect);
  m_pDC->SelectClipRect(region);
  return reinterpret_cast<__int64>(region);
}

// Frees the rectangle only; the device context is not told, so this call does not itself change
// the clipping. A handle of 0 does nothing.
void CDrawBoardDc::ReleaseClipRect(__int64 handle) { delete reinterpret_cast<CRect*>(handle); }

int CDrawBoardDc::saveDrawDC() {
  Guard g(&m_cLock);
  Record("saveDrawDC", {});
  // Saves the device context's state only. The base transform, the stack, the origin and the scale
  // are not included, and the next SetMyWordTranslation writes the world transform from them
  // again.
  return m_pDC->SaveDC();
}

int CDrawBoardDc::restoreDrawDC(int state) {
  Guard g(&m_cLock);
  Record("restoreDrawDC", {double(state)});
  return m_pDC->RestoreDC(state);
}

int CDrawBoardDc::SaveToPng(const std::string& path) {
  Guard g(&m_cLock);
  return m_pDC->SaveToPng(path);
}
