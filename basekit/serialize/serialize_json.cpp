/*
 * Writes structures as JSON text and fills them again from JSON. Writing appends to one UTF-16
 * string: WritePrefix puts the comma, indentation and key before each value, WriteClose ends a
 * level, and OnEndWrite turns the string into bytes. Reading first parses the whole document into
 * a tree of CNode, then Find resolves the current key segment in the node on top of m_aRead. Both
 * directions keep a stack with one frame for each open object or array, so each successful begin
 * call needs its end call. Differences in member order or number are reported as a changed layout
 * and do not stop the reading.
 */
#include "basekit/serialize/serialize_json.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "basekit/system/tracelog.h"
#include "platform/win/crtnum.h"

// One value of a parsed document.
struct CStructSerializeMethod_Json::CNode {
    // Null comes first and is the default, so a node that was only just appended is a valid null.
    enum EType : uint8_t { Null, Bool, Number, String, Object, Array };
    // A Bool node does not keep whether it was true or false; OnAtom has no kind that accepts one,
    // so reading it gives -1.
    EType m_eType = Null;
    uint8_t m_bDuplicateKeys = 0;  // an object naming one key twice
    uint8_t m_bInt = 0;            // a number written as an integer that fits int64
    uint8_t m_bUInt = 0;           // an integer above int64's range that fits uint64
    // Find and the end-of-object checks leave these members out, so adding a comment to a document
    // does not count as a changed layout.
    int m_nComments = 0;           // members named "//"
    // Filled for integers too, so a Double can be read from a number written as 5.
    double m_fNumber = 0;
    int64_t m_nInt = 0;
    uint64_t m_nUInt = 0;
    std::u16string m_strText;            // a string's text
    // Runs parallel to m_aChild: the value of m_aKey[i] is m_aChild[i]. Comments and repeated keys
    // are kept in both, which holds the indexes together.
    std::vector<std::u16string> m_aKey;  // an object's keys, as written
    std::vector<CNode> m_aChild;         // an object's values or an array's items
};

namespace {

using CNode = CStructSerializeMethod_Json::CNode;

// Bounds the recursion through Value, Object and Array, and so the stack a document can take. The
// root has depth 0, so depths 0 to 255 are accepted. The message in Value names the number and has
// to change with it.
constexpr int kMaxDepth = 256;

int IsCommentKey(const std::u16string& key) { return key.size() == 2 && key[0] == u'/' && key[1] == u'/'; }

// ---- Parser ----

class CJsonParser {
public:
    // Keeps only pointers, so the text must outlive the parse. The nodes hold their own copies of
    // strings and do not need it afterwards.
    CJsonParser(const char16_t* text, size_t length) : m_p(text), m_pEnd(text + length) {}

    // Parses one document; 0 with a trace line when it is not JSON.
    int Parse(CNode& root) {
        SkipSpace();
        if (!Value(root, 0)) return 0;
        SkipSpace();
        if (m_p != m_pEnd) return Fail("text after the document");
        return 1;
    }

private:
    // The leaves are kept out of line (noinline): inlined, their buffers
    // would sit in every frame of the recursion through Value, Object and
    // Array, which then took about 500 bytes per level of nesting.
    __attribute__((noinline)) int Fail(const char* why) {
        // Only the first failure is traced, at the place where it happened; the callers up the
        // recursion just pass the 0 on. The position counts UTF-16 units from the start of the
        // parsed text, without a byte order mark.
        if (!m_bFailed) {
            char text[160];
            std::snprintf(text, sizeof text, "JSON refused: %s at unit %lld", why,
                          static_cast<long long>(m_p - m_pBegin()));
            TraceLog2File(__FILE__, __LINE__, text);
        }
        m_bFailed = 1;
        return 0;
    }
    const char16_t* m_pBegin() const { return m_pStart; }

    void SkipSpace() {
        while (m_p < m_pEnd && (*m_p == u' ' || *m_p == u'\t' || *m_p == u'\n' || *m_p == u'\r')) ++m_p;
    }

    // Steps over c when it comes next; 0 (nothing taken) otherwise.
    int Take(char16_t c) {
        if (m_p >= m_pEnd || *m_p != c) return 0;
        ++m_p;
        return 1;
    }

