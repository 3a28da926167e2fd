// CDrawBoardDc: the off-screen drawing canvas.
//
// A memory device context with a back buffer, a chain of transforms from the
// caller's float coordinates (logical) through the page (virtual board) to
// the buffer's pixels (draw board), drawing primitives, text, blits to a
// window's device context or to another canvas, raw pixels and clipping.
// Windows show it with one blit in their paint handler; workers may draw on
// it meanwhile.
//
// Every drawing call turns its float coordinates and sizes into integer
// thousandths, trunc(v × 1000), and the device context's transform carries
// the factor 1/1000 back, so positions keep three decimals and at display
// scale 1 one logical unit is one pixel. Pen widths and font heights scale
// the same way.
//
// The back buffer is RGB24 (bytes B, G, R, X; 4 × width bytes a row). When it
// is enlarged, the part the old picture does not cover is black.
//
// Thread safety: every public operation that touches the device context, the
// size or the display area holds the canvas's re-entrant lock. Not locked:
// PushXYTranslation, PopXYTranslation, GetTextAvgWidth, the coordinate
// conversions and the display-origin and scale getters. Blits lock the source.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "basekit/containers/myarray.h"
#include "basekit/matrix/pointnd.h"
#include "basekit/locks/mycriticalsection.h"
#include "platform/ui/cdc.h"

class CBuffer;

// A test sink: receives each recorded drawing call with its arguments in
// logical coordinates (colours and styles as numbers) before it is drawn.
class IDrawBoardDcSink {
 public:
  virtual ~IDrawBoardDcSink() = default;
  virtual void OnDraw(const char* op, const std::vector<double>& args, const WCHAR* text) = 0;
};

class CDrawBoardDc {
 public:
  // A 1 × 1 canvas.
  CDrawBoardDc();
  // A width × height canvas (0 is taken as 1).
  CDrawBoardDc(int width, int height);
  // A canvas of the other's size holding a copy of its picture; transforms are not copied.
  CDrawBoardDc(CDrawBoardDc& other);
  // Takes the other's size when it differs and copies its picture to logical
  // (0, 0) through this canvas's transform. Transforms are not copied.
  void operator=(CDrawBoardDc& other);
  ~CDrawBoardDc();

  // Back buffer. A size change while the size is locked raises the report.
  void SetBackDrawSize(int width, int height);
  void LockBackDrawSize();
  void UnLockBackDrawSize();
  // The size in pixels; 0 until the first SetBackDrawSize after Init.
  int GetBackDrawDcWidth();
  int GetBackDrawDcHeight();

  // Transforms.
  void SetDispAreaFromOrgPointAndScale(float orgX, float orgY, float scaleX, float scaleY);
  void SetDispAreaFromOrgPointAndSize(float orgX, float orgY, float sizeX, float sizeY);
  void SetXYCoordinateBasis(float x, float y);
  void SetXYDirVector(float xAxisX, float xAxisY, float yAxisX, float yAxisY);
  // θ = −degrees·π/180: X axis (cos θ·scaleX, sin θ·scaleX), Y axis (−sin θ·scaleY, cos θ·scaleY).
  void SetRotateDegAndScale(float degrees, float scaleX, float scaleY);
  // Saves the base transform and starts from the identity; not rebuilt here.
  void PushXYTranslation();
  // Takes the last saved base transform back; an empty stack raises the report.
  void PopXYTranslation();
  CPointND<float, 2> GetDispOrgPoint();
  float GetDispScaleX();
  float GetDispScaleY();

  // Coordinate conversions (not locked).
  void GetDrawBoardXYFromLogicalXY(float lx, float ly, float& px, float& py);
  void GetVirtualBoardXYFromLogicalXY(float lx, float ly, float& vx, float& vy);
  // A singular device transform raises the report.
  void GetLogicalXYFromDrawBoardXY(float px, float py, float& lx, float& ly);
  CPointND<float, 2> GetVirtualBoardPtFromDrawBoardPt(CPointND<float, 2> p);

  // Drawing (logical coordinates; colours 0x00BBGGRR; pen styles PS_*).
  void PainBackGround(unsigned int colour);
  void DrawSectionLine(float x1, float y1, float x2, float y2, int width, unsigned int colour, int penStyle);
  // Requires equal counts; draws nothing for fewer than two points.
  void DrawContinueLine(const CMyArray<float>& xs, const CMyArray<float>& ys, int width, unsigned int colour,
                        int penStyle);
  // Runs of groupPoints points; nothing for fewer than two points or groupPoints <= 0.
  void DrawDashLine(const CMyArray<float>& xs, const CMyArray<float>& ys, int width, unsigned int colour,
                    int penStyle, int groupPoints);
  void DrawRect(float x1, float y1, float x2, float y2, int width, unsigned int colour, int penStyle);
  // Both given corners included. fill: solid brush, outline with the held pen.
  void DrawRect(float x1, float y1, float x2, float y2, bool fill, int width, unsigned int colour, int penStyle);
  void PainRect(float x1, float y1, float x2, float y2, unsigned int colour);
  void DrawEllipse(float x1, float y1, float x2, float y2, bool fill, int width, unsigned int colour, int penStyle);
  void PolyGon(CMyArray<CPointND<float, 2>>& points, unsigned int colour);
  // Draws the picture of icon iconId (icons service) sized w × h.
  void DrawIcon(float x, float y, float w, float h, int iconId);
  // Requires x2 >= x1 and y2 >= y1.
  void InvertRect(float x1, float y1, float x2, float y2);
  // backColour 0xFFFFFFFF: transparent background.
  void Text(float x, float y, float height, const WCHAR* text, unsigned int textColour, unsigned int backColour);
  void TextWithAutoLineWrap(float x, float y, float w, float h, float height, const WCHAR* text,
                            unsigned int textColour, unsigned int backColour);

