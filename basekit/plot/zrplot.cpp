// CZRPlot: construction, the Plot operations, the window, painting, mouse
// input and the pop-up menu. The curve objects and ranges are in zrplotgraph.cpp.
#include "basekit/plot/zrplot.h"

#include "basekit/hooks/vcdumpmessage.h"
#include "platform/ui/winuser.h"
#include "platform/win/msgbox.h"

const unsigned int CZRPlot::kCurveColors[CZRPlot::kCurveColorCount] = {
    0x0000FF, 0x1EFF1E, 0xFF0000, 0x1EFFFF, 0xE6FF00, 0xFF00FF, 0xC878B4,
    0x008000, 0x004080, 0xFF0080, 0x8000FF, 0x0080FF, 0x008080};

CZRPlot::CZRPlot() : CMyDlgBase(), CMutilCurveXYPloter(false), CMyPopUpMenu() {}

CZRPlot::~CZRPlot() {
  OnReleaseSubClass();
  m_cGraphOperaters.FreeData();
}

// ---- Plot ----

void CZRPlot::StoreCurves(const DataArrays& keys, const DataArrays& values, int append, const StyleArray& styles,
                          const NameArray& names) {
  // The caller holds the wrap lock and has checked that keys and values match. The four arrays run
  // in parallel, one entry per curve, so each round adds to all of them.
  const int n = keys.GetSize();
  if (!append) {
    m_cKeyDatas.FreeData();
    m_cValueDatas.FreeData();
    m_cLineStyles.FreeData();
    m_cLegendNames.FreeData();
  }
  for (int j = 0; j < n; ++j) {
    m_cKeyDatas.Add(keys[j]);
    m_cValueDatas.Add(values[j]);
    // Short style and name lists are filled up: with three curves and one style, the second and
    // third get the default style. Surplus entries are ignored.
    m_cLineStyles.Add(j < styles.GetSize() ? styles[j] : m_eDefaultLineStyle);
    m_cLegendNames.Add(j < names.GetSize() ? names[j].ToUtf8() : std::string());
  }
}

int CZRPlot::Plot(const CString& title, const DataArrays& keys, const DataArrays& values, int append, int width,
                  int height, const StyleArray& styles, const NameArray& names) {
  // The other overloads end up here. Both checks come before anything is stored, so a refused call
  // returns 0 and leaves the curves on display as they were.
  if (keys.GetSize() != values.GetSize()) {
    CString text;
    text.Format(u"x维度%d != y维度%d", keys.GetSize(), values.GetSize());
    AfxMessageBox(text.GetString());
    return 0;
  }
  for (int i = 0; i < keys.GetSize(); ++i) {
    if (keys[i].GetSize() != values[i].GetSize()) {
      CString text;
      text.Format(u"x[%d]数量%d != y[%d]数量%d", i, keys[i].GetSize(), i, values[i].GetSize());
      AfxMessageBox(text.GetString());
      return 0;
    }
  }
  int result = 1;
  bool open;
  {
    // The window's thread reads the curves (range fitting, drawing): the data
    // changes and the graphs are rebuilt under one hold of the wrap lock.
    CWrapGuard lock(*this);
    StoreCurves(keys, values, append, styles, names);
    open = m_bImageWindowCreate.load() != 0;
    // Without an open window this is left to OnInitDialog, which builds the graphs from the stored
    // data.
    if (open) InitGraph();
  }
  if (open) {
    // An open window keeps its place and size; width and height count when a window is created.
    // The lock is already released, because SetWindowText waits for the window's thread, which may
    // itself be waiting for the lock in Repaint.
    m_cTitle = title;
    if (::IsWindow(m_hWnd)) SetWindowText(m_cTitle.GetString());
  } else {
    int sw = 0, sh = 0;
    GetValidScreenResolution(sw, sh);
    // Centred, but not beyond the left or top edge: width 1000 on a screen of 800 would give -100
    // and becomes 0.
    m_cWindowPos = CPoint(std::max(0, (sw - width) / 2), std::max(0, (sh - height) / 2));
    m_cWindowSize = CSize(width, height);
    result = DoDialog_Modelless(title, 1);
  }
  // The window may have closed in the meantime. FALSE skips erasing the background, since the new
  // picture is copied over it.
  if (::IsWindow(m_hWnd)) InvalidateRect(nullptr, FALSE);
  return result;
}

