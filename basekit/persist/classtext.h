// Class and type texts of the class-data files and the class registry.
//
// Stored class data names every member type by a fixed text ("int",
// "double", "class CBuffer", "class CMyArray<class X>"). The texts are part
// of the file formats, so they come from explicit declarations, never from
// the compiler's type names (GCC spells templates, nested classes and
// structs differently from the texts the files hold).
//
//   ZR_DECLARE_CLASS_TEXT("class CFilePathContentStruct", CFilePathContentStruct)
//
// at namespace scope (outside any namespace) declares the text of a class:
// "class " followed by the name, qualified with "::" where the class is
// nested or in a namespace. The declaration also enters the class in the
// run-time map that ZrDynamicClassText reads, so an object's most-derived
// class text can be found from typeid(*this).
//
// ZrTypeText<T>() gives the type text of a member type: the scalar texts of
// the table below, a declared class's text, or "class CMyArray<" + the
// element's text + ">" for arrays. A type without a text does not compile.
//
// Widths on this platform: int64_t is long, so long, long long and int64_t
// all give "__int64" (unsigned: "unsigned __int64"). The 32-bit LONG/ULONG of
// the system are int32_t/uint32_t and give "int"/"unsigned int"; files that
// hold "long" or "unsigned long" match them through ZrTypeTextEqual.
#pragma once

#include <string>
#include <typeinfo>

template <typename T>
class CMyArray;

// The declared text of a class; specialised by ZR_DECLARE_CLASS_TEXT.
template <typename T>
struct ZrClassText;

// Enters a class text in the run-time map (called by the declaration macro);
// returns 1. The first text of a type wins.
int ZrRegisterClassText(const std::type_info& type, const char* text);
// The declared text of the class of type, or null when none was declared.
const char* ZrFindClassText(const std::type_info& type);
// The declared text of the class of type; a class without a declared text
// raises the assertion report (a program error).
const char* ZrDynamicClassText(const std::type_info& type);
// 1 when a stored type text names the program's type text: equal texts, or
// the 32-bit "long"/"unsigned long" of older files against "int"/"unsigned int".
int ZrTypeTextEqual(const char* stored, const char* program);

#define ZR_DECLARE_CLASS_TEXT(TEXT, ...)                                           \
    template <>                                                                    \
    struct ZrClassText<__VA_ARGS__> {                                              \
        static const char* Get() { return TEXT; }                                  \
        static inline const int s_nRegistered = ZrRegisterClassText(typeid(__VA_ARGS__), TEXT); \
    };

namespace zr_classtext_detail {

template <typename T>
struct TypeText {
    static const char* Get() { return ZrClassText<T>::Get(); }
};
#define ZR_SCALAR_TYPE_TEXT(TYPE, TEXT)            \
    template <>                                    \
    struct TypeText<TYPE> {                        \
        static const char* Get() { return TEXT; }  \
    };
ZR_SCALAR_TYPE_TEXT(char, "char")
ZR_SCALAR_TYPE_TEXT(unsigned char, "unsigned char")
ZR_SCALAR_TYPE_TEXT(short, "short")
ZR_SCALAR_TYPE_TEXT(unsigned short, "unsigned short")
ZR_SCALAR_TYPE_TEXT(int, "int")
ZR_SCALAR_TYPE_TEXT(unsigned int, "unsigned int")
ZR_SCALAR_TYPE_TEXT(float, "float")
ZR_SCALAR_TYPE_TEXT(double, "double")
ZR_SCALAR_TYPE_TEXT(long, "__int64")
ZR_SCALAR_TYPE_TEXT(long long, "__int64")
ZR_SCALAR_TYPE_TEXT(unsigned long, "unsigned __int64")
ZR_SCALAR_TYPE_TEXT(unsigned long long, "unsigned __int64")
#undef ZR_SCALAR_TYPE_TEXT

template <typename T>
struct TypeText<CMyArray<T>> {
    // Never destroyed: a library thread still reading a record while the
    // program's exit runs the static destructors keeps its text.
    static const char* Get() {
        static const std::string* const text = new std::string(std::string("class CMyArray<") + TypeText<T>::Get() + ">");
        return text->c_str();
    }
};

}  // namespace zr_classtext_detail

// The type text of T (see the header comment).
template <typename T>
const char* ZrTypeText() {
    return zr_classtext_detail::TypeText<T>::Get();
}
