// CFont: a font request (LOGFONT) that windows and device contexts take.
// The font itself is resolved when text is drawn (pango, family "Sans" when
// the face name is empty). A window keeps the CFont pointer it was given
// (WM_SETFONT); the caller keeps the object alive while it is in use.
#pragma once

#include <algorithm>

#include "platform/ui/cdc.h"
#include "platform/ui/cwnd.h"

class CFont {
 public:
  BOOL CreateFontIndirect(const LOGFONTW* lf) {
    if (!lf) return 0;
    m_lf = *lf;
    m_created = true;
    return 1;
  }
  BOOL CreateFont(int height, int width, int escapement, int orientation, int weight, BYTE italic, BYTE underline,
                  BYTE strikeOut, BYTE charSet, BYTE outPrecision, BYTE clipPrecision, BYTE quality,
                  BYTE pitchAndFamily, const WCHAR* faceName) {
    LOGFONTW lf;
    lf.lfHeight = height;
    lf.lfWidth = width;
    lf.lfEscapement = escapement;
    lf.lfOrientation = orientation;
    lf.lfWeight = weight;
    lf.lfItalic = italic;
    lf.lfUnderline = underline;
    lf.lfStrikeOut = strikeOut;
    lf.lfCharSet = charSet;
    lf.lfOutPrecision = outPrecision;
    lf.lfClipPrecision = clipPrecision;
    lf.lfQuality = quality;
    lf.lfPitchAndFamily = pitchAndFamily;
    for (int i = 0; faceName && faceName[i] && i < 31; ++i) lf.lfFaceName[i] = faceName[i];
    return CreateFontIndirect(&lf);
  }
  // Copies the request; 0 when the font was not created.
  int GetLogFont(LOGFONTW* lf) const {
    if (!m_created || !lf) return 0;
    *lf = m_lf;
    return int(sizeof(LOGFONTW));
  }
  BOOL DeleteObject() {
    const BOOL was = m_created;
    m_created = false;
    return was;
  }
  void* GetSafeHandle() const { return m_created ? const_cast<CFont*>(this) : nullptr; }

  // Selects the font into a device context.
  static void Select(CDC& dc, const CFont& font) {
    if (font.m_created) dc.SelectFont(font.m_lf);
  }
  // Hands the font to a window (WM_SETFONT) and reads it back (WM_GETFONT).
  static void SetWindowFont(CWnd& wnd, CFont* font) { wnd.SendMessage(WM_SETFONT, WPARAM(font), 1); }
  static CFont* GetWindowFont(const CWnd& wnd) {
    return reinterpret_cast<CFont*>(SendMessageW(wnd.m_hWnd, WM_GETFONT, 0, 0));
  }

 private:
  LOGFONTW m_lf;
  bool m_created = false;
};