    int Literal(const char* word) {
        const size_t n = std::strlen(word);
        // Compares the remaining length first, so the loop cannot read past the end. On a mismatch
        // m_p stays put, which lets Value try "false" after "true" at the same place.
        if (static_cast<size_t>(m_pEnd - m_p) < n) return 0;
        for (size_t i = 0; i < n; ++i)
            if (m_p[i] != static_cast<char16_t>(word[i])) return 0;
        m_p += n;
        return 1;
    }

    // Chooses by the first character alone and expects white space to be skipped already. What is
    // none of the listed characters goes to Number, which refuses it with "a value expected"
    // unless it starts a number.
    int Value(CNode& node, int depth) {
        if (depth >= kMaxDepth) return Fail("nesting deeper than 256 levels");
        if (m_p >= m_pEnd) return Fail("unexpected end");
        switch (*m_p) {
        case u'{': return Object(node, depth);
        case u'[': return Array(node, depth);
        case u'"':
            node.m_eType = CNode::String;
            return String(node.m_strText);
        case u'n':
            if (!Literal("null")) return Fail("bad literal");
            node.m_eType = CNode::Null;
            return 1;
        case u't':
        case u'f':
            if (!Literal("true") && !Literal("false")) return Fail("bad literal");
            node.m_eType = CNode::Bool;
            return 1;
        default: return Number(node);
        }
    }

    int Object(CNode& node, int depth) {
        node.m_eType = CNode::Object;
        ++m_p;
        SkipSpace();
        // Only an empty object may close here. After a comma the loop demands another key, so
        // {"a":1,} is refused.
        if (Take(u'}')) return 1;
        for (;;) {
            SkipSpace();
            if (m_p >= m_pEnd || *m_p != u'"') return Fail("a key expected");
            std::u16string key;
            if (!String(key)) return 0;
            SkipSpace();
            if (!Take(u':')) return Fail("':' expected");
            SkipSpace();
            // Comment keys may repeat freely and are only counted. Other keys are compared with
            // all earlier ones until the first duplicate; after that the flag is set and the
            // search is no longer needed.
            if (IsCommentKey(key)) ++node.m_nComments;
            else if (!node.m_bDuplicateKeys)
                for (const std::u16string& k : node.m_aKey)
                    if (k == key) {
                        node.m_bDuplicateKeys = 1;
                        break;
                    }
            node.m_aKey.push_back(std::move(key));
            node.m_aChild.emplace_back();
            // The reference from back() stays valid during the call, because the nested parse adds
            // only to the child's own vectors and never to this one.
            if (!Value(node.m_aChild.back(), depth + 1)) return 0;
            SkipSpace();
            if (Take(u',')) continue;
            if (Take(u'}')) return 1;
            return Fail("',' or '}' expected");
        }
    }

    int Array(CNode& node, int depth) {
        node.m_eType = CNode::Array;
        ++m_p;
        SkipSpace();
        // As in Object, the closing bracket is accepted here only for an empty array; [1,] fails
        // because a value must follow the comma.
        if (Take(u']')) return 1;
        for (;;) {
            SkipSpace();
            node.m_aChild.emplace_back();
            if (!Value(node.m_aChild.back(), depth + 1)) return 0;
            SkipSpace();
            if (Take(u',')) continue;
            if (Take(u']')) return 1;
            return Fail("',' or ']' expected");
        }
    }

    int Hex4(char16_t& unit) {
        if (m_pEnd - m_p < 4) return Fail("short \\u escape");
        int v = 0;
        for (int i = 0; i < 4; ++i) {
            const int h = SerialHexDigit(m_p[i]);
            if (h < 0) return Fail("bad \\u escape");
            v = v * 16 + h;
        }
        m_p += 4;
        unit = static_cast<char16_t>(v);
        return 1;
    }

