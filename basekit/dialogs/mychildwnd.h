// CMyChildWnd: a child window that shows a drawing canvas the size of its
// client area; CMyScrollViewWnd: a window onto a larger page, with an origin
// and a scale, scroll bars, wheel scrolling and zooming and right-button drag.
//
// A page point (u, v) is shown at client pixel (scale·(u − originX), scale·(v − originY)).
// Painting only copies the canvas; the scene is drawn by UpdateWndDisp, which
// the owner calls when data changes or the view moves. All operations run on
// the window's owner thread.
//
// One update draws at most kMaxDrawPasses passes (a page hook that asks for
// another pass on every call would otherwise recurse without end); the cap
// is traced once per window.
#pragma once

#include "basekit/dialogs/drawboarddc.h"
#include "basekit/matrix/pointnd.h"
#include "platform/ui/cwnd.h"

// A float rectangle: left, top, right, bottom.
class CRectF {
 public:
  CRectF() {}
  CRectF(float l, float t, float r, float b) : left(l), top(t), right(r), bottom(b) {}
  explicit CRectF(const CRect& r) : left(float(r.left)), top(float(r.top)), right(float(r.right)), bottom(float(r.bottom)) {}
  float Width() const { return right - left; }
  float Height() const { return bottom - top; }
  bool operator==(const CRectF& o) const {
    return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
  }
  bool operator!=(const CRectF& o) const { return !(*this == o); }

  float left, top, right, bottom;
};

// The settings a scroll view exchanges with the parameter dialog's callback.
class CScrollDrawBoardDcProp {
 public:
  CScrollDrawBoardDcProp() {}
  CScrollDrawBoardDcProp& operator=(const CScrollDrawBoardDcProp& o) = default;
  int operator==(const CScrollDrawBoardDcProp& o) const {
    return (m_rcVisible == o.m_rcVisible && m_ptOrg[0] == o.m_ptOrg[0] && m_ptOrg[1] == o.m_ptOrg[1] &&
            m_rcPage == o.m_rcPage && m_fScale == o.m_fScale)
               ? 1
               : 0;
  }

  CRectF m_rcVisible;
  CPointND<float, 2> m_ptOrg;
  CRectF m_rcPage;
  float m_fScale;
};

class CMyChildWnd : public CWnd {
 public:
  static constexpr int kMaxDrawPasses = 8;

  CMyChildWnd();
  ~CMyChildWnd() override;

  // Style WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, rectangle (x, y, x + w, y + h)
  // in the parent's client coordinates. Nonzero on success.
  int CreateChildWnd(int x, int y, int w, int h, CWnd* parent, int id);
  int BeWindowCreate() const { return m_bCreated; }
  // Sizes the canvas to the client area, draws (OnDrawGetDraw) and, when
  // invalidate is nonzero, asks for a paint.
  void UpdateWndDisp(int invalidate);
  CDrawBoardDc& GetCanvas() { return m_cCanvas; }

 protected:
  virtual void OnDrawGetDraw(CDrawBoardDc& canvas) = 0;
  void OnPaint() override;

  CDrawBoardDc m_cCanvas;
  int m_bCreated = 0;

 private:
  int m_nUpdateDepth = 0;
  int m_bCapTraced = 0;
};

class CMyScrollViewWnd : public CMyChildWnd {
 public:
  CMyScrollViewWnd();
  ~CMyScrollViewWnd() override;

  // Width and height must be positive (assertion report otherwise).
  void SetAllPageArea(CRectF page);
  void SetDisplayArea(CPointND<float, 2> origin, float scale);
  CPointND<float, 2> GetViewDispOrgPt() const { return m_ptOrg; }
  float GetViewDispScaleX() const { return m_fScaleX; }
  float GetViewDispScaleY() const { return m_fScaleY; }
  CRectF GetAllPageArea() const { return m_rcPage; }
  CPointND<float, 2> GetPageXYFromDispXY(CPointND<float, 2> p) const;
  void EnableRButtonDrag(int enable) { m_bRDragEnabled = enable; }

  LRESULT WindowProc(UINT message, WPARAM w, LPARAM l) override;

 protected:
  void OnDrawGetDraw(CDrawBoardDc& canvas) override;
  virtual void OnScrollViewDraw(CDrawBoardDc& canvas, CRectF visible) = 0;
  // Asks for one more drawing pass once the page hook has returned.
  void RequestRedraw() { m_bRedraw = 1; }

 private:
  void SetDisplayAreaFromFixPoint(float scaleX, float scaleY, CPoint p);
  void CheckAndSetScrollValidate(const CRectF& client);
  void DragDC(CPoint p);
  void OnScroll(int bar, WORD code, int pos);
  void OnMouseWheel(UINT keys, short delta, CPoint screen);
  void SetBarPos(int bar);

  CPointND<float, 2> m_ptOrg{0.f, 0.f};
  float m_fScaleX = 1, m_fScaleY = 1;
  CRectF m_rcPage{0, 0, 1, 1};
  int m_bDrawing = 0;
  int m_bRedraw = 0;
  int m_bRDragEnabled = 0;
  int m_bRButtonDown = 0;
  CPoint m_ptLastMouse;
};