int CZRPlot::Plot(const DataArrays& keys, const DataArrays& values, int append, int width, int height,
                  const StyleArray& styles, const NameArray& names) {
  return Plot(m_cTitle, keys, values, append, width, height, styles, names);
}

int CZRPlot::Plot(const DataArrays& values, int append, int width, int height, const StyleArray& styles,
                  const NameArray& names) {
  // Each curve gets its own keys 1, 2, 3 and so on, as the curves may differ in length.
  DataArrays keys;
  for (int i = 0; i < values.GetSize(); ++i) {
    CMyArray<double> k;
    k.SetArraySize(values[i].GetSize());
    Linspace(k);
    keys.Add(k);
  }
  return Plot(m_cTitle, keys, values, append, width, height, styles, names);
}

int CZRPlot::Plot(const double* data, int c, int n, int append, int width, int height, const StyleArray& styles,
                  const NameArray& names) {
  // A null pointer is accepted if there is nothing to read.
  MY_ASSERT(c >= 0 && n >= 0 && (data || c == 0 || n == 0));
  DataArrays keys, values;
  CMyArray<double> k;
  k.SetArraySize(n);
  Linspace(k);
  for (int i = 0; i < c; ++i) {
    CMyArray<double> v;
    v.SetArraySize(n);
    // The samples are interleaved, c values for each key: with c = 2 and n = 3, curve 1 reads the
    // indices 1, 3 and 5. The casts keep a large product from overflowing int.
    for (int j = 0; j < n; ++j) v[j] = data[size_t(c) * size_t(j) + size_t(i)];
    keys.Add(k);
    values.Add(v);
  }
  return Plot(m_cTitle, keys, values, append, width, height, styles, names);
}

int CZRPlot::Plot(const CString& title, const CMyArray<double>& keys, const CMyArray<double>& values, int append,
                  int width, int height, CZRGraph::LineStyle style, const CString& name) {
  // Wraps the single curve in arrays of one entry so that the checks and the storing exist once.
  DataArrays k, v;
  k.Add(keys);
  v.Add(values);
  StyleArray s;
  s.Add(style);
  NameArray names;
  names.Add(name);
  return Plot(title, k, v, append, width, height, s, names);
}

int CZRPlot::Plot(const CMyArray<double>& keys, const CMyArray<double>& values, int append, int width, int height,
                  CZRGraph::LineStyle style, const CString& name) {
  return Plot(CString(m_cTitle), keys, values, append, width, height, style, name);
}

int CZRPlot::Plot(const CMyArray<double>& values, int append, int width, int height, CZRGraph::LineStyle style,
                  const CString& name) {
  CMyArray<double> keys;
  keys.SetArraySize(values.GetSize());
  Linspace(keys);
  return Plot(CString(m_cTitle), keys, values, append, width, height, style, name);
}

int CZRPlot::Plot(const CMyArray<double>& values, double dx, int append, int width, int height,
                  CZRGraph::LineStyle style, const CString& name) {
  CMyArray<double> keys;
  keys.SetArraySize(values.GetSize());
  // Keys start at dx, not at 0: dx = 0.5 gives 0.5, 1.0, 1.5.
  for (int i = 0; i < keys.GetSize(); ++i) keys[i] = (i + 1) * dx;
  return Plot(CString(m_cTitle), keys, values, append, width, height, style, name);
}

void CZRPlot::Linspace(CMyArray<double>& a) {
  // Counts from 1, so the last key equals the number of values.
  for (int i = 0; i < a.GetSize(); ++i) a[i] = i + 1;
}

// ---- window ----

int CZRPlot::DoDialog_Modelless(CString title, int show) {
  // Remembers the mode this window is created with. WndModeLock goes by this copy, so changing
  // m_nWindowMode later does not alter the locking of an open window.
  m_nCreateWindowMode = m_nWindowMode;
  const bool modal = m_nWindowMode != 0;
  // The centred position from Plot is used for a modeless window; a modal one is passed 0, 0.
  const CPoint pos = modal ? CPoint(0, 0) : m_cWindowPos;
  const int result =
      DoDialog(title, pos.x, pos.y, m_cWindowSize.cx, m_cWindowSize.cy, modal ? 1 : 0, 1, 1, 0, 1, nullptr);
  if (!modal && ::IsWindow(m_hWnd)) {
    ShowWindow(show);
    if (show) ::SetForegroundWindow(m_hWnd);
  }
  return result;
}