    __attribute__((noinline)) int String(std::u16string& out) {
        ++m_p;  // the opening quote
        for (;;) {
            // Characters up to the next quote or backslash are appended in one go, so a string
            // without escapes costs a single append.
            const char16_t* run = m_p;
            while (m_p < m_pEnd && *m_p != u'"' && *m_p != u'\\') ++m_p;
            out.append(run, m_p);
            if (m_p >= m_pEnd) return Fail("unterminated string");
            if (*m_p == u'"') {
                ++m_p;
                return 1;
            }
            ++m_p;  // the backslash
            if (m_p >= m_pEnd) return Fail("unterminated escape");
            const char16_t c = *m_p++;
            switch (c) {
            case u'"': out.push_back(u'"'); break;
            case u'\\': out.push_back(u'\\'); break;
            case u'/': out.push_back(u'/'); break;
            case u'b': out.push_back(u'\b'); break;
            case u'f': out.push_back(u'\f'); break;
            case u'n': out.push_back(u'\n'); break;
            case u'r': out.push_back(u'\r'); break;
            case u't': out.push_back(u'\t'); break;
            case u'u': {
                // Set by Hex4 only on success, and not used otherwise.
                char16_t unit;
                if (!Hex4(unit)) return 0;
                // A surrogate pair written as two escapes is one character;
                // both halves are kept as UTF-16 units either way.
                out.push_back(unit);
                break;
            }
            default: return Fail("unknown escape");
            }
        }
    }

    __attribute__((noinline)) int Number(CNode& node) {
        const char16_t* start = m_p;
        // The digit loops stop at 1024 characters and the exponent loop at 1080, which leaves room
        // for the point, the 'e' and the sign. The text has no terminating zero; from_chars gets
        // its end instead.
        char text[1100];
        size_t n = 0;
        int integral = 1;
        if (m_p < m_pEnd && *m_p == u'-') text[n++] = static_cast<char>(*m_p++);
        int digits = 0;
        while (m_p < m_pEnd && *m_p >= u'0' && *m_p <= u'9' && n < 1024) {
            text[n++] = static_cast<char>(*m_p++);
            ++digits;
        }
        if (digits == 0) return Fail("a value expected");
        if (Take(u'.')) {
            // A point or an exponent makes the number non-integral even when its value is whole:
            // 1e3 gets only m_fNumber = 1000, and ToInt64 later accepts it through the double.
            integral = 0;
            text[n++] = '.';
            int fraction = 0;
            while (m_p < m_pEnd && *m_p >= u'0' && *m_p <= u'9' && n < 1024) {
                text[n++] = static_cast<char>(*m_p++);
                ++fraction;
            }
            if (fraction == 0) return Fail("digits expected after '.'");
        }
        if (m_p < m_pEnd && (*m_p == u'e' || *m_p == u'E')) {
            integral = 0;
            text[n++] = 'e';
            ++m_p;
            if (m_p < m_pEnd && (*m_p == u'+' || *m_p == u'-')) text[n++] = static_cast<char>(*m_p++);
            int exponent = 0;
            while (m_p < m_pEnd && *m_p >= u'0' && *m_p <= u'9' && n < 1080) {
                text[n++] = static_cast<char>(*m_p++);
                ++exponent;
            }
            if (exponent == 0) return Fail("digits expected in the exponent");
        }
        // A digit left over means that a loop stopped at its limit. Without this check the rest of
        // the number would be taken for whatever follows the value.
        if (m_p < m_pEnd && *m_p >= u'0' && *m_p <= u'9') return Fail("number too long");
        (void)start;
        node.m_eType = CNode::Number;
        const auto d = std::from_chars(text, text + n, node.m_fNumber);
        // Too large reads as infinity, too small as zero, as the C library rounds.
        if (d.ec == std::errc::result_out_of_range) {
            node.m_fNumber = zrcrt::atof(std::string(text, static_cast<size_t>(d.ptr - text)).c_str());
        }
        if (integral) {
            // 9223372036854775807 sets m_bInt. 9223372036854775808 is one too large for int64, so
            // the unsigned attempt takes it and sets m_bUInt. An integer beyond both ranges is
            // left with m_fNumber alone.
            const auto i = std::from_chars(text, text + n, node.m_nInt);
            if (i.ec == std::errc()) {
                node.m_bInt = 1;
            } else if (text[0] != '-') {
                const auto u = std::from_chars(text, text + n, node.m_nUInt);
                if (u.ec == std::errc()) node.m_bUInt = 1;
            }
        }
        return 1;
    }

