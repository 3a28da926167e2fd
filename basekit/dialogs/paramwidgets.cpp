#include "basekit/dialogs/paramwidgets.h"

#include <cairo.h>

#include <string>

#include "basekit/hooks/vcdumpmessage.h"
#include "platform/ui/cfont.h"

LRESULT CMyButton::WindowProc(UINT message, WPARAM w, LPARAM l) {
  if (message == WM_MOUSEMOVE) {
    TRACKMOUSEEVENT t{sizeof(TRACKMOUSEEVENT), TME_LEAVE, m_hWnd, 0};
    TrackMouseEvent(&t);
  }
  return CButton::WindowProc(message, w, l);
}

int CMyListBox::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  if (style & WS_HSCROLL) m_bTrackExtent = 1;
  return CreateEx(0, u"LISTBOX", u"", style, rect, parent, id);
}

namespace {
// A measuring context in the list box's font.
struct MeasureDc {
  CDC dc;
  explicit MeasureDc(const CWnd& wnd) {
    cairo_surface_t* s = CDC::CreateSurface(1, 1);
    dc.AttachSurface(s);
    cairo_surface_destroy(s);
    if (CFont* f = CFont::GetWindowFont(wnd)) CFont::Select(dc, *f);
  }
};
}  // namespace

int CMyListBox::MeasureText(const WCHAR* text) {
  MeasureDc m(*this);
  const int n = int(std::u16string(text ? text : u"").size());
  return int(DWORD(m.dc.GetTextExtent(text, n).cx) & 0xFFFF);
}

void CMyListBox::ApplyExtent() {
  int extent = 0;
  if (m_nWidestText > 0) {
    MeasureDc m(*this);
    TEXTMETRICW tm{};
    m.dc.GetTextMetrics(&tm);
    extent = m_nWidestText + int(tm.tmAveCharWidth);
  }
  SetHorizontalExtent(extent);
}

void CMyListBox::MeasureAll() {
  m_nWidestText = 0;
  const int n = GetCount();
  for (int i = 0; i < n; ++i) m_nWidestText = std::max(m_nWidestText, MeasureText(GetText(i)));
}

CString CMyListBox::GetText(int index) const {
  const int len = int(SendMessageW(m_hWnd, LB_GETTEXTLEN, WPARAM(index), 0));
  if (len < 0) return CString();
  std::u16string s(size_t(len) + 1, u'\0');
  SendMessageW(m_hWnd, LB_GETTEXT, WPARAM(index), LPARAM(s.data()));
  s.resize(size_t(len));
  return CString(std::move(s));
}

void CMyListBox::NoteAdded(int result, const WCHAR* text) {
  if (result < 0 || !m_bTrackExtent) return;
  const int w = MeasureText(text);
  if (w > m_nWidestText) {
    m_nWidestText = w;
    ApplyExtent();
  }
}

int CMyListBox::AddString(const WCHAR* text) {
  const int r = int(SendMessage(LB_ADDSTRING, 0, LPARAM(text)));
  NoteAdded(r, text);
  return r;
}

int CMyListBox::InsertString(int index, const WCHAR* text) {
  const int r = int(SendMessage(LB_INSERTSTRING, WPARAM(index), LPARAM(text)));
  NoteAdded(r, text);
  return r;
}

int CMyListBox::DeleteString(UINT index) {
  const int w = m_bTrackExtent ? MeasureText(GetText(int(index))) : 0;
  const int r = int(SendMessage(LB_DELETESTRING, WPARAM(index)));
  if (r != LB_ERR && m_bTrackExtent && w >= m_nWidestText) {
    MeasureAll();
    ApplyExtent();
  }
  return r;
}

void CMyListBox::ResetContent() {
  CListBox::ResetContent();
  if (m_bTrackExtent) {
    m_nWidestText = 0;
    SetHorizontalExtent(0);
  }
}

void CMyListBox::UpdateStringListBox(const CMyArray<CString>& strings) {
  const int n = GetCount();
  const int m = strings.GetSize();
  for (int i = n; i < m; ++i)
    if (int(SendMessage(LB_ADDSTRING, 0, LPARAM(strings[i].GetString()))) < 0) return;
  for (int i = n; i > m; --i) {
    const int r = int(SendMessage(LB_DELETESTRING, WPARAM(i - 1)));
    MY_ASSERT(r != LB_ERR, u"CMyListBox::UpdateStringListBox: an item could not be deleted");
  }
  m_nWidestText = 0;
  // The items as they stand, read in one go.
  UiWindowState st;
  UiGetWindowState(m_hWnd, st);
  for (int j = 0; j < m; ++j) {
    if (j < n && (j >= int(st.items.size()) || st.items[size_t(j)] != strings[j].str())) {
      SendMessage(LB_DELETESTRING, WPARAM(j));
      SendMessage(LB_INSERTSTRING, WPARAM(j), LPARAM(strings[j].GetString()));
    }
    if (m_bTrackExtent) m_nWidestText = std::max(m_nWidestText, MeasureText(strings[j]));
  }
  if (m_bTrackExtent) ApplyExtent();
}

void CParameterInOutDrawBoardDcView::OnDrawGetDraw(CDrawBoardDc& canvas) {
  if (m_pDlg) m_pDlg->OnDynamicGraphGetDc(m_nRow, canvas);
}

CParameterInOutScrollDrawBoardDcView::CParameterInOutScrollDrawBoardDcView() {
  // The settings start zeroed: the dialog's callback must set a page area.
  m_cProp.m_rcVisible = CRectF(0, 0, 0, 0);
  m_cProp.m_ptOrg = CPointND<float, 2>(0.f, 0.f);
  m_cProp.m_rcPage = CRectF(0, 0, 0, 0);
  m_cProp.m_fScale = 0;
}

void CParameterInOutScrollDrawBoardDcView::OnScrollViewDraw(CDrawBoardDc& canvas, CRectF visible) {
  int changed = 0;
  m_cProp.m_rcVisible = visible;
  m_cProp.m_ptOrg = GetViewDispOrgPt();
  m_cProp.m_fScale = GetViewDispScaleX();
  CScrollDrawBoardDcProp copy = m_cProp;
  if (m_pDlg) m_pDlg->OnDynamicScrollGraphGetDc(m_nRow, canvas, copy, changed);
  if (changed == 1 || !(copy == m_cProp)) {
    // The view takes the callback's settings; the redraw it asks for runs as
    // the next pass of this update, right after the hook returns (bounded).
    m_cProp = copy;
    SetDisplayArea(m_cProp.m_ptOrg, m_cProp.m_fScale);
    RequestRedraw();
  }
  SetAllPageArea(m_cProp.m_rcPage);
}
