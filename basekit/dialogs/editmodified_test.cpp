#include "basekit/dialogs/editmodified.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/msgbox.h"

namespace {

// Sets LANG for one check and restores it.
struct Lang {
  std::string old;
  bool had;
  explicit Lang(const char* v) {
    const char* o = std::getenv("LANG");
    had = o != nullptr;
    if (had) old = o;
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    setenv("LANG", v, 1);
  }
  ~Lang() {
    if (had) setenv("LANG", old.c_str(), 1);
    else unsetenv("LANG");
  }
};

// An edit control in a plain parent window on this thread.
struct Host {
  CWnd parent;
  Host() { parent.CreateEx(0, u"ZrHost", u"", WS_POPUP, CRect(0, 0, 200, 100), nullptr, 0); }
  void Make(CEditModified& e, const std::u16string& first) {
    e.Create(u"EDIT", first.c_str(), WS_CHILD | WS_VISIBLE | 0x00810080, CRect(0, 0, 100, 20), &parent, 1);
    e.SetFocus();  // the first focus takes the shown text as the last valid one
  }
};

// Runs the check of a text; returns the message shown ("" for none) and the text after.
std::pair<std::u16string, std::u16string> Check(CEditModified& e, const std::u16string& text) {
  e.SetWindowText(text.c_str());
  TakeCapturedMessageBoxes();
  e.CheckInput();
  const auto boxes = TakeCapturedMessageBoxes();
  return {boxes.empty() ? u"" : boxes.front().text, e.GetWindowText()};
}

}  // namespace

TEST(EditModified, PatternsByTypeAndLanguage) {
  SetMessageBoxCapture(true);
  struct Case {
    int type;
    const char16_t* text;
    bool passes;
  };
  const Case cases[] = {
      {8, u"12", true},   {8, u"-3.5", true}, {8, u"12.", true}, {8, u"-0.", true}, {8, u".5", false},
      {8, u"+1", false},  {8, u"1e3", false}, {8, u"1,5", false}, {8, u"", false},   {2, u"0", true},
      {2, u"-17", true},  {2, u"007", false}, {2, u"-0", false}, {2, u"3.0", false}, {5, u"0", false},
      {5, u"4", true},    {10, u"abc", true},  // a type outside the table checks nothing
  };
  for (const char* lang : {"en_US.UTF-8", "zh_CN.UTF-8"}) {
    Lang l(lang);
    const bool zh = lang[0] == 'z';
    for (const Case& c : cases) {
      Host host;
      CEditModified e(c.type);
      host.Make(e, u"1");
      const auto [message, after] = Check(e, c.text);
      if (c.passes) {
        EXPECT_EQ(message, u"") << c.type << " " << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
        EXPECT_EQ(after, c.text);
      } else {
        EXPECT_EQ(after, u"1");  // the last valid text is back
        const std::u16string expected = c.type == 8   ? (zh ? u"不是有效的浮点数" : u"Not a valid FLOAT")
                                        : c.type == 2 ? (zh ? u"不是有效的整数" : u"Not a valid INTEGER")
                                                      : (zh ? u"不是有效的正整数" : u"Not a valid positive INTEGER");
        EXPECT_EQ(message, expected);
      }
    }
  }
  SetMessageBoxCapture(false);
}

TEST(EditModified, RangeAndLastValidText) {
  SetMessageBoxCapture(true);
  Lang l("en_US.UTF-8");
  Host host;
  CEditModified e(8, 0, 100, CString(u"Speed"));
  host.Make(e, u"5");
  EXPECT_EQ(Check(e, u"100").first, u"");
  const auto [message, after] = Check(e, u"100.5");
  EXPECT_EQ(message, u"Speed 超出范围：0.000000，100.000000");
  EXPECT_EQ(after, u"100");
  // A pattern failure gets no range test.
  EXPECT_EQ(Check(e, u"x").first, u"Not a valid FLOAT");
  // Type 0 with a range tests the range only.
  CEditModified r(0, 1, 2, CString(u"R"));
  host.Make(r, u"1.5");
  EXPECT_EQ(Check(r, u"abc").first, u"R 超出范围：1.000000，2.000000");
  EXPECT_THROW(CEditModified(8, 2, 2, CString(u"bad")), CMy_Assert_Exception);
  // Text the program sets after the first focus is not the last valid text.
  CEditModified p(2);
  host.Make(p, u"7");
  p.SetWindowText(u"8");
  EXPECT_EQ(Check(p, u"x").second, u"7");
  EXPECT_EQ(p.IsTextValid(u"12"), 1);
  EXPECT_EQ(p.IsTextValid(u"-"), 0);
  SetMessageBoxCapture(false);
}

