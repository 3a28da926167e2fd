/*
 * Both overloads feed one template, Display, which builds every piece as UTF-16 and passes it to
 * Emit; they differ only in how an element becomes UTF-16 text.
 */
#include "basekit/system/arraydisplay.h"

#include <string>

#include "basekit/hashstore/hashobject.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/textconv.h"
#include "platform/win/wprintf.h"

namespace {

// Emits one piece: appended to out as UTF-8, or one debugger-output call.
void Emit(const std::u16string& piece, CHashObject_String* out) {
    if (out) {
        out->AppendStr(Utf16ToUtf8(piece).c_str());
    } else {
        MY_TRACE0(piece.c_str());
    }
}

template <typename TextOf>
void Display(int count, const char* name, int perLine, CHashObject_String* out, TextOf textOf) {
    // Raises its exception before anything is written, and keeps a zero perLine away from the
    // modulo below.
    MY_ASSERT(perLine >= 1, u"DispCMyArray_Fun: perLine must be at least 1");
    MY_TRACE0(u"\n\n");
    const std::u16string caption = Utf8ToUtf16(name ? name : "");
    Emit(WFormat(u"%s(len:%d):", caption.c_str(), count), out);
    for (int i = 0; i < count; ++i) {
        if (i % perLine == 0) {
            // The final block may be short: with count 5 and perLine 2, i = 4 leaves one element,
            // so the line reads (4-4). Comparing with count - i avoids the overflow that i +
            // perLine could cause.
            const int last = i + (perLine < count - i ? perLine : count - i) - 1;
            Emit(WFormat(u"\n(%d-%d)\n", i, last), out);
        }
        std::u16string element = textOf(i);
        element += u',';
        Emit(element, out);
    }
}

}  // namespace

void DispCMyArray_Fun(const CMyArray<CString>& array, const char* name, int perLine, CHashObject_String* out) {
    Display(array.GetSize(), name, perLine, out, [&](int i) { return array[i].str(); });
}

void DispCMyArray_Fun(const CMyArray<CHashObject_String>& array, const char* name, int perLine,
                      CHashObject_String* out) {
    Display(array.GetSize(), name, perLine, out, [&](int i) { return Utf8ToUtf16(array[i].GetText()); });
}
