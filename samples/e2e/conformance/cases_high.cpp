// The conformance cases of the builders whose opcodes are 82 to 163.
//
// Every expected layout and text below is written by hand from the
// instruction table (field offsets, the display pattern filled with printf
// conventions: %f with six decimals, lists as "%d," / "%f," items each
// followed by a comma). Argument values differ from each other within a case
// and from case to case, so a swapped, dropped or misplaced field shows.
//
// Outline-reading builders (148, 149, 150 and the planned interpolation line)
// need a prepared outline slot of the client's own math pack; the math pack
// belongs to the exported object, so their `append` prepares the slot through
// the object's math methods right before it calls the builder.
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "axislink/client/interface/dezuvavevuzavurodu.h"
#include "protocol/record/motioncodestruct.h"
#include "samples/e2e/conformance/conformancecases.h"

namespace zr_conformance {
namespace {

using Object = DEZUvavevUzavurodu;

// A server record holding a copy of a block, for the server's decoders.
std::unique_ptr<CMotionCodeStruct> Record(int nOpcode, const unsigned char* pBlock, int nLength) {
    // Builds the record by hand, as opcode, length and a private copy of the bytes, so a Get_INS_
    // decoder can run on a block without any controller thread behind it. The record owns its
    // copy: pointers a decoder hands out into it are good only while the returned unique_ptr
    // lives, which is why each check keeps it in a local for its whole body.
    std::unique_ptr<CMotionCodeStruct> ins(new CMotionCodeStruct);
    ins->m_nInsType = nOpcode;
    ins->m_nInsDataLen = nLength;
    // The extra byte keeps the request above zero, so a block of length 0 still gets a real
    // allocation rather than whatever malloc(0) returns. A negative length counts as 0 here and
    // skips the memcpy below, though m_nInsDataLen keeps the number as given.
    ins->m_pInsData = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(nLength > 0 ? nLength : 0) + 1));
    if (nLength > 0) std::memcpy(ins->m_pInsData, pBlock, static_cast<size_t>(nLength));
    return ins;
}

// Lists handed out by the decoders point into the packed block (doubles are
// not aligned there): they are compared by copying.
bool SameInts(const int* p, const std::vector<int>& want) {
    // An expected empty list means the decoder must hand out a null pointer; a non-null pointer to
    // zero items fails. FLOOR_R_BATCH with its count of 0 takes this path.
    if (want.empty()) return p == nullptr;
    if (p == nullptr) return false;
    // The number of ints read comes from want, not from the block, so a caller has to compare the
    // decoded count first. With want {971, 972}, 8 bytes are read from p whatever the block really
    // holds.
    std::vector<int> got(want.size());
    std::memcpy(got.data(), p, want.size() * sizeof(int));
    return got == want;
}
// Same rules as SameInts, for doubles. The comparison is exact, with no tolerance, because these
// values should pass through the block as unchanged copies; it fits arguments that travel as
// given, while results the math pack computes go through FiniteList.
bool SameDoubles(const double* p, const std::vector<double>& want) {
    if (want.empty()) return p == nullptr;
    if (p == nullptr) return false;
    std::vector<double> got(want.size());
    std::memcpy(got.data(), p, want.size() * sizeof(double));
    return got == want;
}
// A list of n doubles that is present and holds finite values only (the
// outline data that the math pack computed).
bool FiniteList(const double* p, long long n) {
    // The null rule of SameInts holds here too: no items means no pointer. n is a long long so
    // that callers can pass rows times cols without the product being cut to an int.
    if (n <= 0) return p == nullptr;
    if (p == nullptr) return false;
    // Each value is copied into v before it is looked at, since the list may start at an address
    // that is not a multiple of 8. The offset is counted in bytes, so item 2 starts 16 bytes after
    // p.
    for (long long i = 0; i < n; ++i) {
        double v = 0;
        std::memcpy(&v, reinterpret_cast<const unsigned char*>(p) + i * sizeof(double), sizeof v);
        // Rejects infinities as well as NaN. The size of the values isn't judged, so a finite but
        // wrong coefficient passes this helper.
        if (!std::isfinite(v)) return false;
    }
    return true;
}

// Returns false in every case, so a check can report and leave in one statement: return Fail(why,
// "count"). The pointer is stored without copying the text, so why must outlive the check, as the
// string literals passed here do. A null pWhy drops the reason but still fails.
bool Fail(const char** pWhy, const char* why) {
    if (pWhy) *pWhy = why;
    return false;
}

// For a block whose size doesn't depend on its arguments. fields lists "offset type value"
// entries: "0 i32 841; 8 f64 84.25" with 16 bytes puts an int at 0 and a double at 8, leaving
// bytes 4 to 7 as a gap. No check function is set, so the callback in the case stays empty.
ConformanceCase Fixed(const char* builder, int op, int bytes, const char* fields, const char* text,
                      std::function<void(Object&, int)> append, unsigned flags = kNone) {
    // The initialiser is positional and has to follow the member order of ConformanceCase. The
    // flags are assigned afterwards by name.
    ConformanceCase c{builder, op, bytes, fields, text, {}, std::move(append), {}};
    c.nFlags = flags;
    return c;
}

// For a block whose size depends on its lists or on an outline. It gives -1 for the byte count and
// an empty field list, and leaves the contents to check, which decodes the block and, on a
// mismatch, sets the reason and returns false.
ConformanceCase Packed(const char* builder, int op, const char* text, std::function<void(Object&, int)> append,
                       std::function<bool(const unsigned char*, int, const char**)> check, unsigned flags = kNone) {
    ConformanceCase c{builder, op, -1, "", text, {}, std::move(append), std::move(check)};
    c.nFlags = flags;
    return c;
}

// Batches of three integer lists with one count (97, 110, 113, 143).
using Decode3 = int (CMotionCodeStruct::*)(int&, int*&, int*&, int*&);
// Makes a check for a batch of three lists. The decoder comes in as a pointer to member, so one
// body serves four instructions. The three expected lists must be equally long: the decoded count
// is compared with a alone, while SameInts reads b.size() and c.size() items from the other two.
std::function<bool(const unsigned char*, int, const char**)> Check3(int op, Decode3 decode, std::vector<int> a,
                                                                    std::vector<int> b, std::vector<int> c) {
    // Captures by value because op, decode and the vectors are parameters that are gone when the
    // returned function is called later.
    return [=](const unsigned char* p, int n, const char** why) {
        auto ins = Record(op, p, n);
        // Starts at -1, which no list size equals, so a decoder that reports success without
        // writing the count fails even where the expected count is 0.
        int count = -1;
        int *l1 = nullptr, *l2 = nullptr, *l3 = nullptr;
        if (!((*ins).*decode)(count, l1, l2, l3)) return Fail(why, "the decoder refused the block");
        // Stands before the list comparisons on purpose: they read as many items as are expected,
        // so a block with fewer has to be turned away here. For opcode 97 the count must be 2, for
        // 113 it must be 1.
        if (count != static_cast<int>(a.size())) return Fail(why, "count");
        if (!SameInts(l1, a)) return Fail(why, "first list");
        if (!SameInts(l2, b)) return Fail(why, "second list");
        if (!SameInts(l3, c)) return Fail(why, "third list");
        return true;
    };
}
using Decode4 = int (CMotionCodeStruct::*)(int&, int*&, int*&, int*&, int*&);
// The four-list form of Check3, used by the two FIFO batches 128 and 134. The same two rules hold:
// the expected lists are equally long, and the count is checked before any list is read.
std::function<bool(const unsigned char*, int, const char**)> Check4(int op, Decode4 decode, std::vector<int> a,
                                                                    std::vector<int> b, std::vector<int> c,
                                                                    std::vector<int> d) {
    return [=](const unsigned char* p, int n, const char** why) {
        auto ins = Record(op, p, n);
        int count = -1;
        int *l1 = nullptr, *l2 = nullptr, *l3 = nullptr, *l4 = nullptr;
        if (!((*ins).*decode)(count, l1, l2, l3, l4)) return Fail(why, "the decoder refused the block");
        if (count != static_cast<int>(a.size())) return Fail(why, "count");
        if (!SameInts(l1, a)) return Fail(why, "first list");
        if (!SameInts(l2, b)) return Fail(why, "second list");
        if (!SameInts(l3, c)) return Fail(why, "third list");
        // Every list has its own message, so a builder that writes the right ids into the wrong
        // list is reported at the first position that differs.
        if (!SameInts(l4, d)) return Fail(why, "fourth list");
        return true;
    };
}
using Decode2 = int (CMotionCodeStruct::*)(int&, int*&, int*&);
// The two-list form. With both expected lists empty, as for FLOOR_R_BATCH, it asks for a count of
// 0 and two null pointers; for GET_FIFO_LEN_BATCH it asks for a count of 3 and three ids in each
// list.
std::function<bool(const unsigned char*, int, const char**)> Check2(int op, Decode2 decode, std::vector<int> a,
                                                                    std::vector<int> b) {
    return [=](const unsigned char* p, int n, const char** why) {
        auto ins = Record(op, p, n);
        int count = -1;
        int *l1 = nullptr, *l2 = nullptr;
        if (!((*ins).*decode)(count, l1, l2)) return Fail(why, "the decoder refused the block");
        if (count != static_cast<int>(a.size())) return Fail(why, "count");
        if (!SameInts(l1, a)) return Fail(why, "first list");
        if (!SameInts(l2, b)) return Fail(why, "second list");
        return true;
    };
}