int CZRPlot::AllocResource() {
  // Fetches the context when none is held, so a repeated call keeps the present one.
  if (!m_pWindowDC) {
    m_pWindowDC = ::GetDC(m_hWnd);
    MY_ASSERT(m_pWindowDC != nullptr);
  }
  return 1;
}

int CZRPlot::ReleaseResource() {
  if (m_pWindowDC) {
    ::ReleaseDC(m_hWnd, m_pWindowDC);
    m_pWindowDC = nullptr;
  }
  // From here on Repaint returns at once, so a late size or mouse message draws nothing.
  m_bDrawEnable = 0;
  return 1;
}

void CZRPlot::Repaint() {
  if (!m_bDrawEnable) return;
  {
    // The mouse handlers call Repaint while they hold the lock, so the wrap lock has to allow
    // nested holds by one thread. The copy to the window below needs no guard of its own.
    CWrapGuard lock(*this);
    replot();
  }
  // The picture follows the client size; the object stays the same.
  m_pWindowDC = ::GetDC(m_hWnd);
  if (m_pWindowDC) BitBlt2TargetDc(m_pWindowDC, m_cPlotRect.left, m_cPlotRect.top, 0xFFFFFFFF);
}

void CZRPlot::TranslateWindowPos2ScreenPosAndPlotPos(const CPoint& client, CPoint& screen, CPoint& plot) {
  // plot counts from the corner of the plot rectangle. That rectangle is set to the client
  // rectangle, which starts at 0, 0, so plot and client agree as long as this stays so.
  screen = client;
  ClientToScreen(&screen);
  plot = CPoint(client.x - m_cPlotRect.left, client.y - m_cPlotRect.top);
}

BOOL CZRPlot::OnInitDialog() {
  CMyDlgBase::OnInitDialog();
  AllocResource();
  CRect client;
  GetClientRect(&client);
  {
    // The viewport is set before the graphs are built and drawn, and the first picture is finished
    // before drawing is enabled below.
    CWrapGuard lock(*this);
    m_cPlotRect = client;
    setViewport(m_cPlotRect);
    InitGraph();
    replot();
  }
  m_bDrawEnable = 1;
  // Set last: from now on Plot rebuilds the graphs itself instead of opening a window.
  m_bImageWindowCreate = 1;
  return TRUE;
}

void CZRPlot::OnPaint() {
  // The empty BeginPaint and EndPaint pair marks the window as painted; without it Windows would
  // keep sending paint messages. The picture goes out through m_pWindowDC in Repaint.
  PAINTSTRUCT ps;
  ::BeginPaint(m_hWnd, &ps);
  ::EndPaint(m_hWnd, &ps);
  if (m_pWindowDC) Repaint();
}

void CZRPlot::OnSize(UINT type, int cx, int cy) {
  CMyDlgBase::OnSize(type, cx, cy);
  CRect client;
  GetClientRect(&client);
  {
    // A caller's AxisEqual reads the rectangle the viewport sets.
    CWrapGuard lock(*this);
    m_cPlotRect = client;
    setViewport(m_cPlotRect);
  }
  Repaint();
}

void CZRPlot::OnDestroy() {
  // Cleared first, so the next Plot opens a new window instead of updating this one.
  m_bImageWindowCreate = 0;
  // The release is done inside the assertion, so the macro has to evaluate its argument in every
  // build. It also has to run while m_hWnd is still valid.
  MY_ASSERT(ReleaseResource() != 0);
  CMyDlgBase::OnDestroy();
}

void CZRPlot::WndModeLock(int& locked) {
  // Only a window created in mode 0 locks, because there a caller can run Plot while the window
  // handles input. locked tells WndModeUnlock whether a lock was taken, which keeps the pair
  // balanced.
  if (m_nCreateWindowMode == 0) {
    m_cWrapLock.Lock();
    locked = 1;
  } else {
    locked = 0;
  }
}

