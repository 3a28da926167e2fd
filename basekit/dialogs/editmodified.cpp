#include "basekit/dialogs/editmodified.h"

#include <regex>

#include "basekit/hooks/vcdumpmessage.h"
#include "platform/ui/uiservices.h"
#include "platform/win/crtnum.h"
#include "platform/win/msgbox.h"

namespace {

struct InputTypeRow {
  unsigned type;
  const char* pattern;
  const char16_t* chinese;
  const char16_t* english;
};

// Tested in this order; the first whose condition holds decides.
const InputTypeRow kInputTypes[] = {
    {8, R"(^(-?\d+)(\.\d*)?$)", u"不是有效的浮点数", u"Not a valid FLOAT"},
    {8 | 1, R"(^-?([1-9]\d*\.\d*|0\.\d*[1-9]\d*|[1-9]\d*)$)", u"不是有效的非零浮点数", u"Not a valid NON-ZERO FLOAT"},
    {2, R"(^-?[1-9]\d*|0$)", u"不是有效的整数", u"Not a valid INTEGER"},
    {4, R"(^[1-9]\d*|0$)", u"不是有效的非负整数", u"Not a valid non-negative INTEGER"},
    {2 | 1, R"(^-?[1-9]\d*$)", u"不是有效的非零整数", u"Not a valid NON-ZERO INTEGER"},
    {4 | 1, R"(^[1-9]\d*$)", u"不是有效的正整数", u"Not a valid positive INTEGER"},
};

// The rows' conditions: "exactly 8", "8 and 1 both set", "exactly 2", "exactly 4", "2 and 1", "4 and 1".
bool RowApplies(unsigned type, const InputTypeRow& row) {
  if (row.type == 8 || row.type == 2 || row.type == 4) return type == row.type;
  return (type & row.type) == row.type;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// std::regex matches by recursion, about one level per character, so a
// pasted text of some 30,000 digits overflowed the stack. The patterns ask
// of a run of digits only whether it is one digit long, whether its first
// digit is 0 and whether it holds a digit other than 0; each run is cut to
// at most two digits that give the same three answers.
std::string ShortenDigitRuns(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    if (!IsDigit(text[i])) {
      out += text[i++];
      continue;
    }
    size_t end = i + 1;
    bool nonZero = false;
    for (; end < text.size() && IsDigit(text[end]); ++end)
      if (text[end] != '0') nonZero = true;
    out += text[i];
    if (end - i > 1) out += nonZero ? '1' : '0';
    i = end;
  }
  return out;
}

}  // namespace

CEditModified::CEditModified() = default;

CEditModified::CEditModified(int type) { SetInputType(unsigned(type)); }

CEditModified::CEditModified(int type, double minimum, double maximum, CString name) {
  MY_ASSERT(minimum < maximum, u"CEditModified: the range's minimum is not below its maximum");
  SetInputType(unsigned(type));
  m_bRange = 1;
  m_dMin = minimum;
  m_dMax = maximum;
  m_strName = name;
}

void CEditModified::SetInputType(unsigned type) {
  m_nType = type;
  const bool chinese = GetUiLocaleId() == 2052;
  for (const InputTypeRow& row : kInputTypes) {
    if (!RowApplies(type, row)) continue;
    m_strPattern = row.pattern;
    m_strMessage = chinese ? row.chinese : row.english;
    return;
  }
}

int CEditModified::Classify(const CString& text) const {
  // A type that matches no row of the table checks nothing, as type 0.
  if (m_nType != 0 && !m_strPattern.empty()) {
    const std::regex re(m_strPattern, std::regex::ECMAScript);
    if (!std::regex_match(ShortenDigitRuns(text.ToUtf8()), re)) return 1;
  }
  if (m_bRange) {
    const double v = _wtof(text);
    if (v < m_dMin || v > m_dMax) return 2;
  }
  return 0;
}

int CEditModified::IsTextValid(const CString& text) const { return Classify(text) == 0 ? 1 : 0; }

void CEditModified::RestoreAndSelect() {
  SetWindowText(m_strLastValid);
  SetSel(1000, 0);
}

void CEditModified::CheckInput() {
  const CString text(GetWindowText());
  switch (Classify(text)) {
    case 1:
      MessageBoxW(m_hWnd, m_strMessage, nullptr, MB_OK);
      SetFocus();
      RestoreAndSelect();
      return;
    case 2: {
      SetWindowText(m_strLastValid);
      CString message;
      message.Format(u"%s 超出范围：%f，%f", m_strName.GetString(), m_dMin, m_dMax);
      AfxMessageBox(message, MB_OK);
      SetFocus();
      SetSel(1000, 0);
      return;
    }
    default:
      m_strLastValid = text;
      return;
  }
}

void CEditModified::OnSetFocus(HWND) {
  if (m_bFirstFocus) {
    m_bFirstFocus = 0;
    m_strLastValid = CString(GetWindowText());
  }
}

void CEditModified::OnKillFocus(HWND) { CheckInput(); }

LRESULT CEditModified::WindowProc(UINT message, WPARAM w, LPARAM l) {
  if (message == WM_SETFOCUS) {
    const LRESULT r = CEdit::WindowProc(message, w, l);
    OnSetFocus(reinterpret_cast<HWND>(w));
    return r;
  }
  if (message == WM_KILLFOCUS) {
    const LRESULT r = CEdit::WindowProc(message, w, l);
    // The check gives the focus back on a failure; the window may be going.
    if (m_hWnd && IsWindow(m_hWnd)) OnKillFocus(reinterpret_cast<HWND>(w));
    return r;
  }
  return CEdit::WindowProc(message, w, l);
}