    const char16_t* m_p;
    const char16_t* m_pEnd;
    // Must stay declared after m_p: members are initialized in order of declaration, and this one
    // copies the start pointer that the constructor has just stored.
    const char16_t* m_pStart = m_p;
    int m_bFailed = 0;
};

// ---- Writer pieces ----

void AppendAscii(std::u16string& out, const char* text) {
    while (*text) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(*text++)));
}

// Escapes the quote, the backslash and the control characters that have a short form. Other units,
// non-ASCII ones included, go out unchanged, since the output is UTF-16 itself.
void AppendEscaped(std::u16string& out, const WCHAR* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const char16_t c = p[i];
        switch (c) {
        case u'\\': out.append(u"\\\\"); break;
        case u'"': out.append(u"\\\""); break;
        case u'\r': out.append(u"\\r"); break;
        case u'\n': out.append(u"\\n"); break;
        case u'\b': out.append(u"\\b"); break;
        case u'\f': out.append(u"\\f"); break;
        case u'\t': out.append(u"\\t"); break;
        default: out.push_back(c);
        }
    }
}

void AppendDouble(std::u16string& out, double v) {
    // Also catches negative zero, which is written as a plain 0 and loses its sign.
    if (v == 0) {
        out.push_back(u'0');
        return;
    }
    // NaN, the infinities and subnormal numbers have no text of their own here. OnAtom reads null
    // back as NaN for a Double.
    if (!std::isnormal(v)) {
        out.append(u"null");
        return;
    }
    // Inside DoubleG2String's fixed-point range its text is the shortest
    // fixed-point text that reads back, so the standard shortest conversion
    // gives the same characters without building a string.
    const double magnitude = std::fabs(v);
    // 0.5 has one digit after the point and 1e15 has no point at all, so both are written here.
    // 0.1 * 3 becomes 0.30000000000000004 with 17 digits after the point and goes on to the slower
    // way below.
    if (magnitude > 0.0001 && magnitude < 1e16) {
        char fixed[64];
        const auto r = std::to_chars(fixed, fixed + sizeof fixed, v, std::chars_format::fixed);
        if (r.ec == std::errc()) {
            const char* dot = static_cast<const char*>(std::memchr(fixed, '.', static_cast<size_t>(r.ptr - fixed)));
            if (dot == nullptr || r.ptr - dot - 1 <= 16) {
                for (const char* c = fixed; c < r.ptr; ++c) out.push_back(static_cast<char16_t>(*c));
                return;
            }
        }
    }
    CMyStringW text = CMyStringW::DoubleG2String(v, 16);
    int length = text.GetLength();
    // The smallest normal numbers carry a marker that is not JSON.
    const int marker = text.Find(u'#');
    if (marker >= 0) length = marker;
    // Sixteen fraction digits do not tell every number below 1 from its
    // neighbours (0.1 * 3 needs seventeen significant digits): such a number
    // is written with the shortest digits that read back exactly instead.
    char ascii[64];
    // Narrows the text for from_chars, which does not take UTF-16. The limit of 63 keeps the copy
    // inside the buffer.
    int n = 0;
    for (; n < length && n < 63; ++n) ascii[n] = static_cast<char>(text[n]);
    double back = 0;
    const auto parsed = std::from_chars(ascii, ascii + n, back);
    if (parsed.ec != std::errc() || back != v) {
        const auto written = std::to_chars(ascii, ascii + sizeof ascii, v);
        for (const char* c = ascii; c < written.ptr; ++c) out.push_back(static_cast<char16_t>(*c));
        return;
    }
    out.append(text.GetBuffer(), static_cast<size_t>(length));
}

