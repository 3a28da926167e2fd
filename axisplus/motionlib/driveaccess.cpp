#include "axisplus/motionlib/driveaccess.h"

#include <cstdint>

#include "basekit/buffers/buffer.h"
#include "basekit/containers/myarray.h"

namespace {

int ReadLittleInt32(const unsigned char* p) {
    const uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    return int(v);
}

void WriteLittleInt32(unsigned char* p, int value) {
    const uint32_t v = uint32_t(value);
    for (int i = 0; i < 4; ++i) p[i] = (unsigned char)(v >> (8 * i));
}

}  // namespace

int UnpackTwoInt32(int& a, int& b, const CBuffer& buffer) {
    if (buffer.GetLogicalBufferSize64() != 8) return 0;
    a = ReadLittleInt32(buffer.GetBuffer());
    b = ReadLittleInt32(buffer.GetBuffer() + 4);
    return 1;
}

int PackTwoInt32(CBuffer& buffer, int a, int b) {
    unsigned char bytes[8];
    WriteLittleInt32(bytes, a);
    WriteLittleInt32(bytes + 4, b);
    buffer.SetBuffer(bytes, sizeof(bytes));
    return 1;
}

void GetInputDataTypeNames(CMyArray<CString>& names) {
    static const WCHAR* const kNames[] = {u"int8",  u"uint8",  u"uint16", u"int16",  u"int32",
                                          u"uint32", u"int48", u"uint48", u"float32"};
    names.SetArraySize(0);
    for (const WCHAR* name : kNames) names.Add(CString(name));
}