void CZRPlot::WndModeUnlock(int locked) {
  if (locked) m_cWrapLock.Unlock();
}

// ---- mouse ----

CZRMouseEvent CZRPlot::MakeMouseEvent(const CPoint& client, MouseButton button, ZRFlags<MouseButton> buttons) {
  CPoint screen, local;
  // Press, release and move share this conversion, so their positions can be compared with each
  // other.
  TranslateWindowPos2ScreenPosAndPlotPos(client, screen, local);
  return CZRMouseEvent(local, client, screen, button, buttons);
}

void CZRPlot::OnLButtonDown(UINT, CPoint point) {
  CZRMouseEvent e = MakeMouseEvent(point, ButtonLeft, ButtonLeft);
  int locked = 0;
  WndModeLock(locked);
  mousePressEvent(&e);
  WndModeUnlock(locked);
}

void CZRPlot::OnLButtonUp(UINT, CPoint point) {
  CZRMouseEvent e = MakeMouseEvent(point, ButtonLeft, ButtonLeft);
  int locked = 0;
  WndModeLock(locked);
  mouseReleaseEvent(&e);
  WndModeUnlock(locked);
}

void CZRPlot::OnMouseMove(UINT flags, CPoint point) {
  // The flag tells dragging with the left button from plain hovering.
  const MouseButton b = (flags & MK_LBUTTON) ? ButtonLeft : ButtonNone;
  CZRMouseEvent e = MakeMouseEvent(point, b, b);
  int locked = 0;
  WndModeLock(locked);
  mouseMoveEvent(&e);
  // The texts are refreshed after the event has taken effect and before the repaint, so the
  // picture shows them as they are after the move.
  SetProbesTextInfo();
  Repaint();
  WndModeUnlock(locked);
}

BOOL CZRPlot::OnMouseWheel(UINT flags, short delta, CPoint screenPoint) {
  // Wheel messages carry screen coordinates, unlike the other mouse messages, so the point is
  // converted first.
  CPoint client = screenPoint;
  ScreenToClient(&client);
  const CPoint local(client.x - m_cPlotRect.left, client.y - m_cPlotRect.top);
  CZRWheelEvent e(local, screenPoint, delta, ButtonNone);
  int locked = 0;
  WndModeLock(locked);
  // Ctrl selects the horizontal axis, Shift the vertical one, neither key both; Ctrl wins if both
  // are held. This has to come before wheelEvent so that it applies to the current turn.
  if (flags & MK_CONTROL)
    setRangeZoom(Horizontal, 0);
  else if (flags & MK_SHIFT)
    setRangeZoom(Vertical, 0);
  else
    setRangeZoom(ZRFlags<Orientation>(Horizontal | Vertical), 0);
  wheelEvent(&e);
  SetProbesTextInfo();
  Repaint();
  WndModeUnlock(locked);
  return TRUE;
}

void CZRPlot::OnLButtonDblClk(UINT, CPoint) {
  int locked = 0;
  // Held over both the range change and the repaint, so Plot cannot replace the curves between
  // them.
  WndModeLock(locked);
  AxisRangeFix();
  Repaint();
  WndModeUnlock(locked);
}

void CZRPlot::OnRButtonDblClk(UINT, CPoint) {
  int locked = 0;
  WndModeLock(locked);
  AxisEqual();
  Repaint();
  WndModeUnlock(locked);
}

void CZRPlot::OnRButtonDown(UINT, CPoint point) { m_cRButtonDownPos = point; }

void CZRPlot::OnRButtonUp(UINT, CPoint point) {
  // The menu opens for a click on one spot; if the pointer moved between press and release, it
  // stays closed.
  if (point.x != m_cRButtonDownPos.x || point.y != m_cRButtonDownPos.y) return;
  CPoint screen = point;
  ClientToScreen(&screen);
  CreateMenu(screen.x + 10, screen.y + 10, 0, nullptr);
}