int ToInt64(const CNode& node, int64_t& v) {
    if (node.m_eType != CNode::Number) return 0;
    if (node.m_bInt) {
        v = node.m_nInt;
        return 1;
    }
    const double d = node.m_fNumber;
    // The trunc test refuses fractions and NaN, the range test infinity. The upper bound is
    // exclusive because 2^63 is exact as a double but one more than int64 can hold; casting it
    // would be undefined.
    if (std::trunc(d) != d || !(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return 0;
    v = static_cast<int64_t>(d);
    return 1;
}

int ToUInt64(const CNode& node, uint64_t& v) {
    if (node.m_eType != CNode::Number) return 0;
    if (node.m_bUInt) {
        v = node.m_nUInt;
        return 1;
    }
    // Order matters: the exact integer forms come before the double, which cannot tell
    // neighbouring integers above 2^53 apart.
    if (node.m_bInt) {
        if (node.m_nInt < 0) return 0;
        v = static_cast<uint64_t>(node.m_nInt);
        return 1;
    }
    const double d = node.m_fNumber;
    if (std::trunc(d) != d || !(d >= 0 && d < 18446744073709551616.0)) return 0;
    v = static_cast<uint64_t>(d);
    return 1;
}

}  // namespace

CStructSerializeMethod_Json::CStructSerializeMethod_Json() = default;

// Takes over the base state and the indentation setting. Text, tree and frames are not copied, so
// the copy must begin its own write or read.
CStructSerializeMethod_Json::CStructSerializeMethod_Json(const CStructSerializeMethod_Json& other)
    : CStructSerializeMethod_Base(other), m_bTab(other.m_bTab) {}

CStructSerializeMethod_Json::~CStructSerializeMethod_Json() { delete m_pText; }

// ---- Writing ----

void CStructSerializeMethod_Json::OnBeginWrite() {
    // The string object is reused from one write to the next and is deleted in the destructor.
    if (m_pText == nullptr) m_pText = new std::u16string;
    m_pText->clear();
    m_pText->push_back(u'{');
    m_aWrite.SetArraySize(0);
    // The frame of the root object, whose opening brace was just written. OnEndWrite closes it.
    m_aWrite.Add(CWriteFrame{0, 0, 0});
}

void CStructSerializeMethod_Json::WritePrefix() {
    std::u16string& out = *m_pText;
    CWriteFrame& frame = m_aWrite.GetEndData();
    // Counts the value and tells whether one came before it, so a comma stands between values but
    // not before the first. WriteClose uses the same count to recognise an empty level.
    if (frame.m_nCount++ > 0) out.push_back(u',');
    if (m_bTab && !frame.m_bOneLine) {
        out.push_back(u'\n');
        // One tab for each open level: a member of the root is written with one frame on the stack
        // and gets one tab.
        out.append(static_cast<size_t>(m_aWrite.GetSize()), u'\t');
    }
    if (!frame.m_bArray) {
        out.push_back(u'"');
        const CSerializeKey& key = TopSegment().m_cKey;
        if (key.m_pWide != nullptr) {
            AppendEscaped(out, key.m_pWide, std::char_traits<char16_t>::length(key.m_pWide));
        } else if (key.m_pNarrow != nullptr) {
            const char* k = key.m_pNarrow;
            // Plain ASCII is copied directly up to the first character that needs escaping or
            // conversion; only the rest goes through a string. For a key such as a"b the a is
            // copied here and "b is escaped below.
            while (*k != 0 && static_cast<unsigned char>(*k) < 0x80 && *k != '"' && *k != '\\' && *k >= 0x20)
                out.push_back(static_cast<char16_t>(*k++));
            CMyStringW wide(k);
            AppendEscaped(out, wide.GetBuffer(), static_cast<size_t>(wide.GetLength()));
        }
        out.append(u"\":");
    }
}

void CStructSerializeMethod_Json::WriteClose(char16_t bracket) {
    // Copied by value, because the next statement removes the frame from the array.
    const CWriteFrame frame = m_aWrite.GetEndData();
    m_aWrite.SetArraySize(m_aWrite.GetSize() - 1);
    // The bracket is indented to the level outside, hence after the frame is gone. An empty level
    // gets no line break and stays {} or [].
    if (m_bTab && !frame.m_bOneLine && frame.m_nCount > 0) {
        m_pText->push_back(u'\n');
        m_pText->append(static_cast<size_t>(m_aWrite.GetSize()), u'\t');
    }
    m_pText->push_back(bracket);
}

int CStructSerializeMethod_Json::OnEndWrite(CBuffer& out) {
    WriteClose(u'}');
    const size_t units = m_pText->size();
    // Two bytes for the byte order mark FF FE and two for each unit: an empty object takes 6
    // bytes, FF FE 7B 00 7D 00. Writing the low byte first by hand makes the result the same on
    // any host.
    out.AllocateBuffer(2 + 2 * units, 0);
    unsigned char* p = out.GetBuffer();
    p[0] = 0xFF;
    p[1] = 0xFE;
    for (size_t i = 0; i < units; ++i) {
        const char16_t c = (*m_pText)[i];
        p[2 + 2 * i] = static_cast<unsigned char>(c & 0xFF);
        p[3 + 2 * i] = static_cast<unsigned char>(c >> 8);
    }
    m_pText->clear();
    m_pText->shrink_to_fit();
    return 1;
}

// ---- Reading ----

int CStructSerializeMethod_Json::OnBeginRead(const CBuffer& in) {
    m_aRead.SetArraySize(0);
    const unsigned char* p = in.GetBuffer();
    size_t n = in.GetLogicalBufferSize64();
    std::u16string text;
    // The encoding is judged from the first bytes: FF FE is UTF-16LE with its mark, a non-zero
    // byte followed by zero is UTF-16LE without one, such as 7B 00 for an opening brace, and
    // anything else is taken as UTF-8 with or without EF BB BF.
    if (n >= 2 && p[0] == 0xFF && p[1] == 0xFE) {
        p += 2;
        n -= 2;
        text.resize(n / 2);
        for (size_t i = 0; i < n / 2; ++i) text[i] = static_cast<char16_t>(p[2 * i] | (p[2 * i + 1] << 8));
    } else if (n >= 2 && p[1] == 0 && p[0] != 0) {
        text.resize(n / 2);  // UTF-16LE without its mark: the first character is ASCII
        for (size_t i = 0; i < n / 2; ++i) text[i] = static_cast<char16_t>(p[2 * i] | (p[2 * i + 1] << 8));
    } else {
        if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) {
            p += 3;
            n -= 3;
        }
        std::string narrow(reinterpret_cast<const char*>(p), n);
        // The conversion below takes a zero-terminated string and would stop at an embedded zero,
        // silently dropping the rest of the document.
        if (narrow.find('\0') != std::string::npos) {
            TraceLog2File(__FILE__, __LINE__, "JSON refused: a zero byte in UTF-8 text");
            return 0;
        }
        CMyStringW wide(narrow.c_str());
        text.assign(wide.GetBuffer(), static_cast<size_t>(wide.GetLength()));
    }
    auto root = std::make_unique<CNode>();
    CJsonParser parser(text.data(), text.size());
    if (!parser.Parse(*root)) return 0;
    if (root->m_eType != CNode::Object) {
        TraceLog2File(__FILE__, __LINE__, "JSON refused: the document is not an object");
        return 0;
    }
    // The tree is taken over only once it has parsed and proved to be an object. The frames hold
    // plain pointers into it, so it must stay unchanged until OnEndRead.
    m_pRoot = std::move(root);
    m_aRead.Add(CReadFrame{m_pRoot.get(), 0, 0});
    return 1;
}