// The outline slots the outline-reading cases prepare (each case its own).
constexpr int kPointSlot = 11, kRunTimeSlot = 12, kLineLenSlot = 13, kAfterEndSlot = 14;

// A two-dimensional outline through three points, fitted: two sections.
void FitOutline(Object& o, int slot) {
    // Six numbers, 2 dimensions times 3 points, matching the 2 and 3 passed below. The dimension
    // count returns in the checks: it fixes the 13 rows OutlineShape wants and the two axes of the
    // planned line.
    double points[] = {0.0, 0.0, 4.0, 3.0, 10.0, 3.0};
    o.SetPositionPoints(slot, points, 2, 3);
    int combine[] = {1, 1};
    o.GetOutLineParameterFromPoints(slot, combine, 0);
}
// The same outline, speed-planned in advance by the math pack.
void PlanOutline(Object& o, int slot) {
    // The fit goes first because the planner works on the outline already in the slot; it is given
    // the slot number and limits, but no points.
    FitOutline(o, slot);
    // One limit per axis. TILL_INTERPOLATION_S_AFTER_END reads these numbers back from its block,
    // as it does the combined limits 80, 900 and 9000 passed below, so a change here needs the
    // same change in that case's check.
    double vel[] = {100.0, 120.0}, acc[] = {1000.0, 1200.0}, jerk[] = {10000.0, 12000.0};
    o.PlanningOutLineSCurveSpeed(slot, vel, acc, jerk, 80.0, 900.0, 9000.0, 900.0, 9000.0, 0, 0, 0.0, 0.0);
}

// The packed header of the outline queries: rows, cols and the time span,
// checked through the server's _EX decoders, plus the register ids.
bool OutlineShape(int rows, int cols, int dims, const char** why) {
    // One row plus six for each dimension: with the two dimensions used here, 1 + 6 * 2 = 13. A
    // matrix stored the other way round, with sections as rows, fails this test.
    if (rows != 1 + 6 * dims) return Fail(why, "outline rows");
    // At least one column is enough; the exact number of sections isn't pinned. It also keeps rows
    // * cols above zero, so the FiniteList calls that follow demand a real pointer instead of
    // accepting null.
    if (cols < 1) return Fail(why, "outline sections");
    return true;
}

}  // namespace

