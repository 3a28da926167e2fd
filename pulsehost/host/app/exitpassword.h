// The exit password of the main dialog is kept only as a salted SHA-256
// digest: "sha256$<salt hex>$<digest hex>" (digest of salt + UTF-8 text).
// An empty value means no password. A value found in the clear in the
// settings file is replaced by its digest at load.
#pragma once

#include <string>

#include "basekit/containers/mystringw.h"

// The stored form of text (empty stays empty).
CMyStringW HashExitPassword(const std::u16string& text);
// 1 when stored is already in the stored form (or empty).
int BeStoredExitPassword(const CMyStringW& stored);
// 1 when typed matches stored (no password: always 1). Compares the digests
// in constant time; nothing is traced.
int ExitPasswordMatches(const CMyStringW& stored, const std::u16string& typed);
