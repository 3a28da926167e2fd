// The binary interface of the flat functions, checked while compiling: each
// export's parameter types, in order, are those its message signature text
// names. A swapped or retyped parameter in a table breaks this build.
#include <gtest/gtest.h>

#include <string_view>

#include "axislink/client/interface/flat/axislink_flat.h"

namespace {

// The text a parameter type is written with in the signatures.
template <typename T>
struct TypeText;
#define ZR_TYPE_TEXT(type, text)                        \
    template <>                                         \
    struct TypeText<type> {                             \
        static constexpr std::string_view value = text; \
    };
ZR_TYPE_TEXT(int, "int")
ZR_TYPE_TEXT(int&, "int&")
ZR_TYPE_TEXT(int*, "int*")
ZR_TYPE_TEXT(double, "double")
ZR_TYPE_TEXT(double&, "double&")
ZR_TYPE_TEXT(double*, "double*")
ZR_TYPE_TEXT(double*&, "double*&")
ZR_TYPE_TEXT(unsigned char, "BYTE")
ZR_TYPE_TEXT(unsigned char*, "BYTE*")
ZR_TYPE_TEXT(unsigned int, "UINT")
ZR_TYPE_TEXT(long long, "LONGLONG")
ZR_TYPE_TEXT(long long&, "LONGLONG&")
ZR_TYPE_TEXT(unsigned long long&, "ULONGLONG&")
ZR_TYPE_TEXT(unsigned long long*, "ULONGLONG*")
ZR_TYPE_TEXT(WCHAR*, "LPWSTR")
ZR_TYPE_TEXT(WCHAR*&, "LPWSTR&")
ZR_TYPE_TEXT(WCHAR**, "LPWSTR*")
ZR_TYPE_TEXT(void*, "LPVOID")
ZR_TYPE_TEXT(void*&, "LPVOID&")
#undef ZR_TYPE_TEXT

constexpr bool IsSpace(char c) { return c == ' ' || c == '\t'; }
constexpr bool IsWordChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The type of one parameter text ("int* piRegs", "double f[3]") without
// spaces, arrays written as pointers and void* as LPVOID, compared with want.
constexpr bool TypeIs(std::string_view param, std::string_view want) {
    while (!param.empty() && IsSpace(param.front())) param.remove_prefix(1);
    while (!param.empty() && IsSpace(param.back())) param.remove_suffix(1);
    bool array = false;
    if (!param.empty() && param.back() == ']') {
        array = true;
        param = param.substr(0, param.rfind('['));
        while (!param.empty() && IsSpace(param.back())) param.remove_suffix(1);
    }
    while (!param.empty() && IsWordChar(param.back())) param.remove_suffix(1);  // the name
    char type[64] = {};
    size_t n = 0;
    for (char c : param)
        if (!IsSpace(c) && n < 60) type[n++] = c;
    if (array) type[n++] = '*';
    std::string_view got(type, n);
    if (got.substr(0, 5) == "void*") {
        if (got == "void*") return want == "LPVOID";
        if (got == "void*&") return want == "LPVOID&";
    }
    return got == want;
}

template <typename F>
struct Params;
template <typename R, typename... A>
struct Params<R (*)(A...)> {
    static constexpr std::string_view texts[sizeof...(A) + 1] = {TypeText<A>::value..., ""};
    static constexpr size_t count = sizeof...(A);
};

// True when the parameter list of signature has exactly the types of F.
template <typename F>
constexpr bool SignatureMatches(std::string_view signature) {
    const size_t open = signature.find('('), close = signature.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos) return false;
    std::string_view list = signature.substr(open + 1, close - open - 1);
    size_t index = 0;
    bool empty = true;
    for (char c : list) empty = empty && IsSpace(c);
    if (empty) return Params<F>::count == 0;
    while (true) {
        const size_t comma = list.find(',');
        const std::string_view param = list.substr(0, comma);
        if (index >= Params<F>::count || !TypeIs(param, Params<F>::texts[index])) return false;
        ++index;
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return index == Params<F>::count;
}

struct SignatureRow {
    std::string_view name;
    std::string_view text;
};
constexpr SignatureRow kSignatures[] = {
#define ZR_FLAT_SIG(name, text) {#name, text},
#include "axislink/client/interface/flat/flatsignatures.inc"
#undef ZR_FLAT_SIG
};
constexpr std::string_view SignatureOf(std::string_view name) {
    for (const SignatureRow& row : kSignatures)
        if (row.name == name) return row.text;
    return {};
}

#define ZR_CHECK_ABI(name)                                                                      \
    static_assert(SignatureMatches<decltype(&ZR_Controler::name)>(SignatureOf(#name)), \
                  #name ": parameter types differ from its signature text");

// The table-driven exports.
#define ZR_INS_FIXED(name, op, len, params, args, names) ZR_CHECK_ABI(name)
#define ZR_INS_EMPTY(name, op) ZR_CHECK_ABI(name)
#include "axislink/client/builders/insbuilders_fixed.inc"
#undef ZR_INS_FIXED
#undef ZR_INS_EMPTY
#define ZR_INS_LISTED(name, params, args) ZR_CHECK_ABI(name)
#include "axislink/client/interface/insmethods_listed.inc"
#undef ZR_INS_LISTED
#define ZR_SVC(ret, name, params, names) ZR_CHECK_ABI(name)
#define ZR_SVC_FIFO(ret, name, params, names)
#include "axislink/client/interface/servicemethods.inc"
#undef ZR_SVC
#undef ZR_SVC_FIFO
#define ZR_MATH(ret, name, params, args) ZR_CHECK_ABI(name)
#include "axislink/client/interface/mathmethods.inc"
#undef ZR_MATH
#define ZR_STREAM(ret, name, params, args) ZR_CHECK_ABI(name)
#include "axislink/client/interface/streammethods.inc"
#undef ZR_STREAM
// The exports written out by hand.
ZR_CHECK_ABI(ConnectControlServer)
ZR_CHECK_ABI(SynTargetDevice)
ZR_CHECK_ABI(SetConnectServerSendBufferEnable)
ZR_CHECK_ABI(RemapThreadID)
ZR_CHECK_ABI(GetControlServerSupportProperty)
ZR_CHECK_ABI(CheckLocalVovoziVuzodovCardExist)
ZR_CHECK_ABI(GetControlerServerUserID)
ZR_CHECK_ABI(GetControlServerVersionNum)
ZR_CHECK_ABI(OpenCloseCallTracer)
ZR_CHECK_ABI(OpenCloseControlerStatusTrace)
ZR_CHECK_ABI(AppendDataToFifoObject)
ZR_CHECK_ABI(GetDataFromFifoObjectBatch)
ZR_CHECK_ABI(GetIntervalTimeMs)
ZR_CHECK_ABI(LogToFile)
ZR_CHECK_ABI(TILL_INTERPOLATION_S_AFTER_END)
#undef ZR_CHECK_ABI

// The checker itself tells types apart (so the checks above can fail).
static_assert(SignatureMatches<void (*)(int, double)>("F( int a , double b )"));
static_assert(!SignatureMatches<void (*)(double, int)>("F( int a , double b )"));
static_assert(!SignatureMatches<void (*)(int)>("F( int a , double b )"));
static_assert(SignatureMatches<void (*)(int, double*)>("F( int a, double b[3] )"));
static_assert(SignatureMatches<void (*)()>("F()"));
static_assert(!SignatureMatches<void (*)(int&)>("F( int* a )"));

TEST(FlatAbi, EveryExportsParametersAreThoseOfItsSignature) {
    // The checks ran while compiling; here the table is complete.
    EXPECT_EQ(sizeof kSignatures / sizeof kSignatures[0], 335u);
}

}  // namespace