// Returns the node for the current key segment, or null when it is absent, and counts it as
// consumed in the parent's frame. The pointer belongs to the tree and is valid until OnEndRead.
const CStructSerializeMethod_Json::CNode* CStructSerializeMethod_Json::Find() {
    CReadFrame& frame = m_aRead.GetEndData();
    const CNode& parent = *frame.m_pNode;
    const CSegment& segment = TopSegment();
    if (parent.m_eType == CNode::Array) {
        if (segment.m_nIndex < 0 || segment.m_nIndex >= static_cast<int>(parent.m_aChild.size())) {
            MarkLayoutDiffers();
            return nullptr;
        }
        ++frame.m_nConsumed;
        return &parent.m_aChild[static_cast<size_t>(segment.m_nIndex)];
    }
    if (segment.m_nIndex >= 0) return nullptr;  // an index into an object: absent
    const int count = static_cast<int>(parent.m_aKey.size());
    const int comment = segment.m_cKey.Equals(u"//", 2);
    // Comments are not part of the layout: skip them where the next member is expected.
    while (frame.m_nNext < count && IsCommentKey(parent.m_aKey[static_cast<size_t>(frame.m_nNext)])) ++frame.m_nNext;
    int found = -1;
    // In a document with the expected order each member is found by this single comparison. The
    // full search runs only when the order differs, a member is missing or a key occurs twice;
    // then the guess must be skipped, because it could hit an earlier occurrence than the last.
    const int next = frame.m_nNext;
    if (!parent.m_bDuplicateKeys && next < count) {
        const std::u16string& key = parent.m_aKey[static_cast<size_t>(next)];
        if (segment.m_cKey.Equals(key.data(), static_cast<int>(key.size()))) found = next;
    }
    if (found < 0)
        for (int i = count - 1; i >= 0; --i) {  // the last occurrence counts
            const std::u16string& key = parent.m_aKey[static_cast<size_t>(i)];
            if (segment.m_cKey.Equals(key.data(), static_cast<int>(key.size()))) {
                found = i;
                break;
            }
        }
    if (found < 0) {
        if (!comment) MarkLayoutDiffers();
        return nullptr;
    }
    if (!comment) {
        // With keys a, b, c and a request for c right after a, next is 1 and found is 2: the
        // layout differs, yet c is still returned and the next guess starts at 3.
        if (found != next) MarkLayoutDiffers();
        frame.m_nNext = found + 1;
        ++frame.m_nConsumed;
    }
    return &parent.m_aChild[static_cast<size_t>(found)];
}

