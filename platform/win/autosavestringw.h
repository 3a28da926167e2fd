// CAutoSaveStringW: a wide-string member type of saved class data. It is a
// CString in every respect; its own type gives it its own stored type text.
#pragma once

#include "platform/win/cstring.h"

class CAutoSaveStringW : public CString {
public:
    using CString::CString;
    CAutoSaveStringW() = default;
    CAutoSaveStringW(const CString& text) : CString(text) {}
    CAutoSaveStringW& operator=(const WCHAR* text) {
        CString::operator=(text);
        return *this;
    }
};
