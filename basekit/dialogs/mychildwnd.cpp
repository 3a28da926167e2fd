#include "basekit/dialogs/mychildwnd.h"

#include "basekit/hooks/vcdumpmessage.h"

namespace {
// SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL.
constexpr UINT kScrollMask = 23;
constexpr float kLineStep = 20;
}  // namespace

CMyChildWnd::CMyChildWnd() = default;

CMyChildWnd::~CMyChildWnd() {
  if (m_hWnd && IsWindow(m_hWnd)) DestroyWindow();
}

int CMyChildWnd::CreateChildWnd(int x, int y, int w, int h, CWnd* parent, int id) {
  const CRect r(x, y, x + w, y + h);
  const BOOL ok = CreateEx(0, u"ZrChildWnd", u"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, r, parent, UINT(id));
  if (ok) m_bCreated = 1;
  return ok;
}

void CMyChildWnd::UpdateWndDisp(int invalidate) {
  if (!m_hWnd) return;
  if (m_nUpdateDepth >= kMaxDrawPasses) {
    if (!m_bCapTraced) {
      m_bCapTraced = 1;
      MY_TRACE0("CMyChildWnd: one update asked for more drawing passes than allowed; the rest are dropped");
    }
    return;
  }
  ++m_nUpdateDepth;
  struct Depth {
    int& d;
    ~Depth() { --d; }
  } depth{m_nUpdateDepth};
  CRect c;
  GetClientRect(&c);
  m_cCanvas.UnLockBackDrawSize();
  m_cCanvas.SetBackDrawSize(c.Width(), c.Height());
  m_cCanvas.LockBackDrawSize();
  OnDrawGetDraw(m_cCanvas);
  if (invalidate) InvalidateRect(nullptr, FALSE);
}

void CMyChildWnd::OnPaint() {
  PAINTSTRUCT ps;
  CDC* dc = BeginPaint(m_hWnd, &ps);
  CRect c;
  GetClientRect(&c);
  if (m_cCanvas.GetBackDrawDcWidth() != c.Width() || m_cCanvas.GetBackDrawDcHeight() != c.Height()) {
    m_cCanvas.UnLockBackDrawSize();
    m_cCanvas.SetBackDrawSize(c.Width(), c.Height());
    UpdateWndDisp(1);
  }
  if (dc) m_cCanvas.BitBlt2TargetDc(dc, 0, 0, 0xFFFFFFFF);
  EndPaint(m_hWnd, &ps);
}

CMyScrollViewWnd::CMyScrollViewWnd() = default;
CMyScrollViewWnd::~CMyScrollViewWnd() = default;

void CMyScrollViewWnd::SetAllPageArea(CRectF page) {
  MY_ASSERT(page.Width() > 0 && page.Height() > 0, u"CMyScrollViewWnd::SetAllPageArea: an empty page");
  if (page != m_rcPage) m_bRedraw = 1;
  m_rcPage = page;
  if (!m_bDrawing) UpdateWndDisp(1);
}

void CMyScrollViewWnd::SetDisplayArea(CPointND<float, 2> origin, float scale) {
  if (origin[0] != m_ptOrg[0] || origin[1] != m_ptOrg[1] || scale != m_fScaleX || scale != m_fScaleY) m_bRedraw = 1;
  m_ptOrg = origin;
  m_fScaleX = m_fScaleY = scale;
}

CPointND<float, 2> CMyScrollViewWnd::GetPageXYFromDispXY(CPointND<float, 2> p) const {
  return CPointND<float, 2>(m_ptOrg[0] + p[0] / m_fScaleX, m_ptOrg[1] + p[1] / m_fScaleY);
}

void CMyScrollViewWnd::OnDrawGetDraw(CDrawBoardDc& canvas) {
  canvas.SetDispAreaFromOrgPointAndScale(m_ptOrg[0], m_ptOrg[1], m_fScaleX, m_fScaleY);
  m_bRedraw = 0;
  CRect c;
  GetClientRect(&c);
  const CRectF visible(m_ptOrg[0], m_ptOrg[1], m_ptOrg[0] + c.Width() / m_fScaleX,
                       m_ptOrg[1] + c.Height() / m_fScaleY);
  const int wasDrawing = m_bDrawing;
  m_bDrawing = 1;
  OnScrollViewDraw(canvas, visible);
  m_bDrawing = wasDrawing;
  // Showing or hiding a scroll bar changes the client area: settle it (bounded).
  CRect previous(-1, -1, -1, -1);
  for (int pass = 0; pass < 4; ++pass) {
    GetClientRect(&c);
    if (c == previous) break;
    previous = c;
    CheckAndSetScrollValidate(CRectF(c));
    SCROLLINFO h{sizeof(SCROLLINFO), kScrollMask, int(m_rcPage.left), int(m_rcPage.right),
                 UINT(int(c.Width() / m_fScaleX) + 1), int(m_ptOrg[0]), 0};
    SCROLLINFO v{sizeof(SCROLLINFO), kScrollMask, int(m_rcPage.top), int(m_rcPage.bottom),
                 UINT(int(c.Height() / m_fScaleY) + 1), int(m_ptOrg[1]), 0};
    SetScrollInfo(m_hWnd, SB_HORZ, &h, TRUE);
    SetScrollInfo(m_hWnd, SB_VERT, &v, TRUE);
  }
  if (m_bRedraw) UpdateWndDisp(0);
}

void CMyScrollViewWnd::CheckAndSetScrollValidate(const CRectF& client) {
  const float s = m_fScaleX;
  CRectF v(m_ptOrg[0] + client.left / s, m_ptOrg[1] + client.top / s, m_ptOrg[0] + client.right / s,
           m_ptOrg[1] + client.bottom / s);
  if (v.right > m_rcPage.right) {
    const float d = v.right - m_rcPage.right;
    v.left -= d, v.right -= d;
  }
  if (m_rcPage.left > v.left) v.left = m_rcPage.left;
  if (v.bottom > m_rcPage.bottom) {
    const float d = v.bottom - m_rcPage.bottom;
    v.top -= d, v.bottom -= d;
  }
  if (m_rcPage.top > v.top) v.top = m_rcPage.top;
  m_ptOrg[0] = v.left;
  m_ptOrg[1] = v.top;
}

void CMyScrollViewWnd::SetBarPos(int bar) {
  SCROLLINFO si{sizeof(SCROLLINFO), SIF_POS, 0, 0, 0, int(m_ptOrg[bar == SB_HORZ ? 0 : 1]), 0};
  SetScrollInfo(m_hWnd, bar, &si, FALSE);
}

void CMyScrollViewWnd::OnScroll(int bar, WORD code, int pos) {
  const int axis = bar == SB_HORZ ? 0 : 1;
  CRect c;
  GetClientRect(&c);
  const float pageStep = float(axis == 0 ? c.Width() : c.Height());
  float& o = m_ptOrg[axis];
  switch (code) {
    case SB_LINEUP: o -= kLineStep; break;
    case SB_LINEDOWN: o += kLineStep; break;
    case SB_PAGEUP: o -= pageStep; break;
    case SB_PAGEDOWN: o += pageStep; break;
    case 4:
    case SB_THUMBTRACK: o = float(pos); break;
    default: return;  // end scroll and others: the default handling only
  }
  CheckAndSetScrollValidate(CRectF(c));
  SetBarPos(bar);
  UpdateWndDisp(1);
}

void CMyScrollViewWnd::OnMouseWheel(UINT keys, short delta, CPoint screen) {
  CRect c;
  GetClientRect(&c);
  const float sign = delta > 0 ? 1.f : -1.f;
  const UINT state = keys & (MK_SHIFT | MK_CONTROL);
  if (state == 0) {
    m_ptOrg[1] -= c.Height() / m_fScaleY * 0.05f * sign;
    CheckAndSetScrollValidate(CRectF(c));
    SetBarPos(SB_VERT);
    UpdateWndDisp(1);
  } else if (state == MK_SHIFT) {
    m_ptOrg[0] -= c.Width() / m_fScaleX * 0.05f * sign;
    CheckAndSetScrollValidate(CRectF(c));
    SetBarPos(SB_HORZ);
    UpdateWndDisp(1);
  } else if (state == MK_CONTROL) {
    const float f = delta > 0 ? 1.25f : 0.8f;
    POINT p = screen;
    ScreenToClient(&p);
    SetDisplayAreaFromFixPoint(m_fScaleX * f, m_fScaleY * f, p);
  }
}

void CMyScrollViewWnd::SetDisplayAreaFromFixPoint(float scaleX, float scaleY, CPoint p) {
  const float ux = m_ptOrg[0] + p.x / m_fScaleX, uy = m_ptOrg[1] + p.y / m_fScaleY;
  m_ptOrg[0] = ux - p.x / scaleX;
  m_ptOrg[1] = uy - p.y / scaleY;
  m_fScaleX = scaleX;
  m_fScaleY = scaleY;
  CRect c;
  GetClientRect(&c);
  CheckAndSetScrollValidate(CRectF(c));
  if (!m_bDrawing) UpdateWndDisp(1);
}

void CMyScrollViewWnd::DragDC(CPoint p) {
  if (m_bRButtonDown != 1) return;
  CPointND<float, 2> o = m_ptOrg;
  o[0] -= (p.x - m_ptLastMouse.x) / m_fScaleX;
  o[1] -= (p.y - m_ptLastMouse.y) / m_fScaleY;
  SetDisplayArea(o, m_fScaleX);
  UpdateWndDisp(1);
}

LRESULT CMyScrollViewWnd::WindowProc(UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_HSCROLL:
    case WM_VSCROLL:
      OnScroll(message == WM_HSCROLL ? SB_HORZ : SB_VERT, LOWORD(w), short(HIWORD(w)));
      return DefWindowProc(message, w, l);
    case WM_MOUSEWHEEL:
      OnMouseWheel(LOWORD(w), short(HIWORD(w)), CPoint(GET_X_LPARAM(l), GET_Y_LPARAM(l)));
      return DefWindowProc(message, w, l);
    case WM_RBUTTONDOWN:
      m_bRButtonDown = 1;
      return 0;
    case WM_RBUTTONUP:
    case WM_MOUSELEAVE:
      m_bRButtonDown = 0;
      return 0;
    case WM_MOUSEMOVE: {
      const CPoint p(GET_X_LPARAM(l), GET_Y_LPARAM(l));
      SetFocus();
      const LRESULT r = DefWindowProc(message, w, l);
      if (m_bRDragEnabled == 1) DragDC(p);
      m_ptLastMouse = p;
      TRACKMOUSEEVENT t{sizeof(TRACKMOUSEEVENT), TME_LEAVE, m_hWnd, 0};
      TrackMouseEvent(&t);
      return r;
    }
    default:
      return CMyChildWnd::WindowProc(message, w, l);
  }
}