int CStructSerializeMethod_Json::OnEndRead() {
    const CReadFrame& frame = m_aRead[0];
    // The same layout means that each member apart from comments was consumed and no key was
    // repeated. This has to be worked out before the tree is released, since the frame points into
    // it.
    const int same = frame.m_nConsumed == static_cast<int>(frame.m_pNode->m_aKey.size()) - frame.m_pNode->m_nComments &&
                     !frame.m_pNode->m_bDuplicateKeys;
    m_aRead.SetArraySize(0);
    m_pRoot.reset();
    return same;
}

// Returns 1 when the value was written or read, 0 when the member is absent and -1 when it is of
// the wrong kind or out of range. In the last two cases the target keeps its old value.
int CStructSerializeMethod_Json::OnAtom(ESerialKind kind, void* p, const CSerializeKey&) {
    if (BeSerialize()) {
        WritePrefix();
        std::u16string& out = *m_pText;
        // The longest integer text has 20 characters, for example -9223372036854775808, so 32
        // leaves room for the terminator.
        char text[32];
        switch (kind) {
        case ESerialKind::Int: std::snprintf(text, sizeof text, "%d", *static_cast<int*>(p)); AppendAscii(out, text); break;
        case ESerialKind::UChar:
            std::snprintf(text, sizeof text, "%u", *static_cast<unsigned char*>(p));
            AppendAscii(out, text);
            break;
        case ESerialKind::Int64:
            std::snprintf(text, sizeof text, "%lld", static_cast<long long>(*static_cast<int64_t*>(p)));
            AppendAscii(out, text);
            break;
        case ESerialKind::UInt64:
            std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(*static_cast<uint64_t*>(p)));
            AppendAscii(out, text);
            break;
        case ESerialKind::Double: AppendDouble(out, *static_cast<double*>(p)); break;
        case ESerialKind::Text: {
            const CMyStringW& s = *static_cast<const CMyStringW*>(p);
            out.push_back(u'"');
            AppendEscaped(out, s.GetBuffer(), static_cast<size_t>(s.GetLength()));
            out.push_back(u'"');
            break;
        }
        case ESerialKind::Bytes: {
            CMyStringW hex;
            hex.FormatHex(*static_cast<const CBuffer*>(p), 0);
            out.push_back(u'"');
            out.append(hex.GetBuffer(), static_cast<size_t>(hex.GetLength()));
            out.push_back(u'"');
            break;
        }
        }
        return 1;
    }
    const CNode* node = Find();
    if (node == nullptr) return 0;
    switch (kind) {
    case ESerialKind::Int: {
        int64_t v;
        // Reading into 64 bits first lets a number such as 3000000000 be refused instead of being
        // cut down to an int. 3.0 is accepted as 3, while 3.5 is not.
        if (!ToInt64(*node, v) || v < INT32_MIN || v > INT32_MAX) return -1;
        *static_cast<int*>(p) = static_cast<int>(v);
        return 1;
    }
    case ESerialKind::UChar: {
        int64_t v;
        if (!ToInt64(*node, v) || v < 0 || v > 255) return -1;
        *static_cast<unsigned char*>(p) = static_cast<unsigned char>(v);
        return 1;
    }
    case ESerialKind::Int64: {
        int64_t v;
        if (!ToInt64(*node, v)) return -1;
        *static_cast<int64_t*>(p) = v;
        return 1;
    }
    case ESerialKind::UInt64: {
        uint64_t v;
        if (!ToUInt64(*node, v)) return -1;
        *static_cast<uint64_t*>(p) = v;
        return 1;
    }
    case ESerialKind::Double:
        if (node->m_eType == CNode::Null) *static_cast<double*>(p) = std::nan("");
        else if (node->m_eType == CNode::Number) *static_cast<double*>(p) = node->m_fNumber;
        else return -1;
        return 1;
    case ESerialKind::Text:
        if (node->m_eType != CNode::String) return -1;
        static_cast<CMyStringW*>(p)->SetString(node->m_strText.data(), static_cast<int>(node->m_strText.size()));
        return 1;
    case ESerialKind::Bytes: {
        if (node->m_eType != CNode::String) return -1;
        const std::u16string& hex = node->m_strText;
        if (hex.size() % 2 != 0) return -1;
        std::vector<unsigned char> bytes(hex.size() / 2);
        for (size_t i = 0; i < hex.size(); ++i) {
            const int h = SerialHexDigit(hex[i]);
            if (h < 0) return -1;  // the member keeps its bytes
            // Two digits make a byte, the high one first: for 1F the byte is 1 after the first
            // digit and 1 * 16 + 15 = 31 after the second.
            bytes[i / 2] = static_cast<unsigned char>(bytes[i / 2] * 16 + h);
        }
        static_cast<CBuffer*>(p)->SetBuffer(bytes.data(), bytes.size());
        return 1;
    }
    }
    return -1;
}

