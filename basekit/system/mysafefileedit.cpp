#include "basekit/system/mysafefileedit.h"

#include <stdlib.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>

#include "basekit/buffers/aes256.h"
#include "basekit/system/myfilecopy.h"
#include "basekit/system/myfileedit.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/wprintf.h"

namespace {

void AppendText(CMyArray<char>& out, const CString& text) {
    const std::u16string& s = text.str();
    for (size_t i = 0; i <= s.size(); ++i) {  // the zero unit included
        const WCHAR unit = i < s.size() ? s[i] : 0;
        out.Add(static_cast<char>(unit & 0xFF));
        out.Add(static_cast<char>(unit >> 8));
    }
}

void AppendBytes(CMyArray<char>& out, const char* data, int n) {
    if (n <= 0) return;
    const int at = out.GetSize();
    out.SetArraySize(at + n);
    std::memcpy(out.GetData() + at, data, static_cast<size_t>(n));
}

// The C library's wide text-to-integer reading (leading blanks, a sign,
// digits up to the first non-digit; no digits give 0), in 64 bits so that
// an overlong number is seen as too large instead of wrapping.
bool ParseLength(const std::u16string& s, int& value) {
    size_t i = 0;
    while (i < s.size() && (s[i] == u' ' || (s[i] >= u'\t' && s[i] <= u'\r'))) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) negative = s[i++] == u'-';
    long long v = 0;
    for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i) {
        v = v * 10 + (s[i] - u'0');
        if (v > INT_MAX) return false;
    }
    if (negative && v != 0) return false;  // a negative length is a damaged container
    value = static_cast<int>(v);
    return true;
}

}  // namespace

CMySafeFileEdit::CMySafeFileEdit() : m_cHeader(u"Quorvane智能科技有限公司") {}

int CMySafeFileEdit::SetHeader(const CString& header) {
    m_cHeader = header;
    return 1;
}

int CMySafeFileEdit::SetKey(const CString& key) {
    m_cKey = key;
    return 1;
}

