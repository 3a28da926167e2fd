// The CMyArray forms of the cipher calls of CAES256Ext (basekit/buffers/aes256.h).
// They are defined here, beside the arrays, because the byte buffers sit below
// the containers; each one does what the CBuffer form of the same call does.
#include <cstddef>
#include <cstring>

#include "basekit/buffers/aes256.h"
#include "basekit/containers/myarray.h"

void CAES256Ext::Gen_Key(const CMyArray<char>& keyBytes) {
    unsigned char key[32];
    ZR_Sha256(keyBytes.GetData(), static_cast<size_t>(keyBytes.GetSize()), key);
    InitKey(key);
    std::memset(key, 0, sizeof key);
}

void CAES256Ext::Encrypt2(const CMyArray<char>& in, CMyArray<char>& out) {
    const int n = in.GetSize();
    if (&in != &out) {
        out.SetArraySize(n + 16);
        Encrypt(in.GetData(), n, out.GetData(), n + 16);
    } else {
        out.SetArraySize(n + 16);  // keeps the first n bytes
        Encrypt(out.GetData(), n, out.GetData(), n + 16);
    }
}

int CAES256Ext::Decrypt2(const CMyArray<char>& in, CMyArray<char>& out) {
    const int n = in.GetSize();
    const int len = Decrypt(in.GetData(), n, nullptr, 0);
    if (len < 0) {
        out.SetArraySize(0);
        return 0;
    }
    if (&in != &out) out.SetArraySize(len);
    const int got = Decrypt(in.GetData(), n, out.GetData(), len);
    out.SetArraySize(got == len ? len : 0);
    return got == len ? 1 : 0;
}