int CStructSerializeMethod_Json::OnBeginRecord() {
    if (BeSerialize()) {
        WritePrefix();
        m_pText->push_back(u'{');
        m_aWrite.Add(CWriteFrame{0, 0, 0});
        return 1;
    }
    const CNode* node = Find();
    if (node == nullptr) return 0;
    if (node->m_eType != CNode::Object) return -1;
    // The frame is pushed only when 1 is returned. After 0 or -1 there is nothing for OnEndRecord
    // to remove, and calling it would pop the parent's frame.
    m_aRead.Add(CReadFrame{node, 0, 0});
    return 1;
}

void CStructSerializeMethod_Json::OnEndRecord() {
    if (BeSerialize()) {
        WriteClose(u'}');
        return;
    }
    const CReadFrame& frame = m_aRead.GetEndData();
    // The same test as in OnEndRead, for a nested object: a member that was never asked for, or a
    // repeated key, marks the layout as different.
    if (frame.m_nConsumed != static_cast<int>(frame.m_pNode->m_aKey.size()) - frame.m_pNode->m_nComments ||
        frame.m_pNode->m_bDuplicateKeys)
        MarkLayoutDiffers();
    m_aRead.SetArraySize(m_aRead.GetSize() - 1);
}

int CStructSerializeMethod_Json::OnBeginList(int& count, int elementKind) {
    if (BeSerialize()) {
        WritePrefix();
        m_pText->push_back(u'[');
        // A list with a non-negative elementKind is kept on one line even when indentation is on;
        // other lists get a line for each element.
        m_aWrite.Add(CWriteFrame{1, 0, elementKind >= 0 ? 1 : 0});
        return 1;
    }
    const CNode* node = Find();
    if (node == nullptr) return 0;
    if (node->m_eType != CNode::Array) return -1;
    // The count comes from the parsed array itself. The elements are then fetched by index through
    // Find, which checks each index against the same size.
    count = static_cast<int>(node->m_aChild.size());
    m_aRead.Add(CReadFrame{node, 0, 0});
    return 1;
}

void CStructSerializeMethod_Json::OnEndList() {
    if (BeSerialize()) {
        WriteClose(u']');
        return;
    }
    const CReadFrame& frame = m_aRead.GetEndData();
    // Array items have no keys or comments, so all of them must have been consumed. The frame is
    // removed last because the reference points into the array.
    if (frame.m_nConsumed != static_cast<int>(frame.m_pNode->m_aChild.size())) MarkLayoutDiffers();
    m_aRead.SetArraySize(m_aRead.GetSize() - 1);
}