  // Measuring text.
  float GetTextAvgWidth(float height);
  void GetTextArea(float height, const WCHAR* text, float& width, float& heightOut);

  // Blits (colour key 0xFFFFFFFF: opaque copy).
  void BitBlt2TargetDc(CDC* target, int x, int y, unsigned int colourKey);
  void BitBltSection2TargetDc(CDC* target, int x, int y, int w, int h, unsigned int colourKey);
  void BitBlt2TargetDcWithBltType(CDC* target, int x, int y, int rasterOp);
  void StretchBlt2TargetDc(CDC* target, int x, int y, int w, int h, unsigned int colourKey);
  void AlphaBlend2TargetDc(CDC* target, int x, int y, int w, int h, unsigned char alpha);
  void BitBlt2TargetDc(CDrawBoardDc& target, float x, float y, unsigned int colourKey);
  void StretchBlt2TargetDc(CDrawBoardDc& target, float x, float y, float w, float h, unsigned int colourKey);
  void AlphaBlend2TargetDc(CDrawBoardDc& target, float x, float y, float w, float h, unsigned char alpha);

  // Pixels and clipping.
  // Requires byteCount == 4 × width × height. Returns the bytes set.
  ULONG SetBitmapBits(ULONG byteCount, const void* bits);
  void GetBitmapBits(CBuffer& out);
  // Pixel coordinates; 1 and colour set, or 0 outside the buffer or the clip.
  int GetPixel(int x, int y, ULONG& colour);
  __int64 setClipRect(CRect rect);
  void ReleaseClipRect(__int64 handle);
  int saveDrawDC();
  int restoreDrawDC(int state);

  // Writes the picture as an RGB PNG; 0 on failure.
  int SaveToPng(const std::string& path);
  // The device context (for a paint handler's blits; hold no pointer across a resize).
  CDC* GetDC() { return m_pDC.get(); }
  // Installs (or with null removes) the test sink; the caller keeps it alive.
  void SetSink(IDrawBoardDcSink* sink) { m_pSink = sink; }

 private:
  void Init();
  void SetMyWordTranslation();
  int ResetToDefaultWordTransform(int which);
  void RestoreWordTransform(int wasReset);
  void MakePen(int penStyle, int width, unsigned int colour);
  // A filled shape: the colour's brush; otherwise no brush and the pen.
  void FillOrOutline(bool fill, int width, unsigned int colour, int penStyle);
  void MoveTo(float x, float y);
  void LineTo(float x, float y);
  void Polyline(const CMyArray<float>& xs, const CMyArray<float>& ys);
  void PolylineTo(const CMyArray<float>& xs, const CMyArray<float>& ys);
  void PolyPolyline(const CMyArray<CMyArray<float>>& xs, const CMyArray<CMyArray<float>>& ys);
  void SelectCanvasFont(float height);
  void DrawTextIn(float x, float y, float w, float h, float height, const WCHAR* text, unsigned int textColour,
                  unsigned int backColour, UINT flags);
  void BlitToCanvas(CDrawBoardDc& target, float x, float y, float w, float h, unsigned int colourKey, int alpha);

  int m_bCreated = 0;
  int m_nWidth = 0;
  int m_nHeight = 0;
  int m_bUnsized = 1;
  int m_bSizeLocked = 0;
  std::unique_ptr<CDC> m_pDC;
  XFORM m_cBaseTransform{1, 0, 0, 1, 0, 0};
  XFORM m_cVirtualTransform{1, 0, 0, 1, 0, 0};
  XFORM m_cDeviceTransform{1, 0, 0, 1, 0, 0};
  int m_bInverseValid = 0;
  CMyArray<tagXFORM> m_cTransformStack;
  CPointND<float, 3> m_cInverseRow1;
  CPointND<float, 3> m_cInverseRow2;
  float m_fOrgX = 0, m_fOrgY = 0;
  float m_fScaleX = 1, m_fScaleY = 1;
  CMyCriticalSection m_cLock;
  IDrawBoardDcSink* m_pSink = nullptr;
  void Record(const char* op, std::vector<double> args, const WCHAR* text = nullptr) {
    if (m_pSink) m_pSink->OnDraw(op, args, text);
  }

  // Shared by all canvases: the identity and the pure thousandths scale; the
  // transform reset picks one of them. Constant, so canvases made on one
  // thread never write what another thread's drawing reads.
  static const XFORM m_cUniTransForm;
  static const XFORM m_cUserCoordinateUniqTransFrom;
};
