// Exit password digests; see exitpassword.h.
#include "pulsehost/host/app/exitpassword.h"

#include <sys/random.h>

#include <cstring>
#include <random>

#include "basekit/buffers/aes256.h"
#include "platform/win/cstring.h"

namespace {

// Turns a password into a salted digest string and checks typed text against it. Hashing and
// checking both go through Digest, so stored values keep matching only while its input layout
// stays the same. Fixed field widths let the checker cut the string by position.
const char kPrefix[] = "sha256$";

std::string Hex(const unsigned char* p, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

// The salt goes in as its hex characters, not as raw bytes, so the matcher can pass the stored
// salt field without decoding it.
std::string Digest(const std::string& saltHex, const std::u16string& text) {
    const std::string data = saltHex + CString(text).ToUtf8();
    unsigned char digest[32];
    ZR_Sha256(data.data(), data.size(), digest);
    return Hex(digest, sizeof(digest));
}

std::string Narrow(const CMyStringW& s) {
    const WCHAR* p = s.GetBuffer();
    return CString(p ? p : u"").ToUtf8();
}

}  // namespace

CMyStringW HashExitPassword(const std::u16string& text) {
    if (text.empty()) return CMyStringW();
    unsigned char salt[16];
    // A failed or short read refills the whole salt from random_device.
    if (getrandom(salt, sizeof(salt), 0) != static_cast<ssize_t>(sizeof(salt))) {
        std::random_device rd;
        for (unsigned char& b : salt) b = static_cast<unsigned char>(rd());
    }
    const std::string saltHex = Hex(salt, sizeof(salt));
    return CMyStringW((kPrefix + saltHex + "$" + Digest(saltHex, text)).c_str());
}

int BeStoredExitPassword(const CMyStringW& stored) {
    if (stored.IsEmpty()) return 1;
    const std::string s = Narrow(stored);
    // 7 + 32 + 1 + 64 = 104 characters, with the second '$' at index 39.
    return s.size() == std::strlen(kPrefix) + 32 + 1 + 64 && s.compare(0, std::strlen(kPrefix), kPrefix) == 0 &&
                   s[std::strlen(kPrefix) + 32] == '$'
               ? 1
               : 0;
}

int ExitPasswordMatches(const CMyStringW& stored, const std::u16string& typed) {
    if (stored.IsEmpty()) return 1;
    if (!BeStoredExitPassword(stored)) return 0;
    const std::string s = Narrow(stored);
    const size_t at = std::strlen(kPrefix);
    const std::string saltHex = s.substr(at, 32), want = s.substr(at + 33);
    const std::string got = Digest(saltHex, typed);
    unsigned char diff = 0;
    // The form check above fixed want at 64 characters, the length of got, so the index stays in
    // range.
    for (size_t i = 0; i < want.size(); ++i) diff |= static_cast<unsigned char>(want[i] ^ got[i]);
    return diff == 0 ? 1 : 0;
}
