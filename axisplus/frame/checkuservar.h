// CCheckUserVar: the argument checks of AxisPlus's exports, of the bodies of
// forked exports and of some engine and curve-editor services.
//
//   CCheckUserVar::Check("ZR_Controler_Extend::SGO_INFINITE", "nInfinite_Dir", nDir, ArgRuleDirection(), 1);
//
// A check takes the checking function's and the parameter's names (UTF-8),
// the value and a predicate that accepts good values. Forms: scalar (int or
// double), pointer (by a non-null predicate), raw array (pointer and count),
// array (CMyArray by value) and matrix (CMyMatx by value, rows outer). An
// accepted value costs the predicate only; the first rejected element shows
// one message box naming function, parameter, position and value, then, with
// the report flag 1 (every export), raises the assertion report with the same
// text; with any other flag the check returns 0.
//
// Message (exactly): "输入参数异常\n" (scalar) or "输入参数异常\n\n" (pointer),
// function "->" parameter, "[" position "]" per array level (outermost first),
// "=" value, "\n\n错误函数   " function, "\n\n错误参数   " parameter,
// "\n\n输入异常值 " value. Numbers with FormatDoubleG to 16 digits (ints as
// doubles); a pointer as its lower 32 bits read as an int.
//
// One message at a time in the process: a gate (atomic test-and-set, 1 ms
// steps) is held while a rejection builds and shows its box, and released on
// every way out.
#pragma once

#include <cstdint>
#include <type_traits>

#include "axisplus/math/mymatx.h"
#include "basekit/containers/myarray.h"
#include "basekit/containers/mystringw.h"

class CCheckUserVar {
public:
    CMyArray<int> m_cIndex;  // the position under test per array level, outermost first
    int m_bAssert = 0;       // 1: a rejection raises the report after its box

    // Scalar form: an int or a double.
    template <typename T, typename P>
        requires std::is_arithmetic_v<T>
    static int Check(const char* function, const char* param, T value, P pred, int bAssert) {
        if (pred(value)) [[likely]]
            return 1;
        CCheckUserVar c;
        c.m_bAssert = bAssert;
        return c.Reject(function, param, static_cast<double>(value), 0);
    }
    // Pointer form: the pointer itself.
    template <typename T, typename P>
    static int Check(const char* function, const char* param, T* value, P pred, int bAssert) {
        if (pred(value)) [[likely]]
            return 1;
        CCheckUserVar c;
        c.m_bAssert = bAssert;
        const int low = static_cast<int>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(value)));
        return c.Reject(function, param, static_cast<double>(low), 1);
    }
    // Raw-array form: count elements at values (valid when count > 0).
    template <typename P>
    static int Check(const char* function, const char* param, const double* values, int count, P pred, int bAssert) {
        for (int i = 0; i < count; ++i)
            if (!pred(values[i])) [[unlikely]]
                return RejectAt(function, param, values[i], i, -1, bAssert);
        return 1;
    }
    // Array form.
    template <typename T, typename P>
    static int Check(const char* function, const char* param, CMyArray<T> values, P pred, int bAssert) {
        const T* p = values.GetData();
        for (int i = 0; i < values.GetSize(); ++i)
            if (!pred(p[i])) [[unlikely]]
                return RejectAt(function, param, static_cast<double>(p[i]), i, -1, bAssert);
        return 1;
    }
    // Matrix form: rows outer, columns inner.
    template <typename P>
    static int Check(const char* function, const char* param, CMyMatx values, P pred, int bAssert) {
        for (int r = 0; r < values.nRow; ++r) {
            const double* row = values.gfData + static_cast<long long>(r) * values.nCol;
            for (int c = 0; c < values.nCol; ++c)
                if (!pred(row[c])) [[unlikely]]
                    return RejectAt(function, param, row[c], r, c, bAssert);
        }
        return 1;
    }

    // The message of a rejection (see the header comment); bPointer selects
    // the pointer form's first line.
    CMyStringW BuildMessage(const char* function, const char* param, double value, int bPointer) const;

private:
    // Gate, message box, then the report (m_bAssert 1) or 0.
    int Reject(const char* function, const char* param, double value, int bPointer);
    // A rejected element at position i (and j, for a matrix; -1 otherwise).
    static int RejectAt(const char* function, const char* param, double value, int i, int j, int bAssert);
};
