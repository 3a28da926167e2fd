// CStructSerializeMethod_Json: the JSON form of the structure serializer, in
// which curve files, jog states, host lists and test parameters are kept.
//
// Written (docs/arch/serialize.md, "JSON"): UTF-16LE with the byte-order mark
// FF FE; a record is an object with its keys in listing order, a list an
// array; texts escaped as CMyStringW::Escape_CPP does; a CBuffer as two
// upper-case hex digits per byte; a double that is neither zero nor a normal
// finite number as null, others as DoubleG2String(v, 16); integers as exact
// decimal digits. EnableTab(1): one member per line and one tab per level,
// lists of numbers on one line; without it the same text without line breaks.
//
// Read: UTF-16LE with or without its mark, or UTF-8 with or without its mark;
// standard JSON besides (exponent signs, "\/", "\uXXXX" with surrogate pairs).
// The text is parsed whole before anything is filled: a syntax error, a bad
// escape or nesting deeper than 256 levels gives 0 and the record untouched.
// A key that appears twice counts by its last occurrence; null reads as NaN;
// members named "//" (comments the records write themselves) do not count for
// the layout comparison.
#pragma once

#include <memory>
#include <string>

#include "basekit/serialize/structserialize.h"

class CStructSerializeMethod_Json : public CStructSerializeMethod_Base {
public:
    CStructSerializeMethod_Json();
    CStructSerializeMethod_Json(const CStructSerializeMethod_Json& other);
    ~CStructSerializeMethod_Json() override;
    CStructSerializeMethod_Base* Clone() const override { return new CStructSerializeMethod_Json(*this); }

    // 1: indent with tabs, one member per line; 0: no line breaks.
    void EnableTab(int bEnable) { m_bTab = bEnable; }

    // The parsed document's structure, opaque outside the source.
    struct CNode;

protected:
    void OnBeginWrite() override;
    int OnEndWrite(CBuffer& out) override;
    int OnBeginRead(const CBuffer& in) override;
    int OnEndRead() override;
    int OnAtom(ESerialKind kind, void* p, const CSerializeKey& note) override;
    int OnBeginRecord() override;
    void OnEndRecord() override;
    int OnBeginList(int& count, int elementKind) override;
    void OnEndList() override;

private:
    struct CWriteFrame {
        int m_bArray;
        int m_nCount;
        int m_bOneLine;
    };
    struct CReadFrame {
        const CNode* m_pNode;
        int m_nNext;      // the member expected next (listing order)
        int m_nConsumed;  // members read (comments excluded)
    };

    void WritePrefix();
    void WriteClose(char16_t bracket);
    const CNode* Find();

    int m_bTab = 0;
    // Writing: the text so far and the open containers.
    std::u16string* m_pText = nullptr;
    CMyArray<CWriteFrame> m_aWrite;
    // Reading: the parsed document and the open containers.
    std::unique_ptr<CNode> m_pRoot;
    CMyArray<CReadFrame> m_aRead;
};
