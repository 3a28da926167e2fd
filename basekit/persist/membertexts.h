// Class texts of the library's member types that class data stores: the
// wide strings, the byte buffer and the hash store. The texts are part of the
// file formats (CString's is the one older files hold, letter for letter).
#pragma once

#include "basekit/buffers/buffer.h"
#include "basekit/containers/mystringw.h"
#include "basekit/persist/classtext.h"
#include "basekit/hashstore/hashopt.h"
#include "platform/win/autosavestringw.h"
#include "platform/win/cstring.h"

ZR_DECLARE_CLASS_TEXT("class ATL::CStringT<wchar_t,class StrTraitMFC_DLL<wchar_t,class ATL::ChTraitsCRT<wchar_t> > >", CString)
ZR_DECLARE_CLASS_TEXT("class CAutoSaveStringW", CAutoSaveStringW)
ZR_DECLARE_CLASS_TEXT("class CBuffer", CBuffer)
ZR_DECLARE_CLASS_TEXT("class CMyStringW", CMyStringW)
ZR_DECLARE_CLASS_TEXT("class CHashOpt", CHashOpt)
