// CEditModified: the edit control of the parameter dialogs, with a check of
// its text when it loses the keyboard focus.
//
// Type flags: 1 not zero, 2 integer (sign allowed), 4 non-negative integer,
// 8 floating-point number. The combinations 8, 8|1, 2, 4, 2|1 and 4|1 choose
// a pattern (ECMAScript, matched against the whole UTF-8 text) and a message
// in the user's language (Chinese when the locale service says 2052); every
// other type, 0 included, checks no pattern. With a range, the text read as a
// number (_wtof) must lie within [minimum, maximum].
//
// A text that fails is replaced by the last text that passed, a message
// tells why, and the focus returns to the control. The first focus of the
// control's life takes the text shown then as the last valid text; texts the
// program sets later do not count until a check passes them.
#pragma once

#include "platform/ui/cwnd.h"
#include "platform/win/cstring.h"

class CEditModified : public CEdit {
 public:
  CEditModified();
  explicit CEditModified(int type);
  // minimum must be below maximum (assertion report otherwise).
  CEditModified(int type, double minimum, double maximum, CString name);
  ~CEditModified() override = default;

  // Chooses pattern and message for the type; a type outside the table leaves both unchanged.
  void SetInputType(unsigned type);
  // The check of a focus loss (see the header comment).
  void CheckInput();
  // 1 when text passes the pattern and the range (no message, nothing changed).
  int IsTextValid(const CString& text) const;

  unsigned GetInputType() const { return m_nType; }
  const CString& GetLastValidText() const { return m_strLastValid; }

  LRESULT WindowProc(UINT message, WPARAM w, LPARAM l) override;

 protected:
  void OnSetFocus(HWND previous);
  void OnKillFocus(HWND next);

 private:
  // 0 passed, 1 the pattern failed, 2 the range failed.
  int Classify(const CString& text) const;
  void RestoreAndSelect();

  unsigned m_nType = 0;
  unsigned char m_bFirstFocus = 1;
  unsigned char m_bRange = 0;
  CString m_strName;
  double m_dMax = 0;
  double m_dMin = 0;
  CString m_strLastValid;
  CString m_strMessage;
  std::string m_strPattern;
};