CString CMySafeFileEdit::CheckSumString(const CMyArray<char>& bytes) {
    static const char16_t digits[] = u"0123456789abcdef";
    std::u16string text;
    text.reserve(static_cast<size_t>(2 * bytes.GetSize()));
    for (int i = 0; i < bytes.GetSize(); ++i) {
        const unsigned char b = static_cast<unsigned char>(bytes[i]);
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return CString(text);
}

CString CMySafeFileEdit::Get_CheckSum(const void* data, int length) {
    unsigned char digest[32];
    ZR_Sha256(length > 0 ? data : "", length > 0 ? static_cast<size_t>(length) : 0, digest);
    CMyArray<char> bytes(32);
    std::memcpy(bytes.GetData(), digest, 32);
    return CheckSumString(bytes);
}

int CMySafeFileEdit::GetKey(CMyArray<char>& key) {
    key.SetArraySize(0);
    if (m_cKey.IsEmpty()) return 0;
    const std::u16string& s = m_cKey.str();
    std::string units;
    for (WCHAR c : s) {
        units += static_cast<char>(c & 0xFF);
        units += static_cast<char>(c >> 8);
    }
    unsigned char digest[32];
    ZR_Sha256(units.data(), units.size(), digest);
    key.SetArraySize(32);
    std::memcpy(key.GetData(), digest, 32);
    return 1;
}

int CMySafeFileEdit::Pack(const CMyArray<char>& payload, CMyArray<char>& container) {
    container.SetArraySize(0);
    container.Add(static_cast<char>(0xFF));
    container.Add(static_cast<char>(0xFE));
    AppendText(container, m_cHeader);
    const bool enciphered = !m_cKey.IsEmpty();
    AppendText(container, CString(enciphered ? u"1.1" : u"1.0"));
    AppendText(container, CString(WFormat(u"%d", payload.GetSize())));
    CMyArray<char> stored;
    if (enciphered) {
        CMyArray<char> key;
        MY_ASSERT(GetKey(key) == 1);
        MY_ASSERT(key.GetSize() == 32);
        CAES256Ext aes;
        aes.InitKey(reinterpret_cast<const unsigned char*>(key.GetData()));
        const int size = aes.Encrypt(payload.GetData(), payload.GetSize(), nullptr, 0);
        MY_ASSERT(size > payload.GetSize());
        stored.SetArraySize(size);
        MY_ASSERT(aes.Encrypt(payload.GetData(), payload.GetSize(), stored.GetData(), size) == size);
    } else {
        stored = payload;
    }
    AppendText(container, Get_CheckSum(stored.GetData(), stored.GetSize()));
    AppendBytes(container, stored.GetData(), stored.GetSize());
    return 1;
}

int CMySafeFileEdit::Find_Next_String(const CMyArray<char>& data, int position, CString& text) {
    MY_ASSERT(position >= 0);
    const int size = data.GetSize();
    if (position >= size) return -1;
    const unsigned char* b = reinterpret_cast<const unsigned char*>(data.GetData());
    std::u16string s;
    // Whole units only: a text that runs to the end without its zero unit
    // counts as missing.
    for (int at = position; at + 1 < size; at += 2) {
        const WCHAR unit = static_cast<WCHAR>(b[at] | (b[at + 1] << 8));
        if (unit == 0) {
            text = CString(s);
            return at + 2;
        }
        s += unit;
    }
    return -1;
}

int CMySafeFileEdit::UnPack(const CMyArray<char>& container, CMyArray<char>& payload) {
    const int size = container.GetSize();
    if (size < 3) return -1;
    const unsigned char* b = reinterpret_cast<const unsigned char*>(container.GetData());
    if (b[0] != 0xFF || b[1] != 0xFE) return 0;
    CString header, version, lengthText, checksum;
    int pos = Find_Next_String(container, 2, header);
    if (pos < 0 || !(header == m_cHeader)) return -1;
    pos = Find_Next_String(container, pos, version);
    if (pos < 0) return -1;
    bool enciphered;
    if (version == u"1.0") {
        enciphered = false;
    } else if (version == u"1.1") {
        enciphered = true;
    } else {
        return -1;
    }
    pos = Find_Next_String(container, pos, lengthText);
    int length = 0;
    if (pos < 0 || !ParseLength(lengthText.str(), length)) return -1;
    pos = Find_Next_String(container, pos, checksum);
    if (pos < 0) return -1;
    const char* stored = container.GetData() + pos;
    const int storedSize = size - pos;
    if (!(Get_CheckSum(stored, storedSize) == checksum)) return -1;
    if (!enciphered) {
        if (storedSize != length) return -1;
        payload.SetArraySize(length);
        if (length) std::memcpy(payload.GetData(), stored, static_cast<size_t>(length));
        return 1;
    }
    CMyArray<char> key;
    if (!GetKey(key) || key.GetSize() != 32) return -1;  // a "1.1" container needs a key
    CAES256Ext aes;
    aes.InitKey(reinterpret_cast<const unsigned char*>(key.GetData()));
    // The block checks its own size against the stored bytes: a short block or
    // one whose length runs past them is refused here, before any output.
    if (aes.Decrypt(stored, storedSize, nullptr, 0) != length) return -1;
    payload.SetArraySize(length);
    if (aes.Decrypt(stored, storedSize, payload.GetData(), length) != length) return -1;
    return 1;
}

int CMySafeFileEdit::ImportFile(const WCHAR* path, CMyArray<char>& payload) {
    const CMyStringW abs = CMyFileCopy::GetAbsPath(CMyStringW(path));
    CMyArray<char> container;
    if (!CMyFileEdit::ImportFile(abs, container)) return 0;
    return UnPack(container, payload);
}

int CMySafeFileEdit::ExportFile(const WCHAR* path, const CMyArray<char>& payload) {
    const CMyStringW abs = CMyFileCopy::GetAbsPath(CMyStringW(path));
    CMyArray<char> container;
    MY_ASSERT(Pack(payload, container) == 1);
    return CMyFileEdit::ExportFile(abs, container) ? 1 : 0;
}

int CMySafeFileEdit::Test(int count, int* progress) {
    CMySafeFileEdit safe;
    CMyArray<char> empty, container, back;
    MY_ASSERT(safe.Pack(empty, container) == 1);
    MY_ASSERT(safe.UnPack(container, back) == 1 && back.GetSize() == 0);

    CMyArray<char> pool(65536);
    for (int i = 0; i < pool.GetSize(); ++i) pool[i] = static_cast<char>(rand());
    // The files go to a temporary folder of this run, removed at the end.
    char folder[] = "/tmp/zr_safefile_XXXXXX";
    MY_ASSERT(::mkdtemp(folder) != nullptr);
    const CMyStringW file = CMyStringW(folder) + u"/a.txt";
    for (int pass = 0; pass < count; ++pass) {
        if (progress) *progress = pass;
        const int start = rand() % pool.GetSize();
        const int length = rand() % (pool.GetSize() - start + 1);
        CMyArray<char> slice(length);
        if (length) std::memcpy(slice.GetData(), pool.GetData() + start, static_cast<size_t>(length));
        for (int keyed = 0; keyed < 2; ++keyed) {
            safe.SetKey(keyed ? CString(WFormat(u"%d, %d", rand(), rand())) : CString());
            MY_ASSERT(safe.ExportFile(file, slice) == 1);
            MY_ASSERT(safe.Pack(slice, container) == 1);
            MY_ASSERT(safe.ImportFile(file, back) == 1);
            MY_ASSERT(back == slice);
            MY_ASSERT(safe.UnPack(container, back) == 1);
            MY_ASSERT(back == slice);
        }
    }
    CMyFileCopy::DeleteDirectory(CMyStringW(folder), 1);
    return 1;
}