// Returns the cases in opcode order, each with the call that appends the instruction on thread t
// and what the result must look like. Many ids are the opcode followed by one more digit, such as
// 821 and 822 for opcode 82, so a stray number in a failure points to its case. 155 has no entry
// of its own, because the two interpolation lines at the end go by 162 and 163.
std::vector<ConformanceCase> ConformanceCasesHigh() {
    std::vector<ConformanceCase> v;
    // ---- jumps, waits and simple reads (82 to 89) ----
    v.push_back(Fixed("CONDITION_JMP_TO_SYM", 82, 24, "0 i32 821; 8 f64 82.125; 16 i32 822",
                      "CONDITION_JMP_TO_SYM(nCheckRegID:821,fTargetVal:82.125000,nJmpSymID:822)",
                      [](Object& o, int t) { o.CONDITION_JMP_TO_SYM(t, 821, 82.125, 822); }));
    // Has the same layout as opcode 82, 24 bytes with the double at 8 and the symbol at 16, where
    // the last 4 bytes are padding. The negative target value makes the sign part of both the
    // stored double and the text.
    v.push_back(Fixed("CONDITION_NEG_JMP_TO_SYM", 83, 24, "0 i32 831; 8 f64 -83.5; 16 i32 832",
                      "CONDITION_NEG_JMP_TO_SYM(nCheckRegID:831,fTargetVal:-83.500000,nJmpSymID:832)",
                      [](Object& o, int t) { o.CONDITION_NEG_JMP_TO_SYM(t, 831, -83.5, 832); }));
    // The int takes bytes 0 to 3 and the double begins at 8, so the block is 16 bytes and not 12.
    // Packing the two tightly would move the double to offset 4.
    v.push_back(Fixed("TILLREG", 84, 16, "0 i32 841; 8 f64 84.25", "TILLREG(nCheckRegID:841,fTargetVal:84.250000)",
                      [](Object& o, int t) { o.TILLREG(t, 841, 84.25); }));
    v.push_back(Fixed("STOP_S", 85, 4, "0 i32 851", "STOP_S(iAxisID:851)", [](Object& o, int t) { o.STOP_S(t, 851); }));
    // Differs from STOP_S only in the opcode and the name in the text; the block has the same
    // shape. A builder that sent the other stop would be caught by those two.
    v.push_back(Fixed("STOP_T", 86, 4, "0 i32 861", "STOP_T(iAxisID:861)", [](Object& o, int t) { o.STOP_T(t, 861); }));
    v.push_back(Fixed("GET_TIME", 87, 4, "0 i32 871", "GET_TIME(nRegID:871)", [](Object& o, int t) { o.GET_TIME(t, 871); }));
    // The label here is nAxisID, where STOP_S and STOP_T have iAxisID. The labels belong to the
    // expected texts and vary between instructions, so they can't be made uniform in this list
    // alone.
    v.push_back(Fixed("TILLMOVE", 88, 4, "0 i32 881", "TILLMOVE(nAxisID:881)", [](Object& o, int t) { o.TILLMOVE(t, 881); }));
    // Two ints side by side need no gap, which gives 8 bytes. If axis and register were swapped,
    // 892 would stand at offset 0.
    v.push_back(Fixed("GET_AXIS_END_POS", 89, 8, "0 i32 891; 4 i32 892", "GET_AXIS_END_POS(nAxisID:891,nDestReg:892)",
                      [](Object& o, int t) { o.GET_AXIS_END_POS(t, 891, 892); }));
    // ---- no argument block (90 to 93) ----
    v.push_back(Fixed("USE_GLOBAL_REG", 90, 0, "", "USE_GLOBAL_REG()", [](Object& o, int t) { o.USE_GLOBAL_REG(t); }));
    // With no argument block the length is 0 and the field list is empty, so the opcode alone
    // separates the three register-mode instructions 90, 91 and 92.
    v.push_back(Fixed("USE_LOCAL_REG", 91, 0, "", "USE_LOCAL_REG()", [](Object& o, int t) { o.USE_LOCAL_REG(t); }));
    v.push_back(Fixed("USE_CONTROLERS_SHARE_REG", 92, 0, "", "USE_CONTROLERS_SHARE_REG()",
                      [](Object& o, int t) { o.USE_CONTROLERS_SHARE_REG(t); }));
    v.push_back(Fixed("NOP", 93, 0, "", "NOP()", [](Object& o, int t) { o.NOP(t); }));
    // ---- the program's own error message (94): UTF-16 text (a surrogate pair
    // included), shown as UTF-8 ----
    v.push_back(Packed(
        "POP_ERROR_MSG", 94,
        "POP_ERROR_MSG(pPrintfStr:轴 %f 超限 %f 𝄞,pPrintfStrDataRegIDList:941,942,,nPreintfStrDataRegIDCount:2)",
        [](Object& o, int t) {
            // The string is a non-const local because data() then gives a writable pointer for the
            // builder's parameter. It holds two %f, one for each register in regs.
            std::u16string text = u"轴 %f 超限 %f 𝄞";
            int regs[] = {941, 942};
            o.POP_ERROR_MSG(t, text.data(), regs, 2);
        },
        [](const unsigned char* p, int n, const char** why) {
            auto ins = Record(94, p, n);
            WCHAR* text = nullptr;
            int* regs = nullptr;
            int count = -1;
            if (!ins->Get_INS_POP_ERROR_MSG(text, regs, count)) return Fail(why, "the decoder refused the block");
            const std::u16string want = u"轴 %f 超限 %f 𝄞";
            // One unit more than the text, so that the terminating zero is copied and tested as
            // well. The text is 13 units long, since the last character takes two, so 14 units or
            // 28 bytes are copied.
            std::vector<WCHAR> got(want.size() + 1);
            // Must come before the memcpy below, which reads through the pointer.
            if (text == nullptr) return Fail(why, "no text");
            std::memcpy(got.data(), text, got.size() * sizeof(WCHAR));
            // The first part compares the 13 units of text; the second asks that the zero after
            // them was packed too, as a reader that looks for the end of the string depends on it.
            if (std::u16string(got.data(), want.size()) != want || got.back() != 0) return Fail(why, "text");
            // The count is tested first, and || stops there on a mismatch, so the list is read
            // only when it is said to hold two ids.
            if (count != 2 || !SameInts(regs, {941, 942})) return Fail(why, "register list");
            return true;
        }));
    // Frequency sits at 8 and amplitude at 16. Both are doubles, so only their different values,
    // 9.5 and 95.75, would show them exchanged.
    v.push_back(Fixed("SIN_WAVE_GO", 95, 24, "0 i32 951; 8 f64 9.5; 16 f64 95.75",
                      "SIN_WAVE_GO(iAxisID:951,fFreq:9.500000,fAmp:95.750000)",
                      [](Object& o, int t) { o.SIN_WAVE_GO(t, 951, 9.5, 95.75); }));
    v.push_back(Fixed("TRANSLATE_DEVICEPOS_2_LOGICALPOS", 96, 12, "0 i32 961; 4 i32 962; 8 i32 963",
                      "TRANSLATE_DEVICEPOS_2_LOGICALPOS(iAxisID:961,nSourceRegID:962,nTargetRegID:963)",
                      [](Object& o, int t) { o.TRANSLATE_DEVICEPOS_2_LOGICALPOS(t, 961, 962, 963); }));
    // The doubled commas in the text are intended: each list item brings its own comma, then comes
    // the one between the arguments. The list 971,972 is therefore printed as "971,972," and
    // followed by ",pSourceRegIDList". The last list keeps its single comma before the closing
    // bracket.
    v.push_back(Packed("TRANSLATE_DEVICEPOS_2_LOGICALPOS_BATCH", 97,
                       "TRANSLATE_DEVICEPOS_2_LOGICALPOS_BATCH(nRegCount:2,piAxisIDList:971,972,,pSourceRegIDList:973,974,,"
                       "pTargetRegIDList:975,976,)",
                       [](Object& o, int t) {
                           int a[] = {971, 972}, s[] = {973, 974}, d[] = {975, 976};
                           o.TRANSLATE_DEVICEPOS_2_LOGICALPOS_BATCH(t, 2, a, s, d);
                       },
                       Check3(97, &CMotionCodeStruct::Get_INS_TRANSLATE_DEVICEPOS_2_LOGICALPOS_BATCH, {971, 972},
                              {973, 974}, {975, 976})));
    // ---- data channels (98 to 105) ----
    v.push_back(Fixed("SET_OUTPUT_DATA_MAP", 98, 16, "0 i32 981; 4 i32 982; 8 i32 983; 12 i32 984",
                      "SET_OUTPUT_DATA_MAP(nCanID:981,nChannel:982,datatype:983,nOutputDataID:984)",
                      [](Object& o, int t) { o.SET_OUTPUT_DATA_MAP(t, 981, 982, 983, 984); }));
    // -99.0625 is 99 and one sixteenth, which a double holds exactly and six decimals show in full
    // as -99.062500. Values like this keep rounding out of the comparison.
    v.push_back(Fixed("OUTPUT_DATA", 99, 16, "0 i32 991; 8 f64 -99.0625", "OUTPUT_DATA(nOutputDataID:991,fVal:-99.062500)",
                      [](Object& o, int t) { o.OUTPUT_DATA(t, 991, -99.0625); }));
    v.push_back(Fixed("SET_INPUT_DATA_MAP", 100, 16, "0 i32 1001; 4 i32 1002; 8 i32 1003; 12 i32 1004",
                      "SET_INPUT_DATA_MAP(nCanID:1001,nChannel:1002,ndatatype:1003,nInputDataID:1004)",
                      [](Object& o, int t) { o.SET_INPUT_DATA_MAP(t, 1001, 1002, 1003, 1004); }));
    // Has two CAN ids where SET_INPUT_DATA_MAP has one, so every later field moves by 4 bytes: the
    // channel is at 8 instead of 4, and the block grows from 16 to 20 bytes.
    v.push_back(Fixed("SET_INPUT_DATA_MAP_EX", 101, 20, "0 i32 1011; 4 i32 1012; 8 i32 1013; 12 i32 1014; 16 i32 1015",
                      "SET_INPUT_DATA_MAP_EX(nSourceCanID:1011,nTargetCanID:1012,nChannel:1013,ndatatype:1014,"
                      "nInputDataID:1015)",
                      [](Object& o, int t) { o.SET_INPUT_DATA_MAP_EX(t, 1011, 1012, 1013, 1014, 1015); }));
    v.push_back(Fixed("RESET_INPUT_DATA_FIFO", 102, 8, "0 i32 1021; 4 i32 1022",
                      "RESET_INPUT_DATA_FIFO(nInputDataID:1021,nFifoSize:1022)",
                      [](Object& o, int t) { o.RESET_INPUT_DATA_FIFO(t, 1021, 1022); }));
    v.push_back(Fixed("TILL_DATA_INPUT", 103, 8, "0 i32 1031; 4 i32 1032", "TILL_DATA_INPUT(nInputDataID:1031,nTargetRegID:1032)",
                      [](Object& o, int t) { o.TILL_DATA_INPUT(t, 1031, 1032); }));
    v.push_back(Fixed("GET_DATA_INPUT", 104, 12, "0 i32 1041; 4 i32 1042; 8 i32 1043",
                      "GET_DATA_INPUT(nInputDataID:1041,nTargetRegID:1042,nBeRecvDataRegID:1043)",
                      [](Object& o, int t) { o.GET_DATA_INPUT(t, 1041, 1042, 1043); }));
    // The first three ints are at the same offsets as in GET_DATA_INPUT, and the two order-index
    // registers follow at 12 and 16.
    v.push_back(Fixed("GET_DATA_INPUT_EX", 105, 20, "0 i32 1051; 4 i32 1052; 8 i32 1053; 12 i32 1054; 16 i32 1055",
                      "GET_DATA_INPUT_EX(nInputDataID:1051,nTargetRegID:1052,nBeRecvDataRegID:1053,"
                      "nGlobalRecvOrderIndexRegID:1054,nLocalRecvOrderIndexRegID:1055)",
                      [](Object& o, int t) { o.GET_DATA_INPUT_EX(t, 1051, 1052, 1053, 1054, 1055); }));
    // ---- register arithmetic (106 to 126) ----
    // A value whose fixed notation takes 301 digits before the point.
    v.push_back(Fixed("ADD_R_C", 106, 16, "0 i32 1061; 4 i32 1062; 8 f64 1e300",
                      "ADD_R_C(nSourceReg:1061,nDestReg:1062,fVal:"
                      "100000000000000005250476025520442024870446858110815915491585411551180245798890819578637137"
                      "508044786404370444383288387817694252323536043057564479218478670698284838720092657580373783"
                      "023379478809005936895323497079994508111903896764088007465274278014249457925878882005684283"
                      "8115669472196386865459400540160.000000"
                      ")",
                      [](Object& o, int t) { o.ADD_R_C(t, 1061, 1062, 1e300); }));
    // Negative zero keeps its sign.
    v.push_back(Fixed("POW_R_C", 107, 16, "0 i32 1071; 4 i32 1072; 8 f64 -0.0",
                      "POW_R_C(iSourceReg:1071,iTargetReg:1072,PowFactor:-0.000000)",
                      [](Object& o, int t) { o.POW_R_C(t, 1071, 1072, -0.0); }));
    // The three-register form puts both sources first and the destination at 8. The forms with a
    // constant, such as ADD_R_C, put the destination at 4 and the constant at 8, so the two
    // layouts can't share a builder body unchanged.
    v.push_back(Fixed("ATAN2_R_R", 108, 12, "0 i32 1081; 4 i32 1082; 8 i32 1083",
                      "ATAN2_R_R(iSourceReg1:1081,iSourceReg2:1082,iDestReg:1083)",
                      [](Object& o, int t) { o.ATAN2_R_R(t, 1081, 1082, 1083); }));
    v.push_back(Fixed("ADD_R_R", 109, 12, "0 i32 1091; 4 i32 1092; 8 i32 1093",
                      "ADD_R_R(iSourceReg1:1091,iSourceReg2:1092,iDestReg:1093)",
                      [](Object& o, int t) { o.ADD_R_R(t, 1091, 1092, 1093); }));
    // Nine different ids in three lists of three: a list written in the wrong place, or one item
    // too short, changes at least one value that Check3 compares.
    v.push_back(Packed("ADD_R_R_BATCH", 110,
                       "ADD_R_R_BATCH(nRegCount:3,piSourceRegIDList1:1101,1102,1103,,piSourceRegIDList2:1104,1105,1106,,"
                       "piDestRegIDList:1107,1108,1109,)",
                       [](Object& o, int t) {
                           int a[] = {1101, 1102, 1103}, b[] = {1104, 1105, 1106}, d[] = {1107, 1108, 1109};
                           o.ADD_R_R_BATCH(t, 3, a, b, d);
                       },
                       Check3(110, &CMotionCodeStruct::Get_INS_ADD_R_R_BATCH, {1101, 1102, 1103}, {1104, 1105, 1106},
                              {1107, 1108, 1109})));
    // For subtraction, and for DIV_R_R below, the order of the sources matters to the result, so
    // 1111 has to be at 0 and 1112 at 4. In a sum or product the same exchange would go unnoticed
    // on the machine.
    v.push_back(Fixed("SUB_R_R", 111, 12, "0 i32 1111; 4 i32 1112; 8 i32 1113",
                      "SUB_R_R(iSourceReg1:1111,iSourceReg2:1112,iDestReg:1113)",
                      [](Object& o, int t) { o.SUB_R_R(t, 1111, 1112, 1113); }));
    v.push_back(Fixed("MUL_R_R", 112, 12, "0 i32 1121; 4 i32 1122; 8 i32 1123",
                      "MUL_R_R(iSourceReg1:1121,iSourceReg2:1122,iDestReg:1123)",
                      [](Object& o, int t) { o.MUL_R_R(t, 1121, 1122, 1123); }));
    // A batch of one: the smallest list, one item with its comma.
    v.push_back(Packed("MUL_R_R_BATCH", 113,
                       "MUL_R_R_BATCH(nRegCount:1,piSourceRegIDList1:1131,,piSourceRegIDList2:1132,,piDestRegIDList:1133,)",
                       [](Object& o, int t) {
                           int a[] = {1131}, b[] = {1132}, d[] = {1133};
                           o.MUL_R_R_BATCH(t, 1, a, b, d);
                       },
                       Check3(113, &CMotionCodeStruct::Get_INS_MUL_R_R_BATCH, {1131}, {1132}, {1133})));
    v.push_back(Fixed("DIV_R_R", 114, 12, "0 i32 1141; 4 i32 1142; 8 i32 1143",
                      "DIV_R_R(iSourceReg1:1141,iSourceReg2:1142,iDestReg:1143)",
                      [](Object& o, int t) { o.DIV_R_R(t, 1141, 1142, 1143); }));
    v.push_back(Fixed("ROUND_R", 115, 8, "0 i32 1151; 4 i32 1152", "ROUND_R(iSourceRegID:1151,iDestRegID:1152)",
                      [](Object& o, int t) { o.ROUND_R(t, 1151, 1152); }));
    v.push_back(Fixed("FLOOR_R", 116, 8, "0 i32 1161; 4 i32 1162", "FLOOR_R(iSourceRegID:1161,iDestRegID:1162)",
                      [](Object& o, int t) { o.FLOOR_R(t, 1161, 1162); }));
    // A batch of none: empty lists print as nothing.
    v.push_back(Packed("FLOOR_R_BATCH", 117, "FLOOR_R_BATCH(nRegCount:0,pSourceRegIDList:,pDestRegIDList:)",
                       [](Object& o, int t) { o.FLOOR_R_BATCH(t, 0, nullptr, nullptr); },
                       Check2(117, &CMotionCodeStruct::Get_INS_FLOOR_R_BATCH, {}, {})));
    // The block records which register is the first source and which the second. The order has to
    // be kept, since the two 32-bit halves aren't interchangeable in the combined value.
    v.push_back(Fixed("COMBINE_2_UINT32_DATA_TO_INT64_DATA", 118, 12, "0 i32 1181; 4 i32 1182; 8 i32 1183",
                      "COMBINE_2_UINT32_DATA_TO_INT64_DATA(iSourceReg1:1181,iSourceReg2:1182,iDestReg:1183)",
                      [](Object& o, int t) { o.COMBINE_2_UINT32_DATA_TO_INT64_DATA(t, 1181, 1182, 1183); }));
    // The ends of the int range.
    v.push_back(Fixed("SHIFT_INT32_DATA", 119, 12, "0 i32 -2147483648; 4 i32 2147483647; 8 i32 -19",
                      "SHIFT_INT32_DATA(iSourceRegID:-2147483648,iDestRegID:2147483647,nShift:-19)",
                      [](Object& o, int t) { o.SHIFT_INT32_DATA(t, -2147483647 - 1, 2147483647, -19); }));
    // The third int is the shift itself, here 20, not a register id.
    v.push_back(Fixed("SHIFT_UINT32_DATA", 120, 12, "0 i32 1201; 4 i32 1202; 8 i32 20",
                      "SHIFT_UINT32_DATA(iSourceRegID:1201,iDestRegID:1202,nShift:20)",
                      [](Object& o, int t) { o.SHIFT_UINT32_DATA(t, 1201, 1202, 20); }));
    // Here the third int is the id of a register that holds the shift, as the label iShiftRegID
    // shows. The block looks just like that of SHIFT_UINT32_DATA, so a constant passed by mistake
    // would be taken for a register number.
    v.push_back(Fixed("SHIFT_INT48_DATA_R", 121, 12, "0 i32 1211; 4 i32 1212; 8 i32 1213",
                      "SHIFT_INT48_DATA_R(iSourceRegID:1211,iDestRegID:1212,iShiftRegID:1213)",
                      [](Object& o, int t) { o.SHIFT_INT48_DATA_R(t, 1211, 1212, 1213); }));
    v.push_back(Fixed("SHIFT_UINT48_DATA_R", 122, 12, "0 i32 1221; 4 i32 1222; 8 i32 1223",
                      "SHIFT_UINT48_DATA_R(iSourceRegID:1221,iDestRegID:1222,iShiftRegID:1223)",
                      [](Object& o, int t) { o.SHIFT_UINT48_DATA_R(t, 1221, 1222, 1223); }));
    v.push_back(Fixed("DELAY", 123, 16, "0 i32 1231; 4 i32 1232; 8 i32 1233; 12 i32 1234",
                      "DELAY(iSourceRegID:1231,iDestRegID:1232,nDelayCount:1233,nDelayResourceID:1234)",
                      [](Object& o, int t) { o.DELAY(t, 1231, 1232, 1233, 1234); }));
    v.push_back(Fixed("BIT_OR_UINT48", 124, 12, "0 i32 1241; 4 i32 1242; 8 i32 1243",
                      "BIT_OR_UINT48(iSourceReg1:1241,iSourceReg2:1242,iTargetReg:1243)",
                      [](Object& o, int t) { o.BIT_OR_UINT48(t, 1241, 1242, 1243); }));
    v.push_back(Fixed("BIT_AND_UINT48", 125, 12, "0 i32 1251; 4 i32 1252; 8 i32 1253",
                      "BIT_AND_UINT48(iSourceReg1:1251,iSourceReg2:1252,iTargetReg:1253)",
                      [](Object& o, int t) { o.BIT_AND_UINT48(t, 1251, 1252, 1253); }));
    // With one source the block is 8 bytes, and the target moves up to offset 4, from 8 in the OR
    // and AND instructions.
    v.push_back(Fixed("BIT_NOT_UINT48", 126, 8, "0 i32 1261; 4 i32 1262", "BIT_NOT_UINT48(iSourceReg:1261,iTargetReg:1262)",
                      [](Object& o, int t) { o.BIT_NOT_UINT48(t, 1261, 1262); }));
    // ---- data FIFOs (127 to 135) ----
    v.push_back(Fixed("GET_DATA_FROM_FIFO", 127, 12, "0 i32 1271; 4 i32 1272; 8 i32 1273",
                      "GET_DATA_FROM_FIFO(iDestRegID:1271,iDestCurFifoCountDestRegID:1272,nFifoResourceID:1273)",
                      [](Object& o, int t) { o.GET_DATA_FROM_FIFO(t, 1271, 1272, 1273); }));
    v.push_back(Packed("GET_DATA_FROM_FIFO_BATCH", 128,
                       "GET_DATA_FROM_FIFO_BATCH(nRegCount:2,pDestRegIDList:1281,1282,,pDestCurFifoCountDestRegIDList:"
                       "1283,1284,,pMaskRegIDList:1285,1286,,pFifoResourceIDList:1287,1288,)",
                       [](Object& o, int t) {
                           int a[] = {1281, 1282}, b[] = {1283, 1284}, c[] = {1285, 1286}, d[] = {1287, 1288};
                           o.GET_DATA_FROM_FIFO_BATCH(t, 2, a, b, c, d);
                       },
                       Check4(128, &CMotionCodeStruct::Get_INS_GET_DATA_FROM_FIFO_BATCH, {1281, 1282}, {1283, 1284},
                              {1285, 1286}, {1287, 1288})));
    v.push_back(Fixed("APPEND_DATA_TO_FIFO_R", 129, 8, "0 i32 1291; 4 i32 1292",
                      "APPEND_DATA_TO_FIFO_R(iSourceRegID:1291,nFifoResourceID:1292)",
                      [](Object& o, int t) { o.APPEND_DATA_TO_FIFO_R(t, 1291, 1292); }));
    // The one block whose double comes first: the id sits at 8.
    v.push_back(Fixed("APPEND_DATA_TO_FIFO_C", 130, 16, "0 f64 130.5; 8 i32 1301",
                      "APPEND_DATA_TO_FIFO_C(fAppendData:130.500000,nFifoResourceID:1301)",
                      [](Object& o, int t) { o.APPEND_DATA_TO_FIFO_C(t, 130.5, 1301); }));
    // The destination register comes first and the FIFO's resource id last, the reverse of the
    // arithmetic instructions, which begin with their sources.
    v.push_back(Fixed("GET_FIFO_LEN", 131, 8, "0 i32 1311; 4 i32 1312", "GET_FIFO_LEN(nFifoLenDestRegID:1311,nFifoResourceID:1312)",
                      [](Object& o, int t) { o.GET_FIFO_LEN(t, 1311, 1312); }));
    v.push_back(Packed("GET_FIFO_LEN_BATCH", 132,
                       "GET_FIFO_LEN_BATCH(nRegCount:3,pFifoLenDestRegIDList:1321,1322,1323,,pFifoResourceIDList:1324,"
                       "1325,1326,)",
                       [](Object& o, int t) {
                           int a[] = {1321, 1322, 1323}, b[] = {1324, 1325, 1326};
                           o.GET_FIFO_LEN_BATCH(t, 3, a, b);
                       },
                       Check2(132, &CMotionCodeStruct::Get_INS_GET_FIFO_LEN_BATCH, {1321, 1322, 1323},
                              {1324, 1325, 1326})));
    // Only the first target register is named, with a limit on how many values to take. The 1333
    // at offset 8 is that limit, a plain number between two kinds of id.
    v.push_back(Fixed("PEAK_FIFO_DATA", 133, 16, "0 i32 1331; 4 i32 1332; 8 i32 1333; 12 i32 1334",
                      "PEAK_FIFO_DATA(nFifoLenRegID:1331,nTargetDataStartRegID:1332,nMaxPeakDataCount:1333,"
                      "nFifoResourceID:1334)",
                      [](Object& o, int t) { o.PEAK_FIFO_DATA(t, 1331, 1332, 1333, 1334); }));
    // The third list holds the limits, not register ids, and has one entry per FIFO like the other
    // three.
    v.push_back(Packed("PEAK_FIFO_DATA_BATCH", 134,
                       "PEAK_FIFO_DATA_BATCH(nRegCount:2,pFifoLenRegIDList:1341,1342,,pTargetDataStartRegIDList:1343,"
                       "1344,,pMaxPeakDataCountList:1345,1346,,pFifoResourceIDList:1347,1348,)",
                       [](Object& o, int t) {
                           int a[] = {1341, 1342}, b[] = {1343, 1344}, c[] = {1345, 1346}, d[] = {1347, 1348};
                           o.PEAK_FIFO_DATA_BATCH(t, 2, a, b, c, d);
                       },
                       Check4(134, &CMotionCodeStruct::Get_INS_PEAK_FIFO_DATA_BATCH, {1341, 1342}, {1343, 1344},
                              {1345, 1346}, {1347, 1348})));
    v.push_back(Fixed("CLEAR_FIFO", 135, 4, "0 i32 1351", "CLEAR_FIFO(nFifoResourceID:1351)",
                      [](Object& o, int t) { o.CLEAR_FIFO(t, 1351); }));
    // ---- comparisons (136 to 146) ----
    v.push_back(Fixed("CMPL_R_C", 136, 16, "0 i32 1361; 4 i32 1362; 8 f64 13.5",
                      "CMPL_R_C(nSourceRegID:1361,nTargetRegID:1362,fCompVal:13.500000)",
                      [](Object& o, int t) { o.CMPL_R_C(t, 1361, 1362, 13.5); }));
    // The four comparisons with a constant share one layout: source at 0, target at 4, constant at
    // 8. The opcode and the name in the text tell them apart.
    v.push_back(Fixed("CMPH_R_C", 137, 16, "0 i32 1371; 4 i32 1372; 8 f64 -13.75",
                      "CMPH_R_C(nSourceRegID:1371,nTargetRegID:1372,fCompVal:-13.750000)",
                      [](Object& o, int t) { o.CMPH_R_C(t, 1371, 1372, -13.75); }));
    // One thirty-second needs five decimals, so this value shows that the text really carries six:
    // 0.031250.
    v.push_back(Fixed("CMPLE_R_C", 138, 16, "0 i32 1381; 4 i32 1382; 8 f64 0.03125",
                      "CMPLE_R_C(nSourceRegID:1381,nTargetRegID:1382,fCompVal:0.031250)",
                      [](Object& o, int t) { o.CMPLE_R_C(t, 1381, 1382, 0.03125); }));
    // Seven digits before the point show that the text uses fixed notation; a %g pattern would
    // give 1.39e+06 and lose the half.
    v.push_back(Fixed("CMPHE_R_C", 139, 16, "0 i32 1391; 4 i32 1392; 8 f64 1390000.5",
                      "CMPHE_R_C(nSourceRegID:1391,nTargetRegID:1392,fCompVal:1390000.500000)",
                      [](Object& o, int t) { o.CMPHE_R_C(t, 1391, 1392, 1390000.5); }));
    // The register comparisons keep the arithmetic layout, sources at 0 and 4 and the result
    // register at 8, in 12 bytes.
    v.push_back(Fixed("CMPL_R_R", 140, 12, "0 i32 1401; 4 i32 1402; 8 i32 1403",
                      "CMPL_R_R(iSourceReg1:1401,iSourceReg2:1402,iDestReg:1403)",
                      [](Object& o, int t) { o.CMPL_R_R(t, 1401, 1402, 1403); }));
    v.push_back(Fixed("CMPH_R_R", 141, 12, "0 i32 1411; 4 i32 1412; 8 i32 1413",
                      "CMPH_R_R(iSourceReg1:1411,iSourceReg2:1412,iDestReg:1413)",
                      [](Object& o, int t) { o.CMPH_R_R(t, 1411, 1412, 1413); }));
    v.push_back(Fixed("CMPLE_R_R", 142, 12, "0 i32 1421; 4 i32 1422; 8 i32 1423",
                      "CMPLE_R_R(iSourceReg1:1421,iSourceReg2:1422,iDestReg:1423)",
                      [](Object& o, int t) { o.CMPLE_R_R(t, 1421, 1422, 1423); }));
    v.push_back(Packed("CMPLE_R_R_BATCH", 143,
                       "CMPLE_R_R_BATCH(nRegCount:2,piSourceRegIDList1:1431,1432,,piSourceRegIDList2:1433,1434,,"
                       "piDestRegIDList:1435,1436,)",
                       [](Object& o, int t) {
                           int a[] = {1431, 1432}, b[] = {1433, 1434}, d[] = {1435, 1436};
                           o.CMPLE_R_R_BATCH(t, 2, a, b, d);
                       },
                       Check3(143, &CMotionCodeStruct::Get_INS_CMPLE_R_R_BATCH, {1431, 1432}, {1433, 1434},
                              {1435, 1436})));
    v.push_back(Fixed("CMPHE_R_R", 144, 12, "0 i32 1441; 4 i32 1442; 8 i32 1443",
                      "CMPHE_R_R(iSourceReg1:1441,iSourceReg2:1442,iDestReg:1443)",
                      [](Object& o, int t) { o.CMPHE_R_R(t, 1441, 1442, 1443); }));
    v.push_back(Fixed("CMPE_R_R", 145, 12, "0 i32 1451; 4 i32 1452; 8 i32 1453",
                      "CMPE_R_R(iSourceReg1:1451,iSourceReg2:1452,iDestReg:1453)",
                      [](Object& o, int t) { o.CMPE_R_R(t, 1451, 1452, 1453); }));
    v.push_back(Fixed("CMPNE_R_R", 146, 12, "0 i32 1461; 4 i32 1462; 8 i32 1463",
                      "CMPNE_R_R(iSourceReg1:1461,iSourceReg2:1462,iDestReg:1463)",
                      [](Object& o, int t) { o.CMPNE_R_R(t, 1461, 1462, 1463); }));
    // ---- interpolation settings and outline queries (147 to 154) ----
    v.push_back(Fixed("SET_INTERPOLATION_SGO_PLAN_SPEED_PARAMETER", 147, 32,
                      "0 i32 14; 8 f64 147.25; 16 f64 1470.5; 24 f64 14700.75",
                      "SET_INTERPOLATION_SGO_PLAN_SPEED_PARAMETER(iTargetInterpoaltionBindThreadID:14,fMaxVel:147.250000,"
                      "fMaxAcc:1470.500000,fMaxJerk:14700.750000)",
                      [](Object& o, int t) { o.SET_INTERPOLATION_SGO_PLAN_SPEED_PARAMETER(t, 14, 147.25, 1470.5, 14700.75); }));
    v.push_back(Packed(
        "GET_INTERPOLATION_POINT_FROM_OUTLINE_AND_LINETIME", 148,
        "GET_INTERPOLATION_POINT_FROM_OUTLINE_AND_LINETIME(iOutLineSlot:11,iOutLineLineTimeRegID:1481,"
        "iOutputPosStartRegID:1482,iOutputPosEndRegID:1483)",
        [](Object& o, int t) {
            // The slot has to be fitted before the builder is called, because the builder copies
            // the outline into its block. The slot number is also written as 11 in the expected
            // text, so kPointSlot and that text change together.
            FitOutline(o, kPointSlot);
            o.GET_INTERPOLATION_POINT_FROM_OUTLINE_AND_LINETIME(t, kPointSlot, 1481, 1482, 1483);
        },
        [](const unsigned char* p, int n, const char** why) {
            auto ins = Record(148, p, n);
            // The outputs start at values the checks below refuse, such as slot -1, 0 rows and a
            // null matrix, so a field the decoder leaves unwritten can't pass by accident.
            int slot = -1, timeReg = -1, start = -1, end = -1, rows = 0, cols = 0;
            double* par = nullptr;
            double len = 0;
            if (!ins->Get_INS_GET_INTERPOLATION_POINT_FROM_OUTLINE_AND_LINETIME_EX(slot, timeReg, start, end, par, rows,
                                                                                   cols, len))
                return Fail(why, "the decoder refused the block");
            if (slot != kPointSlot || timeReg != 1481 || start != 1482 || end != 1483) return Fail(why, "header ids");
            // OutlineShape has already set the reason, so this returns false directly and doesn't
            // overwrite it through Fail.
            if (!OutlineShape(rows, cols, 2, why)) return false;
            // rows is widened before the multiplication, so the product is formed in 64 bits. For
            // this outline it is 13 times the number of sections.
            if (!FiniteList(par, static_cast<long long>(rows) * cols)) return Fail(why, "outline matrix");
            // Written as a negated comparison so that NaN fails too; len <= 0 would be false for
            // NaN and let it through.
            if (!(len > 0)) return Fail(why, "line time span");
            return true;
        },
        kNeedsSlot));
    v.push_back(Packed(
        "GET_INTERPOLATION_LINETIME_FROM_RUNTIME", 149,
        "GET_INTERPOLATION_LINETIME_FROM_RUNTIME(iOutLineSlot:12,iInRunTimeRegID:1491,iOutLineTimeRegID:1492)",
        [](Object& o, int t) {
            // This query reads the speed plan, not just the outline, so the slot needs
            // PlanOutline. A fit alone would leave nothing planned for the builder to pack.
            PlanOutline(o, kRunTimeSlot);
            o.GET_INTERPOLATION_LINETIME_FROM_RUNTIME(t, kRunTimeSlot, 1491, 1492);
        },
        [](const unsigned char* p, int n, const char** why) {
            auto ins = Record(149, p, n);
            int slot = -1, inReg = -1, outReg = -1, rows = 0, cols = 0;
            double* par = nullptr;
            double end = 0;
            if (!ins->Get_INS_GET_INTERPOLATION_LINETIME_FROM_RUNTIME_EX(slot, inReg, outReg, par, rows, cols, end))
                return Fail(why, "the decoder refused the block");
            if (slot != kRunTimeSlot || inReg != 1491 || outReg != 1492) return Fail(why, "header ids");
            // A speed plan has 7 rows whatever the number of dimensions, unlike the outline matrix
            // with its 1 + 6 * dims. The 13 rows of an outline here would mean that the wrong
            // matrix was packed.
            if (rows != 7 || cols < 1) return Fail(why, "speed plan shape");
            if (!FiniteList(par, static_cast<long long>(rows) * cols)) return Fail(why, "speed plan matrix");
            if (!(end > 0)) return Fail(why, "end time");
            return true;
        },
        kNeedsSlot));
    v.push_back(Packed(
        "GET_INTERPOLATION_LINELEN_FROM_LINETIME", 150,
        "GET_INTERPOLATION_LINELEN_FROM_LINETIME(iOutLineSlot:13,iInLineTimeRegID:1501,iOutLineLenRegID:1502)",
        [](Object& o, int t) {
            // Fitting is enough here: line length follows from the shape of the outline, and no
            // speed plan is checked below.
            FitOutline(o, kLineLenSlot);
            o.GET_INTERPOLATION_LINELEN_FROM_LINETIME(t, kLineLenSlot, 1501, 1502);
        },
        [](const unsigned char* p, int n, const char** why) {
            auto ins = Record(150, p, n);
            int slot = -1, inReg = -1, outReg = -1, rows = 0, cols = 0;
            double *par = nullptr, *lens = nullptr;
            double len = 0;
            if (!ins->Get_INS_GET_INTERPOLATION_LINELEN_FROM_LINETIME_EX(slot, inReg, outReg, par, rows, cols, len, lens))
                return Fail(why, "the decoder refused the block");
            if (slot != kLineLenSlot || inReg != 1501 || outReg != 1502) return Fail(why, "header ids");
            if (!OutlineShape(rows, cols, 2, why)) return false;
            if (!FiniteList(par, static_cast<long long>(rows) * cols)) return Fail(why, "outline matrix");
            // One length per section, so the list has as many items as the matrix has columns.
            // OutlineShape has made sure that cols is at least 1, so a missing list fails.
            if (!FiniteList(lens, cols)) return Fail(why, "section lengths");
            if (!(len > 0)) return Fail(why, "line time span");
            return true;
        },
        kNeedsSlot));
    v.push_back(Fixed("TILL_AXIS_PAUSE", 151, 4, "0 i32 1511", "TILL_AXIS_PAUSE(iAxis:1511)",
                      [](Object& o, int t) { o.TILL_AXIS_PAUSE(t, 1511); }));
    // Pause, resume and TILL_AXIS_PAUSE all store a single axis id, so the different ids 1511,
    // 1521 and 1531 and the opcodes are what separate the three cases.
    v.push_back(Fixed("AXIS_PAUSE", 152, 4, "0 i32 1521", "AXIS_PAUSE(iAxis:1521)", [](Object& o, int t) { o.AXIS_PAUSE(t, 1521); }));
    v.push_back(Fixed("AXIS_RESUME", 153, 4, "0 i32 1531", "AXIS_RESUME(iAxis:1531)",
                      [](Object& o, int t) { o.AXIS_RESUME(t, 1531); }));
    v.push_back(Fixed("SET_INTERPOLATION_PAUSE_MODE", 154, 8, "0 i32 15; 4 i32 1541",
                      "SET_INTERPOLATION_PAUSE_MODE(iTargetInterpolationThreadID:15,nInterpolationPauseMode:1541)",
                      [](Object& o, int t) { o.SET_INTERPOLATION_PAUSE_MODE(t, 15, 1541); }));
    // ---- thread control (156 to 161) ----
    v.push_back(Fixed("TILL_THREAD_INS_FINISH", 156, 4, "0 i32 1561", "TILL_THREAD_INS_FINISH(iWaitTargetThreadID:1561)",
                      [](Object& o, int t) { o.TILL_THREAD_INS_FINISH(t, 1561); }));
    v.push_back(Fixed("GET_THREAD_INS_BUFFER_REMAIN_COUNT", 157, 12, "0 i32 1571; 4 i32 1572; 8 i32 1573",
                      "GET_THREAD_INS_BUFFER_REMAIN_COUNT(iCheckTargetThreadID:1571,nBufferLenRegID:1572,"
                      "nbeFinishAllInsRegID:1573)",
                      [](Object& o, int t) { o.GET_THREAD_INS_BUFFER_REMAIN_COUNT(t, 1571, 1572, 1573); }));
    // Despite its name this batch carries no lists. It gives three ranges, each as a first and a
    // last id, so its size stays at 24 bytes and it is a Fixed case, not a Packed one.
    v.push_back(Fixed("GET_THREAD_INS_BUFFER_REMAIN_COUNT_BATCH", 158, 24,
                      "0 i32 1581; 4 i32 1582; 8 i32 1583; 12 i32 1584; 16 i32 1585; 20 i32 1586",
                      "GET_THREAD_INS_BUFFER_REMAIN_COUNT_BATCH(iStartCheckTargetThreadID:1581,iEndCheckTargetThreadID:"
                      "1582,nStartBufferLenRegID:1583,nEndBufferLenRegID:1584,nStartbeFinishAllInsRegID:1585,"
                      "nEndbeFinishAllInsRegID:1586)",
                      [](Object& o, int t) { o.GET_THREAD_INS_BUFFER_REMAIN_COUNT_BATCH(t, 1581, 1582, 1583, 1584, 1585, 1586); }));
    v.push_back(Fixed("CLEAR_THREAD_INS", 159, 4, "0 i32 1591", "CLEAR_THREAD_INS(iTargetThreadID:1591)",
                      [](Object& o, int t) { o.CLEAR_THREAD_INS(t, 1591); }));
    // A copy section opened and closed at append (thread 3 exists in every
    // configuration the tests run, which have 4 threads or more); nothing
    // between the two records.
    v.push_back(Fixed("BEGIN_COPY_INS", 160, 4, "0 i32 3", "BEGIN_COPY_INS(iCopyTargetThreadID:3)",
                      [](Object& o, int t) { o.BEGIN_COPY_INS(t, 3); }, kTakeInChecked));
    // Has to stay directly behind BEGIN_COPY_INS: this record closes the section which that case
    // opened, and a case put between them would be appended inside the section.
    v.push_back(Fixed("END_COPY_INS", 161, 0, "", "END_COPY_INS()", [](Object& o, int t) { o.END_COPY_INS(t); },
                      kTakeInChecked));
    // ---- interpolation lines: stored as opcode 155 and shown with their user id ----
    v.push_back(Packed(
        "TILL_INTERPOLATION_S", 162, "TILL_INTERPOLATION_S(UserID:1621)",
        [](Object& o, int t) {
            double points[] = {1.5, -2.5, 6.5, 1.5, 12.0, 4.0};
            // The axes are given in falling order on purpose for the check: a builder that sorted
            // them would return {3, 6} and no longer match the points and limits, which follow the
            // order given here.
            int axes[] = {6, 3};  // below 8: every configuration the tests run
            double vel[] = {162.5, 163.5}, acc[] = {1625.0, 1635.0}, jerk[] = {16250.0, 16350.0};
            int combine[] = {1, 0};
            // The arguments 2 and 3 are the dimension and point counts, which fit the 6 doubles in
            // points. The last argument, 1621, is the user id and the one value that appears in
            // the text; all the others are seen by the check alone.
            o.TILL_INTERPOLATION_S(t, points, axes, 2, 3, vel, acc, jerk, combine, 120.5, 1205.5, 12055.5, 1621);
        },
        [](const unsigned char* p, int n, const char** why) {
            auto ins = Record(162, p, n);
            double *pos = nullptr, *vel = nullptr, *acc = nullptr, *jerk = nullptr;
            int *axes = nullptr, *combine = nullptr;
            int dim = 0, count = 0, user = 0;
            double cVel = 0, cAcc = 0, cJerk = 0;
            // This decoder gives back the arguments as they were passed, with no outline computed
            // yet, so everything below can be compared exactly.
            if (!ins->Get_INS_TILL_INTERPOLATION_S_PRECODE(pos, axes, dim, count, vel, acc, jerk, combine, cVel, cAcc,
                                                           cJerk, user))
                return Fail(why, "the decoder refused the block");
            // The counts come before the lists because the comparisons below read 6 points, 2 axes
            // and 2 limits each, which is right only for 2 dimensions and 3 points.
            if (dim != 2 || count != 3 || user != 1621) return Fail(why, "header counts or user id");
            if (cVel != 120.5 || cAcc != 1205.5 || cJerk != 12055.5) return Fail(why, "combined limits");
            if (!SameDoubles(pos, {1.5, -2.5, 6.5, 1.5, 12.0, 4.0})) return Fail(why, "points");
            if (!SameInts(axes, {6, 3})) return Fail(why, "axes");
            if (!SameDoubles(vel, {162.5, 163.5}) || !SameDoubles(acc, {1625.0, 1635.0}) ||
                !SameDoubles(jerk, {16250.0, 16350.0}))
                return Fail(why, "axis limits");
            if (!SameInts(combine, {1, 0})) return Fail(why, "combined-speed flags");
            return true;
        },
        kTakeInChecked));
    v.push_back(Packed(
        "TILL_INTERPOLATION_S_AFTER_END", 163, "TILL_INTERPOLATION_S_AFTER_END(UserID:1631)",
        [](Object& o, int t) {
            // The call below passes no points and no limits; it takes both from the slot. The axis
            // limits and combined limits expected in the check are therefore the ones set in
            // PlanOutline.
            PlanOutline(o, kAfterEndSlot);
            int axes[] = {5, 2};
            o.TILL_INTERPOLATION_S_AFTER_END(t, kAfterEndSlot, axes, 1631, 1);
        },
        [](const unsigned char* p, int n, const char** why) {
            auto ins = Record(163, p, n);
            // seamless starts at -1 and kind at 0, since both are expected to be 1 and an
            // unwritten output must not look right.
            int rows = 0, cols = 0, mainRows = 0, mainCount = 0, user = 0, seamless = -1, kind = 0;
            double *par = nullptr, *mainPar = nullptr, *endPos = nullptr, *secVel = nullptr, *secAcc = nullptr,
                   *secJert = nullptr, *axJerk = nullptr, *axAcc = nullptr, *axVel = nullptr;
            int* axes = nullptr;
            double cJerk = 0, cAcc = 0, cVel = 0;
            // Mind the order of the outputs: the axis and combined limits come as jerk,
            // acceleration, velocity, but the section limits as velocity, acceleration, jerk. All
            // are of the same types, so the compiler won't notice an exchange; the comparisons
            // with 100, 1000 and 10000 will.
            if (!ins->Get_INS_TILL_INTERPOLATION_S_PRECODE_AFTER_END(rows, cols, par, mainRows, mainCount, mainPar, user,
                                                                     endPos, axes, secVel, secAcc, secJert, axJerk,
                                                                     axAcc, axVel, seamless, kind, cJerk, cAcc, cVel))
                return Fail(why, "the decoder refused the block");
            if (user != 1631 || seamless != 1) return Fail(why, "user id or seamless flag");
            if (kind != 1) return Fail(why, "planning kind");
            if (!OutlineShape(rows, cols, 2, why)) return false;
            // The same 7 rows as in the run-time query above: mainPar is the speed plan, while par
            // is the outline matrix with its 13 rows.
            if (mainRows != 7 || mainCount < 1) return Fail(why, "speed plan shape");
            if (!SameInts(axes, {5, 2})) return Fail(why, "axes");
            if (!SameDoubles(axVel, {100.0, 120.0}) || !SameDoubles(axAcc, {1000.0, 1200.0}) ||
                !SameDoubles(axJerk, {10000.0, 12000.0}))
                return Fail(why, "axis limits");
            if (cVel != 80.0 || cAcc != 900.0 || cJerk != 9000.0) return Fail(why, "combined limits");
            // These three lists are computed by the math pack, so they are tested for presence and
            // finite values, not for exact numbers. The end position has one value per dimension,
            // hence 2.
            if (!FiniteList(par, static_cast<long long>(rows) * cols) ||
                !FiniteList(mainPar, static_cast<long long>(mainRows) * mainCount) || !FiniteList(endPos, 2))
                return Fail(why, "outline, speed plan or end position");
            // Two limits for every section, one per axis: an outline of two sections has 4 doubles
            // in each list. The LL makes the product a 64-bit one before it reaches FiniteList.
            if (!FiniteList(secVel, 2LL * cols) || !FiniteList(secAcc, 2LL * cols) || !FiniteList(secJert, 2LL * cols))
                return Fail(why, "section limits");
            return true;
        },
        kTakeInChecked | kNeedsSlot));
    return v;
}

}  // namespace zr_conformance