LRESULT CZRPlot::WindowProc(UINT message, WPARAM w, LPARAM l) {
  // These macros keep the sign, which matters because coordinates can be negative while the mouse
  // is captured or on a second monitor. For other messages the value goes unused.
  const CPoint point(GET_X_LPARAM(l), GET_Y_LPARAM(l));
  const UINT flags = UINT(LOWORD(w));
  switch (message) {
    case WM_LBUTTONDOWN: OnLButtonDown(flags, point); break;
    case WM_LBUTTONUP: OnLButtonUp(flags, point); break;
    case WM_MOUSEMOVE: OnMouseMove(flags, point); break;
    case WM_MOUSEWHEEL:
      // The cast restores the sign of the wheel travel: a high word of 65416 becomes -120.
      OnMouseWheel(flags, short(HIWORD(w)), point);
      break;
    case WM_LBUTTONDBLCLK: OnLButtonDblClk(flags, point); break;
    case WM_RBUTTONDBLCLK: OnRButtonDblClk(flags, point); break;
    case WM_RBUTTONDOWN: OnRButtonDown(flags, point); break;
    case WM_RBUTTONUP: OnRButtonUp(flags, point); break;
    default: break;
  }
  // Handled messages go on to the base as well, and its result is returned.
  return CMyDlgBase::WindowProc(message, w, l);
}

// ---- menu ----

void CZRPlot::OnCreateMenu(int menuId, CMyPopUpMenuPage& page) {
  if (menuId != 0) return;
  // The text names what a click will do, so it is the opposite of the current state. The ids must
  // match the cases in OnSelectMenuItem.
  page.AppendMenuItem(m_bShowScatterPoint ? u"隐藏点" : u"显示点", 0);
  page.AppendMenuItem(u"XY等比例", 1);
  int locked = 0;
  WndModeLock(locked);
  const int records = m_cGraphOperaters.GetSize();
  // The first record decides for the menu. At most two probes of each kind can be added here, so
  // with one key probe both adding and deleting are offered.
  if (records > 0 && m_cGraphOperaters[0].cKeyProbes.GetSize() < 2) page.AppendMenuItem(u"添加Key探针", 2);
  if (records > 0 && m_cGraphOperaters[0].cValueProbes.GetSize() < 2) page.AppendMenuItem(u"添加Value探针", 3);
  if (records > 0 && m_cGraphOperaters[0].cKeyProbes.GetSize() > 0) page.AppendMenuItem(u"删除Key探针", 4);
  if (records > 0 && m_cGraphOperaters[0].cValueProbes.GetSize() > 0) page.AppendMenuItem(u"删除Value探针", 5);
  page.AppendMenuItem(m_bShowMousePointCoords ? u"隐藏鼠标坐标" : u"显示鼠标坐标", 6);
  page.AppendMenuItem(m_bShowProbeCoords ? u"隐藏探针坐标" : u"显示探针坐标", 7);
  page.AppendMenuItem(m_bShowLegendTexts ? u"隐藏曲线说明" : u"显示曲线说明", 8);
  WndModeUnlock(locked);
}

void CZRPlot::OnSelectMenuItem(int menuId, int itemId) {
  if (menuId != 0) return;
  int locked = 0;
  WndModeLock(locked);
  // The lock was free while the menu was open and Plot may have changed the records, so the
  // conditions for the probe items are checked again.
  const int records = m_cGraphOperaters.GetSize();
  switch (itemId) {
    case 0: ShowScatterPoint(!m_bShowScatterPoint); break;
    case 1: AxisEqual(); break;
    case 2:
      // The second argument is 1 for a key probe and 0 for a value probe, here and in DelProbe.
      if (records > 0 && m_cGraphOperaters[0].cKeyProbes.GetSize() < 2) AddProbe(0, 1);
      break;
    case 3:
      if (records > 0 && m_cGraphOperaters[0].cValueProbes.GetSize() < 2) AddProbe(0, 0);
      break;
    case 4:
      if (records > 0 && m_cGraphOperaters[0].cKeyProbes.GetSize() > 0) DelProbe(0, 1);
      break;
    case 5:
      if (records > 0 && m_cGraphOperaters[0].cValueProbes.GetSize() > 0) DelProbe(0, 0);
      break;
    case 6: ShowMousePointCoords(!m_bShowMousePointCoords); break;
    case 7: ShowProbeCoords(!m_bShowProbeCoords); break;
    case 8: ShowLegendTexts(!m_bShowLegendTexts); break;
    default: break;
  }
  WndModeUnlock(locked);
}
