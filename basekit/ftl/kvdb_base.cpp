#include "basekit/ftl/kvdb_base.h"

#include <cstdlib>

#include "basekit/hooks/vcdumpmessage.h"

C_KVDB_Base::~C_KVDB_Base() = default;

int C_KVDB_Base::MergeTo(C_KVDB_Base* target) {
    MY_ASSERT(target != nullptr);
    CMyArray<CMyStringW> keys;
    MY_ASSERT(ListKey(keys) == 1);
    CMyArray<unsigned char> value;  // one buffer for every key: MergeTo holds one value at a time
    for (int i = 0; i < keys.GetSize(); ++i) {
        MY_ASSERT(Read(keys[i], value) == 1);
        MY_ASSERT(target->Write(keys[i], value) == 1);
    }
    return 1;
}

void C_KVDB_Base::Test(int nMaxSize) { Test(nMaxSize, 100000); }

void C_KVDB_Base::Test(int nMaxSize, int nPasses) {
    // The length is taken modulo nMaxSize / 3: below 3 there is no length to take.
    MY_ASSERT(nMaxSize >= 3, "C_KVDB_Base::Test needs nMaxSize >= 3");
    const WCHAR* const key = u"135";
    CMyArray<unsigned char> previous, written, readBack;
    for (int pass = 0; pass < nPasses; ++pass) {
        const int found = Read(key, previous);
        MY_ASSERT(pass == 0 || found == 1);  // pass 0 runs before the key exists
        // The product wraps in int arithmetic; the modulo of a negative
        // product would be negative, so the unsigned product is reduced.
        const unsigned product = static_cast<unsigned>(std::rand()) * static_cast<unsigned>(std::rand());
        const int length = static_cast<int>(product % static_cast<unsigned>(nMaxSize / 3));
        written.SetArraySize(length);
        for (int i = 0; i < length; ++i) written[i] = static_cast<unsigned char>(std::rand() & 0xFF);
        MY_ASSERT(Write(key, written) == 1);
        MY_ASSERT(Read(key, readBack) == 1);
        MY_ASSERT(readBack.GetSize() == written.GetSize() && readBack == written);
    }
}
