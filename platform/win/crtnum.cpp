#include "platform/win/crtnum.h"

#include <locale.h>
#include <stdlib.h>

#include <charconv>
#include <climits>
#include <cmath>
#include <string>

namespace {

bool IsBlank(unsigned c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsDigit(unsigned c) { return c >= '0' && c <= '9'; }

// The real number at the start of text (units of any width, read as ASCII).
template <typename Ch>
double ReadReal(const Ch* p) {
  if (!p) return 0;
  while (IsBlank(unsigned(*p))) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  // Copy the longest prefix of the form digits [. digits] [e [sign] digits].
  std::string s;
  int mantissa = 0;
  while (IsDigit(unsigned(*p))) s += char(*p++), ++mantissa;
  if (*p == '.') {
    s += '.';
    ++p;
    while (IsDigit(unsigned(*p))) s += char(*p++), ++mantissa;
  }
  if (mantissa == 0) return 0;
  if (*p == 'e' || *p == 'E') {
    const Ch* q = p + 1;
    std::string e = "e";
    if (*q == '+' || *q == '-') e += char(*q++);
    if (IsDigit(unsigned(*q))) {
      while (IsDigit(unsigned(*q))) e += char(*q++);
      s += e;
    }
  }
  double v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) {
    // Overflow gives the infinity, underflow zero or the nearest subnormal,
    // as strtod: the direction depends on the digits as much as on the
    // exponent ("0.000...1" without one underflows). The C library decides,
    // under the "C" locale so that '.' is the decimal point.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
    v = cLocale ? strtod_l(s.c_str(), nullptr, cLocale) : 0.0;
  }
  return negative ? -v : v;
}

}  // namespace

int _wtoi(const WCHAR* text) {
  if (!text) return 0;
  const WCHAR* p = text;
  while (IsBlank(unsigned(*p))) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  long long v = 0;
  for (; IsDigit(unsigned(*p)); ++p) {
    v = v * 10 + (*p - '0');
    if (v > 1LL + INT_MAX) v = 1LL + INT_MAX;  // saturates below
  }
  if (negative) v = -v;
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return int(v);
}

double _wtof(const WCHAR* text) { return ReadReal(text); }

double zrcrt::atof(const char* text) { return ReadReal(text); }