TEST(EditModified, LongDigitRunsAreCheckedLikeShortOnes) {
  // Texts far longer than any number: the check answers as for short texts
  // of the same shape (a pasted text of 30,000 digits overflowed the stack).
  const std::u16string ones(200000, u'1'), zeros(200000, u'0');
  struct Case {
    std::u16string text;
    bool passes[6];  // types 8, 8|1, 2, 4, 2|1, 4|1
  };
  const Case cases[] = {
      {ones, {true, true, true, true, true, true}},
      {ones + u"x", {false, false, false, false, false, false}},
      {u"-" + ones, {true, true, true, false, true, false}},
      {zeros, {true, false, false, false, false, false}},
      {u"0." + zeros, {true, false, false, false, false, false}},
      {u"0." + zeros + u"5", {true, true, false, false, false, false}},
      {u"-" + ones + u"." + zeros, {true, true, false, false, false, false}},
      {ones + u"." + ones + u".", {false, false, false, false, false, false}},
      {std::u16string(200000, u'-'), {false, false, false, false, false, false}},
  };
  const int types[6] = {8, 8 | 1, 2, 4, 2 | 1, 4 | 1};
  for (size_t c = 0; c < std::size(cases); ++c)
    for (int t = 0; t < 6; ++t) {
      CEditModified e(types[t]);
      EXPECT_EQ(e.IsTextValid(CString(cases[c].text.c_str())), cases[c].passes[t] ? 1 : 0)
          << "case " << c << " type " << types[t];
    }
  // The range still reads the whole text.
  CEditModified r(2, 0, 1e300, CString(u"R"));
  EXPECT_EQ(r.IsTextValid(CString(ones.substr(0, 300).c_str())), 1);
  EXPECT_EQ(r.IsTextValid(CString(ones.substr(0, 302).c_str())), 0);
}

TEST(EditModified, LeavingTheEditChecksItsTextAtTheRangesBothEnds) {
  // The check runs when the focus leaves the edit: a refused entry shows its
  // message and the edit gets the focus and its last valid text back, also
  // when the focus it regains is not its first. Both ends of the range are
  // inside it.
  SetMessageBoxCapture(true);
  Lang l("en_US.UTF-8");
  struct Case {
    const char16_t* text;
    const char16_t* message;  // "" for an accepted entry
  };
  const Case cases[] = {
      {u"0", u""},
      {u"100", u""},
      {u"-0.5", u"Speed 超出范围：0.000000，100.000000"},
      {u"100.5", u"Speed 超出范围：0.000000，100.000000"},
      {u"x", u"Not a valid FLOAT"},
  };
  for (const Case& c : cases) {
    const std::string name(c.text, c.text + std::char_traits<char16_t>::length(c.text));
    Host host;
    CEditModified e(8, 0, 100, CString(u"Speed"));
    host.Make(e, u"5");
    CEdit other;
    other.Create(u"EDIT", u"", WS_CHILD | WS_VISIBLE, CRect(0, 30, 100, 50), &host.parent, 2);
    // A first round trip of the focus: the edit's later focus gains are not its first.
    other.SetFocus();
    e.SetFocus();
    TakeCapturedMessageBoxes();
    e.SetWindowText(c.text);
    other.SetFocus();
    const auto boxes = TakeCapturedMessageBoxes();
    if (c.message[0] == 0) {
      EXPECT_TRUE(boxes.empty()) << name;
      EXPECT_EQ(e.GetWindowText(), c.text) << name;
      EXPECT_EQ(GetFocus(), other.m_hWnd) << name;
    } else {
      ASSERT_EQ(boxes.size(), 1u) << name;
      EXPECT_EQ(boxes.front().text, c.message) << name;
      EXPECT_EQ(e.GetWindowText(), u"5") << name;
      EXPECT_EQ(GetFocus(), e.m_hWnd) << name;
    }
  }
  SetMessageBoxCapture(false);
}
