// The conformance cases of the builders whose opcodes are 0 to 81.
//
// Every value below is written by hand from the instruction set's layouts:
// the opcode, the block length, each field at its offset and the display
// text with printf conventions (%f with six decimals, lists as items each
// followed by a comma). Arguments differ within a case (and mostly across
// cases), so a swapped or misplaced field shows.
#include <cstring>
#include <memory>
#include <vector>

#include "axislink/client/interface/dezuvavevuzavurodu.h"
#include "protocol/record/motioncodestruct.h"
#include "samples/e2e/conformance/conformancecases.h"

namespace zr_conformance {
namespace {

using D = DEZUvavevUzavurodu;
using AppendFn = std::function<void(D&, int)>;
using CheckFn = std::function<bool(const unsigned char*, int, const char**)>;

// Builds a case that is described by its numbers and strings alone: opcode, block length, field
// list and display text. The check member stays an empty std::function, so code that uses a case
// has to test it before calling. pFields is a list of "offset type value" entries split by
// semicolons, so "0 i32 3; 8 f64 12.5" means an int32 3 at byte 0 and a double 12.5 at byte 8.
ConformanceCase Fixed(const char* pBuilder, int nOpcode, int nBytes, const char* pFields, const char* pText,
                      AppendFn append, unsigned nFlags = kNone) {
    // The braces fill ConformanceCase by position. Reordering or inserting members in that struct
    // shifts these values, and two neighbouring members of the same type would swap without a
    // compile error. The sixth member is left value-initialized, and nFlags is set by name
    // afterwards.
    ConformanceCase c{pBuilder, nOpcode, nBytes, pFields, pText, {}, std::move(append), {}};
    c.nFlags = nFlags;
    return c;
}

// Like Fixed, but also stores a check that gets the finished block, its length and a place for the
// reason of a failure. Cases whose block holds array headers pass -1 as nBytes and an empty field
// list, and then their check tests the length itself; the others give both the field list and the
// check.
ConformanceCase Decoded(const char* pBuilder, int nOpcode, int nBytes, const char* pFields, const char* pText,
                        AppendFn append, CheckFn check, unsigned nFlags = kNone) {
    ConformanceCase c{pBuilder, nOpcode, nBytes, pFields, pText, {}, std::move(append), std::move(check)};
    c.nFlags = nFlags;
    return c;
}

// Returns false so that a check can report and leave in one statement, as in return Fail(why,
// "..."). The pointer is stored, not the text, so why must outlive the caller's use of it; the
// string literals passed in this file do. A null pWhy drops the reason but still fails.
bool Fail(const char** pWhy, const char* why) {
    if (pWhy) *pWhy = why;
    return false;
}

// The record the server reads from this block (its own copy).
std::unique_ptr<CMotionCodeStruct> RecordOf(int nOpcode, const unsigned char* pBlock, int nLength) {
    // Rebuilds the flat form that the record translates: opcode in bytes 0 to 3, block length in
    // bytes 4 to 7, then the block itself. A 104-byte block gives a buffer of 112 bytes. nLength
    // must not be negative, because it is cast to size_t for the allocation.
    std::vector<unsigned char> flat(8 + static_cast<size_t>(nLength));
    // The integers are copied in the host's byte order and with a fixed width of 4, so this relies
    // on a 32-bit int.
    std::memcpy(flat.data(), &nOpcode, 4);
    std::memcpy(flat.data() + 4, &nLength, 4);
    // An empty block skips the copy, so pBlock may be null when nLength is 0; the record then gets
    // the 8 header bytes alone.
    if (nLength > 0) std::memcpy(flat.data() + 8, pBlock, static_cast<size_t>(nLength));
    auto record = std::make_unique<CMotionCodeStruct>();
    // flat is destroyed when this function returns, so whatever the callers read from the record
    // later must not refer to this buffer.
    record->TranslateFlatData2CurrentObject(flat.data());
    return record;
}

// Lists handed out by the decoders point into unaligned blocks: read by copy.
template <typename T>
bool ListIs(const T* p, const std::vector<T>& want) {
    // An expected empty list matches a null pointer and nothing else; a non-null pointer to zero
    // items counts as a difference. There is no length parameter: the loop reads want.size() items
    // from p, so callers compare the decoded count first, or a short list would be read past its
    // end.
    if (want.empty()) return p == nullptr;
    if (p == nullptr) return false;
    for (size_t i = 0; i < want.size(); ++i) {
        // The item is copied bytewise into an aligned local, because dereferencing a misaligned T
        // pointer is undefined behaviour. Doubles are compared exactly, which suits values that
        // are stored and read back without arithmetic.
        T v;
        std::memcpy(&v, reinterpret_cast<const unsigned char*>(p) + i * sizeof(T), sizeof(T));
        if (v != want[i]) return false;
    }
    return true;
}

// Reads an int32 at byte offset at, whatever its alignment. Nothing is bounds-checked, so the
// caller must already know that the block has at least at + 4 bytes.
int I32At(const unsigned char* p, int at) {
    int v;
    std::memcpy(&v, p + at, 4);
    return v;
}

// The math-pack memory form of the conversion slot the SET_SPACECOORDINATES
// case prepared, kept for its decoded check.
struct SlotForm {
    // Empty until the case's append function has run, which is how the check notices that there is
    // nothing to compare with.
    std::vector<unsigned char> bytes;
};

}  // namespace

// Returns the cases in ascending opcode order, with several cases in a row where different
// builders share an opcode (55, 68, 69 and 70). No builder is called here: the lambdas are stored
// and run later with the client object and the int that each one passes on as the builder's first
// argument. Block, field list, text and call must agree, so changing an argument means changing
// all of them in the same case.
std::vector<ConformanceCase> ConformanceCasesLow() {
    std::vector<ConformanceCase> v;
    // clang-format off
    v.push_back(Fixed("SET_AXIS_SCALE", 0, 16, "0 i32 3; 8 f64 12.5", "SET_AXIS_SCALE(nAxisID:3,fScale:12.500000)",
                      [](D& c, int t) { c.SET_AXIS_SCALE(t, 3, 12.5); }));
    // An int32 followed by a double takes 16 bytes, not 12: the double starts at offset 8 and
    // bytes 4 to 7 are a gap that the field list does not mention. The same shape returns in the
    // other cases with one ID and one double.
    v.push_back(Fixed("SET_AXIS_ZEROS", 1, 16, "0 i32 4; 8 f64 -250.25", "SET_AXIS_ZEROS(nAxisID:4,fZeros:-250.250000)",
                      [](D& c, int t) { c.SET_AXIS_ZEROS(t, 4, -250.25); }));
    // The register form stores a register number instead of the value, so two int32 fit without a
    // gap and the block shrinks from 16 to 8 bytes.
    v.push_back(Fixed("SET_AXIS_ZEROS_R", 2, 8, "0 i32 5; 4 i32 201", "SET_AXIS_ZEROS_R(nAxisID:5,nSourceRegID:201)",
                      [](D& c, int t) { c.SET_AXIS_ZEROS_R(t, 5, 201); }));
    v.push_back(Fixed("SET_MAX_JERK", 3, 16, "0 i32 6; 8 f64 100000.5", "SET_MAX_JERK(nAxisID:6,fJerk:100000.500000)",
                      [](D& c, int t) { c.SET_MAX_JERK(t, 6, 100000.5); }));
    v.push_back(Fixed("SET_MAX_ACC", 4, 16, "0 i32 7; 8 f64 10000.125", "SET_MAX_ACC(nAxisID:7,fAcc:10000.125000)",
                      [](D& c, int t) { c.SET_MAX_ACC(t, 7, 10000.125); }));
    // The gap after nAxisID comes once, before the first double: 4 + 4 + 8 + 8 = 24 bytes. The
    // negative limit is expected with the sign it was passed with, both in the block and in the
    // text.
    v.push_back(Fixed("SET_MAX_ACC_P_N", 5, 24, "0 i32 1; 8 f64 3000.5; 16 f64 -4000.75",
                      "SET_MAX_ACC_P_N(nAxisID:1,fPosAcc:3000.500000,fNegAcc:-4000.750000)",
                      [](D& c, int t) { c.SET_MAX_ACC_P_N(t, 1, 3000.5, -4000.75); }));
    // The fraction 0.0625 is 1/16, which a double holds exactly and %f prints in full as .062500.
    // Fractions like this keep rounding out of the comparison; a value such as 0.1 would not have
    // that property.
    v.push_back(Fixed("SET_MAX_VEL", 6, 16, "0 i32 2; 8 f64 1000.0625", "SET_MAX_VEL(nAxisID:2,fVel:1000.062500)",
                      [](D& c, int t) { c.SET_MAX_VEL(t, 2, 1000.0625); }));
    v.push_back(Fixed("SET_MAX_JERK_R", 7, 8, "0 i32 3; 4 i32 307", "SET_MAX_JERK_R(nAxisID:3,nSourceReg:307)",
                      [](D& c, int t) { c.SET_MAX_JERK_R(t, 3, 307); }));
    // Three int32 need no padding at the end, since nothing in the block asks for 8-byte
    // alignment: 12 bytes, not 16.
    v.push_back(Fixed("SET_MAX_ACC_P_N_R", 8, 12, "0 i32 4; 4 i32 308; 8 i32 309",
                      "SET_MAX_ACC_P_N_R(nAxisID:4,nSourcePosAccReg:308,nSourceNegAccReg:309)",
                      [](D& c, int t) { c.SET_MAX_ACC_P_N_R(t, 4, 308, 309); }));
    v.push_back(Fixed("SET_MAX_VEL_R", 9, 8, "0 i32 5; 4 i32 310", "SET_MAX_VEL_R(nAxisID:5,nSourceReg:310)",
                      [](D& c, int t) { c.SET_MAX_VEL_R(t, 5, 310); }));
    v.push_back(Fixed("TGO", 10, 16, "0 i32 6; 8 f64 1234.5", "TGO(nAxisID:6,fTargetPos:1234.500000)",
                      [](D& c, int t) { c.TGO(t, 6, 1234.5); }));
    v.push_back(Fixed("SGO", 11, 16, "0 i32 7; 8 f64 -98.75", "SGO(nAxisID:7,fTargetPos:-98.750000)",
                      [](D& c, int t) { c.SGO(t, 7, -98.75); }));
    v.push_back(Fixed("RAPID_GO", 12, 16, "0 i32 0; 8 f64 42.125", "RAPID_GO(nAxisID:0,fTargetPos:42.125000)",
                      [](D& c, int t) { c.RAPID_GO(t, 0, 42.125); }));
    v.push_back(Fixed("IMD_GO", 13, 16, "0 i32 1; 8 f64 -0.5", "IMD_GO(nAxisID:1,fTargetPos:-0.500000)",
                      [](D& c, int t) { c.IMD_GO(t, 1, -0.5); }));
    v.push_back(Fixed("IMD_GO_R", 14, 8, "0 i32 2; 4 i32 1401", "IMD_GO_R(nAxisID:2,nTargetPosRegID:1401)",
                      [](D& c, int t) { c.IMD_GO_R(t, 2, 1401); }));
    // Three lists of three: headers at 0, 20, 48, 76; 104 bytes.
    v.push_back(Decoded("IMD_GO_R_BATCH", 15, -1, "",
                        "IMD_GO_R_BATCH(nRegCount:3,pnAxisIDList:1,2,3,,pMaskRegIDList:1501,1502,1503,,"
                        "pnTargetPosRegIDList:1511,1512,1513,)",
                        [](D& c, int t) {
                            // The arrays live on the lambda's stack, so the builder has to take
                            // their contents during the call. In the text a list ends in its own
                            // comma and the separator adds another, hence "1,2,3,," between
                            // parameters but a single comma before the closing bracket.
                            int axes[] = {1, 2, 3}, masks[] = {1501, 1502, 1503}, targets[] = {1511, 1512, 1513};
                            c.IMD_GO_R_BATCH(t, 3, axes, masks, targets);
                        },
                        [](const unsigned char* p, int n, const char** why) {
                            // An array is a 16-byte header followed by its items. The count takes
                            // 16 + 4 = 20 bytes and the three lists take 16 + 12 = 28 each, so 20
                            // + 3 x 28 = 104.
                            if (n != 104) return Fail(why, "block is not 104 bytes");
                            // The record is kept in a named variable because the list pointers are
                            // read after the decoder call; a temporary would already be destroyed
                            // by then.
                            auto r = RecordOf(15, p, n);
                            // Starting from -1 and null makes a decoder that returns true without
                            // filling its outputs fail in the comparisons below.
                            int count = -1;
                            int *a = nullptr, *m = nullptr, *g = nullptr;
                            if (!r->Get_INS_IMD_GO_R_BATCH(count, a, m, g)) return Fail(why, "decoder refused the block");
                            // This has to come before the list comparisons, which read three items
                            // from each pointer without knowing how many there are.
                            if (count != 3) return Fail(why, "nRegCount is not 3");
                            if (!ListIs<int>(a, {1, 2, 3}) || !ListIs<int>(m, {1501, 1502, 1503}) ||
                                !ListIs<int>(g, {1511, 1512, 1513}))
                                return Fail(why, "a list differs");
                            return true;
                        }));
    v.push_back(Fixed("TGO_R", 16, 8, "0 i32 4; 4 i32 1601", "TGO_R(nAxisID:4,nTargetPosReg:1601)",
                      [](D& c, int t) { c.TGO_R(t, 4, 1601); }));
    v.push_back(Fixed("SGO_R", 17, 8, "0 i32 5; 4 i32 1701", "SGO_R(nAxisID:5,nTargetPosReg:1701)",
                      [](D& c, int t) { c.SGO_R(t, 5, 1701); }));
    // Position and velocity are both given by register, so the block is three int32 in call order,
    // with no double in it.
    v.push_back(Fixed("TGO_WITH_TARGET_VEL_CONTROL", 18, 12, "0 i32 6; 4 i32 1801; 8 i32 1802",
                      "TGO_WITH_TARGET_VEL_CONTROL(nAxisID:6,nTargetPosReg:1801,nTargetVelReg:1802)",
                      [](D& c, int t) { c.TGO_WITH_TARGET_VEL_CONTROL(t, 6, 1801, 1802); }));
    v.push_back(Fixed("RAPID_GO_R", 19, 8, "0 i32 7; 4 i32 1901", "RAPID_GO_R(nAxisID:7,nTargetPosReg:1901)",
                      [](D& c, int t) { c.RAPID_GO_R(t, 7, 1901); }));
    v.push_back(Fixed("GET_OUTPUT_POS", 20, 8, "0 i32 0; 4 i32 2001", "GET_OUTPUT_POS(nAxisID:0,nDestReg:2001)",
                      [](D& c, int t) { c.GET_OUTPUT_POS(t, 0, 2001); }));
    v.push_back(Fixed("GET_POS", 21, 8, "0 i32 1; 4 i32 2101", "GET_POS(nAxisID:1,nDestReg:2101)",
                      [](D& c, int t) { c.GET_POS(t, 1, 2101); }));
    v.push_back(Fixed("GET_VEL", 22, 8, "0 i32 2; 4 i32 2201", "GET_VEL(nAxisID:2,nDestReg:2201)",
                      [](D& c, int t) { c.GET_VEL(t, 2, 2201); }));
    v.push_back(Fixed("GET_ACC", 23, 8, "0 i32 3; 4 i32 2301", "GET_ACC(nAxisID:3,nDestReg:2301)",
                      [](D& c, int t) { c.GET_ACC(t, 3, 2301); }));
    // The first field is a thread ID here, not an axis. The spelling of the parameter name belongs
    // to the expected text, so correcting it here alone would change what the case expects.
    v.push_back(Fixed("GET_INTERPOLATION_SGO_LINE_SPEED", 24, 8, "0 i32 2; 4 i32 2401",
                      "GET_INTERPOLATION_SGO_LINE_SPEED(iTargetInterpoaltionBindThreadID:2,nRegID:2401)",
                      [](D& c, int t) { c.GET_INTERPOLATION_SGO_LINE_SPEED(t, 2, 2401); }));
    v.push_back(Fixed("GET_MAX_VEL", 25, 8, "0 i32 4; 4 i32 2501", "GET_MAX_VEL(nAxisID:4,nDestReg:2501)",
                      [](D& c, int t) { c.GET_MAX_VEL(t, 4, 2501); }));
    v.push_back(Fixed("GET_MAX_ACC", 26, 8, "0 i32 5; 4 i32 2601", "GET_MAX_ACC(nAxisID:5,nDestReg:2601)",
                      [](D& c, int t) { c.GET_MAX_ACC(t, 5, 2601); }));
    v.push_back(Fixed("GET_MAX_JERK", 27, 8, "0 i32 6; 4 i32 2701", "GET_MAX_JERK(nAxisID:6,nDestReg:2701)",
                      [](D& c, int t) { c.GET_MAX_JERK(t, 6, 2701); }));
    // Parameter labels are not uniform across instructions: this text uses iAxisID and iDestRegID
    // where GET_POS uses nAxisID and nDestReg. Copying a neighbouring case therefore means
    // checking the labels as well as the numbers.
    v.push_back(Fixed("CHECK_BE_AXIS_RUN", 28, 8, "0 i32 7; 4 i32 2801", "CHECK_BE_AXIS_RUN(iAxisID:7,iDestRegID:2801)",
                      [](D& c, int t) { c.CHECK_BE_AXIS_RUN(t, 7, 2801); }));
    v.push_back(Fixed("CHECK_BE_CONNECT_CLIENT", 29, 4, "0 i32 2901", "CHECK_BE_CONNECT_CLIENT(iResTargetRegID:2901)",
                      [](D& c, int t) { c.CHECK_BE_CONNECT_CLIENT(t, 2901); }));
    v.push_back(Fixed("CHECK_BE_AXIS_PHYSICS_RUN", 30, 8, "0 i32 1; 4 i32 3001",
                      "CHECK_BE_AXIS_PHYSICS_RUN(iAxisID:1,iDestRegID:3001)",
                      [](D& c, int t) { c.CHECK_BE_AXIS_PHYSICS_RUN(t, 1, 3001); }));
    v.push_back(Fixed("CHECK_BE_AXIS_MAP", 31, 8, "0 i32 2; 4 i32 3101", "CHECK_BE_AXIS_MAP(iAxisID:2,iBeMapRegID:3101)",
                      [](D& c, int t) { c.CHECK_BE_AXIS_MAP(t, 2, 3101); }));
    // The batch forms store the two ends of an axis range and then the two ends of a register
    // range, not lists, so the block is 16 bytes however many axes are covered. Counted with both
    // ends, the ranges here are equally long: axes 1 to 5 and registers 3201 to 3205 are five
    // each. The batch cases that follow keep to that.
    v.push_back(Fixed("CHECK_BE_AXIS_MAP_BATCH", 32, 16, "0 i32 1; 4 i32 5; 8 i32 3201; 12 i32 3205",
                      "CHECK_BE_AXIS_MAP_BATCH(nStartAxisID:1,nEndAxisID:5,nStartBeMapRegID:3201,nEndBeMapRegID:3205)",
                      [](D& c, int t) { c.CHECK_BE_AXIS_MAP_BATCH(t, 1, 5, 3201, 3205); }));
    v.push_back(Fixed("GET_POS_BATCH", 33, 16, "0 i32 2; 4 i32 6; 8 i32 3301; 12 i32 3305",
                      "GET_POS_BATCH(nStartAxisID:2,nEndAxisID:6,nStartDestRegID:3301,nEndDestRegID:3305)",
                      [](D& c, int t) { c.GET_POS_BATCH(t, 2, 6, 3301, 3305); }));
    v.push_back(Fixed("GET_VEL_BATCH", 34, 16, "0 i32 0; 4 i32 3; 8 i32 3401; 12 i32 3404",
                      "GET_VEL_BATCH(nStartAxisID:0,nEndAxisID:3,nStartDestReg:3401,nEndDestReg:3404)",
                      [](D& c, int t) { c.GET_VEL_BATCH(t, 0, 3, 3401, 3404); }));
    v.push_back(Fixed("GET_ACC_BATCH", 35, 16, "0 i32 1; 4 i32 4; 8 i32 3501; 12 i32 3504",
                      "GET_ACC_BATCH(nStartAxisID:1,nEndAxisID:4,nStartDestReg:3501,nEndDestReg:3504)",
                      [](D& c, int t) { c.GET_ACC_BATCH(t, 1, 4, 3501, 3504); }));
    v.push_back(Fixed("GET_MAX_VEL_BATCH", 36, 16, "0 i32 2; 4 i32 5; 8 i32 3601; 12 i32 3604",
                      "GET_MAX_VEL_BATCH(nStartAxisID:2,nEndAxisID:5,nStartDestReg:3601,nEndDestReg:3604)",
                      [](D& c, int t) { c.GET_MAX_VEL_BATCH(t, 2, 5, 3601, 3604); }));
    v.push_back(Fixed("CHECK_BE_AXIS_RUN_BATCH", 37, 16, "0 i32 3; 4 i32 6; 8 i32 3701; 12 i32 3704",
                      "CHECK_BE_AXIS_RUN_BATCH(nStartAxisID:3,nEndAxisID:6,nStartDestReg:3701,nEndDestReg:3704)",
                      [](D& c, int t) { c.CHECK_BE_AXIS_RUN_BATCH(t, 3, 6, 3701, 3704); }));
    // The widest range of this group: axes 0 to 7 are eight, so the registers run from 3801 to
    // 3808.
    v.push_back(Fixed("CHECK_BE_AXIS_PAUSE_BATCH", 38, 16, "0 i32 0; 4 i32 7; 8 i32 3801; 12 i32 3808",
                      "CHECK_BE_AXIS_PAUSE_BATCH(nStartAxisID:0,nEndAxisID:7,nStartDestReg:3801,nEndDestReg:3808)",
                      [](D& c, int t) { c.CHECK_BE_AXIS_PAUSE_BATCH(t, 0, 7, 3801, 3808); }));
    v.push_back(Fixed("GET_AXIS_END_POS_BATCH", 39, 16, "0 i32 1; 4 i32 2; 8 i32 3901; 12 i32 3902",
                      "GET_AXIS_END_POS_BATCH(nStartAxisID:1,nEndAxisID:2,nStartDestReg:3901,nEndDestReg:3902)",
                      [](D& c, int t) { c.GET_AXIS_END_POS_BATCH(t, 1, 2, 3901, 3902); }));
    // The 40 at offset 0 is the nIoID argument, which merely equals the opcode. The opcode is not
    // part of the block; RecordOf has to put it in front.
    v.push_back(Fixed("CHECK_BE_IOIN_MAP", 40, 8, "0 i32 40; 4 i32 4001", "CHECK_BE_IOIN_MAP(nIoID:40,iBeMapRegID:4001)",
                      [](D& c, int t) { c.CHECK_BE_IOIN_MAP(t, 40, 4001); }));
    v.push_back(Fixed("CHECK_BE_IOOUT_MAP", 41, 8, "0 i32 41; 4 i32 4101", "CHECK_BE_IOOUT_MAP(nIoID:41,iBeMapRegID:4101)",
                      [](D& c, int t) { c.CHECK_BE_IOOUT_MAP(t, 41, 4101); }));
    v.push_back(Fixed("CHECK_BE_AXIS_PAUSE", 42, 8, "0 i32 3; 4 i32 4201", "CHECK_BE_AXIS_PAUSE(iAxisID:3,iDestRegID:4201)",
                      [](D& c, int t) { c.CHECK_BE_AXIS_PAUSE(t, 3, 4201); }));
    v.push_back(Fixed("CHECK_THREAD_BE_INTERPOLATION_RUN", 43, 8, "0 i32 2; 4 i32 4301",
                      "CHECK_THREAD_BE_INTERPOLATION_RUN(iBindInterpolationThread:2,iDestRegID:4301)",
                      [](D& c, int t) { c.CHECK_THREAD_BE_INTERPOLATION_RUN(t, 2, 4301); }));
    v.push_back(Fixed("CHECK_AXIS_JOINT_INTERPOLATION_THREAD", 44, 8, "0 i32 5; 4 i32 4401",
                      "CHECK_AXIS_JOINT_INTERPOLATION_THREAD(nCheckAxisID:5,nTargetResRegID:4401)",
                      [](D& c, int t) { c.CHECK_AXIS_JOINT_INTERPOLATION_THREAD(t, 5, 4401); }));
    // Two lists of two: 20 + 2 x (16 + 8) = 68 bytes.
    v.push_back(Decoded("CHECK_AXIS_JOINT_INTERPOLATION_THREAD_BATCH", 45, -1, "",
                        "CHECK_AXIS_JOINT_INTERPOLATION_THREAD_BATCH(nRegCount:2,pCheckAxisIDList:6,7,,"
                        "pTargetResRegIDList:4501,4502,)",
                        [](D& c, int t) {
                            // Both lists must have as many items as the count passed with them,
                            // here 2, because the pointers carry no length.
                            int axes[] = {6, 7}, regs[] = {4501, 4502};
                            c.CHECK_AXIS_JOINT_INTERPOLATION_THREAD_BATCH(t, 2, axes, regs);
                        },
                        [](const unsigned char* p, int n, const char** why) {
                            // The count array ends at byte 20, the axis list at 20 + 16 + 8 = 44
                            // and the register list at 44 + 16 + 8 = 68.
                            if (n != 68) return Fail(why, "block is not 68 bytes");
                            auto r = RecordOf(45, p, n);
                            int count = -1;
                            int *a = nullptr, *g = nullptr;
                            if (!r->Get_INS_CHECK_AXIS_JOINT_INTERPOLATION_THREAD_BATCH(count, a, g))
                                return Fail(why, "decoder refused the block");
                            // Checked first for the same reason as in IMD_GO_R_BATCH: the list
                            // comparison trusts that two items are there.
                            if (count != 2) return Fail(why, "nRegCount is not 2");
                            if (!ListIs<int>(a, {6, 7}) || !ListIs<int>(g, {4501, 4502})) return Fail(why, "a list differs");
                            return true;
                        }));
    v.push_back(Fixed("GET_INPUT_IO", 46, 8, "0 i32 46; 4 i32 4601", "GET_INPUT_IO(nIoID:46,nDestReg:4601)",
                      [](D& c, int t) { c.GET_INPUT_IO(t, 46, 4601); }));
    v.push_back(Fixed("GET_OUTPUT_IO", 47, 8, "0 i32 47; 4 i32 4701", "GET_OUTPUT_IO(nOutIoID:47,nTargetReg:4701)",
                      [](D& c, int t) { c.GET_OUTPUT_IO(t, 47, 4701); }));
    // nVal is one unsigned byte: 200 shows as 200.
    v.push_back(Fixed("SET_OUTPUT_IO", 48, 8, "0 i32 48; 4 u8 200", "SET_OUTPUT_IO(nOutIoID:48,nVal:200)",
                      [](D& c, int t) { c.SET_OUTPUT_IO(t, 48, 200); }));
    // Here offset 4 holds a whole int32 register number, where SET_OUTPUT_IO has a single byte.
    // Both blocks are 8 bytes long, so the length alone does not tell the two apart.
    v.push_back(Fixed("SET_OUTPUT_IO_R", 49, 8, "0 i32 49; 4 i32 4901", "SET_OUTPUT_IO_R(nIoOutID:49,nRegID:4901)",
                      [](D& c, int t) { c.SET_OUTPUT_IO_R(t, 49, 4901); }));
    v.push_back(Fixed("OUTPUT_DATA_R", 50, 8, "0 i32 50; 4 i32 5001", "OUTPUT_DATA_R(nOutputDataID:50,nRegID:5001)",
                      [](D& c, int t) { c.OUTPUT_DATA_R(t, 50, 5001); }));
    v.push_back(Fixed("TILL_READ_DEVICE_REG", 51, 16, "0 i32 11; 4 i32 20738; 8 i32 2; 12 i32 5101",
                      "TILL_READ_DEVICE_REG(nCanID:11,nAddr:20738,ndatalen:2,nTargetRegID:5101)",
                      [](D& c, int t) { c.TILL_READ_DEVICE_REG(t, 11, 20738, 2, 5101); }));
    // One axis goes as opcode 52 with count 1, more as 53.
    v.push_back(Decoded("TILLSTOP", 52, 8, "0 i32 1; 4 i32 5", "TILLSTOP(nAxisID:5)",
                        [](D& c, int t) { c.TILLSTOP(t, 5); },
                        [](const unsigned char* p, int n, const char** why) {
                            // The decoder hands back the axis but not the count, so the leading 1
                            // is covered by the field list alone. That is why this case gives both
                            // a field list and a check.
                            int axis = -1;
                            // A temporary record is enough here: axis is a plain int filled during
                            // the call, so nothing refers to the record once the statement ends.
                            if (!RecordOf(52, p, n)->Get_INS_TILLSTOP(axis)) return Fail(why, "decoder refused the block");
                            return axis == 5 ? true : Fail(why, "nAxisID is not 5");
                        }));
    // The count is stored first but shown last, after the list. Length is 4 bytes for the count
    // plus 4 per axis: 4 + 3 x 4 = 16.
    v.push_back(Fixed("TILL_MUTIAXIS_STOP", 53, 16, "0 i32 3; 4 i32 1; 8 i32 4; 12 i32 6",
                      "TILL_MUTIAXIS_STOP(pAxisIDs:1,4,6,,nAxisIDRegCount:3)",
                      [](D& c, int t) { int axes[] = {1, 4, 6}; c.TILL_MUTIAXIS_STOP(t, axes, 3); }));
    v.push_back(Fixed("TILL_REACH_MAX_VEL", 54, 4, "0 i32 6", "TILL_REACH_MAX_VEL(nAxisID:6)",
                      [](D& c, int t) { c.TILL_REACH_MAX_VEL(t, 6); }));
    // Every wait for inputs is opcode 55 with its count.
    v.push_back(Fixed("TILLIO", 55, 8, "0 i32 1; 4 i32 551", "TILLIO_ORx(pnIoIDs:551,,nIoIDRegCount:1)",
                      [](D& c, int t) { c.TILLIO(t, 551); }));
    // The builder's name and the displayed name differ: TILLIO, the OR2 to OR4 forms and
    // TILLIO_ORx all show as TILLIO_ORx, so the text cannot tell which builder was called. The
    // length follows the count: 4 + 2 x 4 = 12 bytes.
    v.push_back(Fixed("TILLIO_OR2", 55, 12, "0 i32 2; 4 i32 552; 8 i32 553",
                      "TILLIO_ORx(pnIoIDs:552,553,,nIoIDRegCount:2)",
                      [](D& c, int t) { c.TILLIO_OR2(t, 552, 553); }));
    v.push_back(Fixed("TILLIO_OR3", 55, 16, "0 i32 3; 4 i32 554; 8 i32 555; 12 i32 556",
                      "TILLIO_ORx(pnIoIDs:554,555,556,,nIoIDRegCount:3)",
                      [](D& c, int t) { c.TILLIO_OR3(t, 554, 555, 556); }));
    v.push_back(Fixed("TILLIO_OR4", 55, 20, "0 i32 4; 4 i32 557; 8 i32 558; 12 i32 559; 16 i32 560",
                      "TILLIO_ORx(pnIoIDs:557,558,559,560,,nIoIDRegCount:4)",
                      [](D& c, int t) { c.TILLIO_OR4(t, 557, 558, 559, 560); }));
    // The array form passes the list before its count, while the block has the count first: 4 + 5
    // x 4 = 24 bytes.
    v.push_back(Fixed("TILLIO_ORx", 55, 24, "0 i32 5; 4 i32 561; 8 i32 562; 12 i32 563; 16 i32 564; 20 i32 565",
                      "TILLIO_ORx(pnIoIDs:561,562,563,564,565,,nIoIDRegCount:5)",
                      [](D& c, int t) { int ids[] = {561, 562, 563, 564, 565}; c.TILLIO_ORx(t, ids, 5); }));
    // The negated wait has its own opcode but keeps the leading count, here 1. As with TILLSTOP,
    // the decoder returns the ID without the count, which the field list covers.
    v.push_back(Decoded("TILLIO_NEG", 56, 8, "0 i32 1; 4 i32 566", "TILLIO_NEG(nIoID:566)",
                        [](D& c, int t) { c.TILLIO_NEG(t, 566); },
                        [](const unsigned char* p, int n, const char** why) {
                            int io = -1;
                            if (!RecordOf(56, p, n)->Get_INS_TILLIO_NEG(io)) return Fail(why, "decoder refused the block");
                            return io == 566 ? true : Fail(why, "nIoID is not 566");
                        }));
    v.push_back(Fixed("TILLTIME", 57, 4, "0 i32 5700", "TILLTIME(nWaitTick:5700)",
                      [](D& c, int t) { c.TILLTIME(t, 5700); }));
    // The block has the same shape as TILLTIME's, one int32. The opcode decides whether that
    // number is a tick count or the register that holds it.
    v.push_back(Fixed("TILLTIME_R", 58, 4, "0 i32 5801", "TILLTIME_R(iWaitTimeTickReg:5801)",
                      [](D& c, int t) { c.TILLTIME_R(t, 5801); }));
    // The block holds nCanID, nAxisID, nChannel; the text shows nCanID, nChannel, nAxisID.
    v.push_back(Fixed("SET_AXIS_MAP", 59, 12, "0 i32 3; 4 i32 7; 8 i32 1", "SET_AXIS_MAP(nCanID:3,nChannel:1,nAxisID:7)",
                      [](D& c, int t) { c.SET_AXIS_MAP(t, 3, 1, 7); }));
    // Called in the text's order, stored with iRegID first.
    v.push_back(Fixed("SET_VIRTUAL_AXIS_MAP", 60, 12, "0 i32 100; 4 i32 2; 8 i32 5",
                      "SET_VIRTUAL_AXIS_MAP(iBindRegThread:2,iRegID:100,nAxisID:5)",
                      [](D& c, int t) { c.SET_VIRTUAL_AXIS_MAP(t, 2, 100, 5); }));
    // bNegDir takes a full int32 at offset 12 although it is a flag, so the block is five int32,
    // 20 bytes. Call, block and text share one order here, unlike in the two axis map cases above.
    v.push_back(Fixed("SET_IOIN_MAP", 61, 20, "0 i32 12; 4 i32 2; 8 i32 13; 12 i32 1; 16 i32 6101",
                      "SET_IOIN_MAP(nCanID:12,nChannel:2,nIOIndex:13,bNegDir:1,nIoID:6101)",
                      [](D& c, int t) { c.SET_IOIN_MAP(t, 12, 2, 13, 1, 6101); }));
    v.push_back(Fixed("SET_IN_IO_FILTER_PERIOD", 62, 8, "0 i32 62; 4 i32 6201",
                      "SET_IN_IO_FILTER_PERIOD(nIoID:62,nPeriod:6201)",
                      [](D& c, int t) { c.SET_IN_IO_FILTER_PERIOD(t, 62, 6201); }));
    // There is no direction flag in the output form, so nOutIoID follows the index directly and
    // the block is 16 bytes.
    v.push_back(Fixed("SET_IOOUT_MAP", 63, 16, "0 i32 14; 4 i32 3; 8 i32 15; 12 i32 6301",
                      "SET_IOOUT_MAP(nCanID:14,nChannel:3,iOutIoIndex:15,nOutIoID:6301)",
                      [](D& c, int t) { c.SET_IOOUT_MAP(t, 14, 3, 15, 6301); }));
    // The parameters labelled with a leading f are register numbers too, so the block has six
    // int32 and no double: 24 bytes without padding.
    v.push_back(Fixed("GET_CUR_INTERPOLATION_POS_AND_TIME", 64, 24,
                      "0 i32 3; 4 i32 6401; 8 i32 6402; 12 i32 6403; 16 i32 6404; 20 i32 6405",
                      "GET_CUR_INTERPOLATION_POS_AND_TIME(nBindInterpolationID:3,nCurUserDefineLineIDRegID:6401,"
                      "fCurRunedLineTimeRegID:6402,fCurAllLineTimeRegID:6403,fCurRunedTimeRegID:6404,"
                      "fCurAllTimeRegID:6405)",
                      [](D& c, int t) { c.GET_CUR_INTERPOLATION_POS_AND_TIME(t, 3, 6401, 6402, 6403, 6404, 6405); }));
    {
        // Conversion slot 6 is built through the math pack of the client
        // (a translation and a rotation axis); the block carries the slot
        // number and then the slot's memory form as bytes.
        auto form = std::make_shared<SlotForm>();
        // Both lambdas capture the shared pointer by value, so the form outlives this scope and
        // copies of the case still share one form. The append function must run before the check:
        // it fills the bytes that the check compares with.
        v.push_back(Decoded(
            "SET_SPACECOORDINATES", 65, -1, "", "SET_SPACECOORDINATES(iConversionSlot:6)",
            [form](D& c, int t) {
                // The order matters: the slot is begun, its two axes are added, its memory form is
                // saved, and the instruction is appended last. Changing the slot between the save
                // and the append would leave the saved bytes describing something other than what
                // is sent.
                c.BeginSetSpaceCoordinatesConversion(6);
                double direction[3] = {0.0, 0.0, 1.0};
                c.AddTranslationConversionAxis(6, direction, 0);
                double point[3] = {1.5, -2.0, 0.0}, axis[3] = {0.0, 0.0, 1.0};
                c.AddRotateConversionAxis(6, point, axis, 1);
                // If the save left these initial values in place, the range copied below would be
                // empty and the check would fail on nForm == 0 instead of comparing nothing.
                void* pMem = nullptr;
                int nMem = 0;
                c.SaveSpaceCoordinateConversionStructToMem(6, pMem, nMem);
                // The bytes are copied at once, so the check does not depend on how long the
                // client keeps pMem valid. assign replaces earlier contents, so running the case
                // again does not append to an old form.
                form->bytes.assign(static_cast<unsigned char*>(pMem), static_cast<unsigned char*>(pMem) + nMem);
                c.SET_SPACECOORDINATES(t, 6);
            },
            [form](const unsigned char* p, int n, const char** why) {
                int slot = -1;
                if (!RecordOf(65, p, n)->Get_INS_SET_SPACECOORDINATES(slot)) return Fail(why, "decoder refused the block");
                if (slot != 6) return Fail(why, "iConversionSlot is not 6");
                // The form's size comes from the math pack, so the expected length is computed: 16
                // bytes of header, 4 for the slot, 16 for the second header, then the form. A form
                // of 100 bytes would need a block of 136. This test also guards the reads below,
                // since I32At does not check bounds.
                const int nForm = static_cast<int>(form->bytes.size());
                // {4, 1, 16, 20} int32 slot; {1, size, 36, -1} the memory form.
                if (nForm == 0 || n != 36 + nForm) return Fail(why, "block is not the slot array and the memory form");
                // The second header starts at byte 20, right after the slot. Its four int32 are
                // the item size 1, the item count, the offset 36 where the items start, and -1
                // where the first header has the offset of the next one, because no array follows.
                if (I32At(p, 20) != 1 || I32At(p, 24) != nForm || I32At(p, 28) != 36 || I32At(p, 32) != -1)
                    return Fail(why, "the memory form's array header differs");
                if (std::memcmp(p + 36, form->bytes.data(), form->bytes.size()) != 0)
                    return Fail(why, "the memory form differs from the math pack's");
                return true;
            },
            kNeedsSlot));
    }
    // Two values: 8 + 8 x 2 = 24 bytes.
    v.push_back(Fixed("SET_SPACECOORDINATES_INIT_VAL", 66, 24, "0 i32 5; 4 i32 2; 8 f64 1.5; 16 f64 -2.25",
                      "SET_SPACECOORDINATES_INIT_VAL(iConversionSlot:5,fInitData:1.500000,-2.250000,,nDataLen:2)",
                      [](D& c, int t) { double data[] = {1.5, -2.25}; c.SET_SPACECOORDINATES_INIT_VAL(t, 5, data, 2); }));
    // Five int32 without padding: the slot, then the first and last source register, then the
    // first and last destination register. The two ranges do not overlap, so exchanging them would
    // show.
    v.push_back(Fixed("CONVERT_SPACECOORDINATES", 67, 20, "0 i32 4; 4 i32 6701; 8 i32 6702; 12 i32 6703; 16 i32 6704",
                      "CONVERT_SPACECOORDINATES(iConversionSlot:4,nSourceDataStartRegID:6701,nSourceDataEndRegID:6702,"
                      "nDestDataStartRegID:6703,nDestDataEndRegID:6704)",
                      [](D& c, int t) { c.CONVERT_SPACECOORDINATES(t, 4, 6701, 6702, 6703, 6704); }));
    // AND_TABLE: 16-byte entries {register; pad; value} from offset 8.
    auto andTable = [](std::vector<int> regs, std::vector<double> vals, int dest) {
        // Returns a check for one set of expected values. regs, vals and dest are captured by
        // value because andTable's parameters are gone by the time the check runs.
        return [regs, vals, dest](const unsigned char* p, int n, const char** why) {
            auto r = RecordOf(68, p, n);
            // The star binds to pr alone; count and d are plain ints. They start at -1 so that an
            // unfilled output does not match.
            int *pr = nullptr, count = -1, d = -1;
            double* pv = nullptr;
            // The block interleaves registers and values, but the checks below read each list as
            // consecutive items. For AND_TABLE2_R_C the registers lie at block offsets 8 and 24,
            // yet ListIs expects 682 and 683 next to each other, so the decoder has to hand out
            // two separated lists. r stays alive until both have been read.
            if (!r->Get_INS_AND_TABLEx_R_C(pr, pv, count, d)) return Fail(why, "decoder refused the block");
            // A wrong count stops the check here, before ListIs reads regs.size() items from the
            // decoded pointers.
            if (count != static_cast<int>(regs.size()) || d != dest) return Fail(why, "count or nDestRegID differs");
            if (!ListIs<int>(pr, regs) || !ListIs<double>(pv, vals)) return Fail(why, "a list differs");
            return true;
        };
    };
    // The length is 8 + 16 per entry, so 24 for one. The destination is the last argument but sits
    // at offset 4, straight after the count.
    v.push_back(Decoded("AND_TABLE1_R_C", 68, 24, "0 i32 1; 4 i32 6801; 8 i32 681; 16 f64 1.5",
                        "AND_TABLEx_R_C(pnRegs:681,,pfTargetVals:1.500000,,nSourceRegCount:1,nDestRegID:6801)",
                        [](D& c, int t) { c.AND_TABLE1_R_C(t, 681, 1.5, 6801); }, andTable({681}, {1.5}, 6801)));
    // The arguments come grouped, both registers and then both values, and are paired up in the
    // block: 682 with 2.5 at offsets 8 and 16, 683 with -3.5 at 24 and 32.
    v.push_back(Decoded("AND_TABLE2_R_C", 68, 40, "0 i32 2; 4 i32 6802; 8 i32 682; 16 f64 2.5; 24 i32 683; 32 f64 -3.5",
                        "AND_TABLEx_R_C(pnRegs:682,683,,pfTargetVals:2.500000,-3.500000,,nSourceRegCount:2,nDestRegID:6802)",
                        [](D& c, int t) { c.AND_TABLE2_R_C(t, 682, 683, 2.5, -3.5, 6802); },
                        andTable({682, 683}, {2.5, -3.5}, 6802)));
    // Entry i, counted from 0, has its register at 8 + 16i and its value at 16 + 16i. The third
    // entry is thus at 40 and 48, and the block ends at 56.
    v.push_back(Decoded("AND_TABLE3_R_C", 68, 56,
                        "0 i32 3; 4 i32 6803; 8 i32 684; 16 f64 4.25; 24 i32 685; 32 f64 5.25; 40 i32 686; 48 f64 6.25",
                        "AND_TABLEx_R_C(pnRegs:684,685,686,,pfTargetVals:4.250000,5.250000,6.250000,,"
                        "nSourceRegCount:3,nDestRegID:6803)",
                        [](D& c, int t) { c.AND_TABLE3_R_C(t, 684, 685, 686, 4.25, 5.25, 6.25, 6803); },
                        andTable({684, 685, 686}, {4.25, 5.25, 6.25}, 6803)));
    v.push_back(Decoded("AND_TABLE4_R_C", 68, 72,
                        "0 i32 4; 4 i32 6804; 8 i32 687; 16 f64 7.5; 24 i32 688; 32 f64 8.5; 40 i32 689; 48 f64 9.5; "
                        "56 i32 690; 64 f64 10.5",
                        "AND_TABLEx_R_C(pnRegs:687,688,689,690,,pfTargetVals:7.500000,8.500000,9.500000,10.500000,,"
                        "nSourceRegCount:4,nDestRegID:6804)",
                        [](D& c, int t) { c.AND_TABLE4_R_C(t, 687, 688, 689, 690, 7.5, 8.5, 9.5, 10.5, 6804); },
                        andTable({687, 688, 689, 690}, {7.5, 8.5, 9.5, 10.5}, 6804)));
    // The general form takes arrays and a count, and the destination stays last in the call. Five
    // entries give 8 + 5 x 16 = 88 bytes, in the same layout as the numbered forms.
    v.push_back(Decoded("AND_TABLEx_R_C", 68, 88,
                        "0 i32 5; 4 i32 6805; 8 i32 691; 16 f64 0.125; 24 i32 692; 32 f64 -0.25; 40 i32 693; "
                        "48 f64 0.375; 56 i32 694; 64 f64 -0.5; 72 i32 695; 80 f64 0.625",
                        "AND_TABLEx_R_C(pnRegs:691,692,693,694,695,,pfTargetVals:0.125000,-0.250000,0.375000,"
                        "-0.500000,0.625000,,nSourceRegCount:5,nDestRegID:6805)",
                        [](D& c, int t) {
                            int regs[] = {691, 692, 693, 694, 695};
                            double vals[] = {0.125, -0.25, 0.375, -0.5, 0.625};
                            c.AND_TABLEx_R_C(t, regs, vals, 5, 6805);
                        },
                        andTable({691, 692, 693, 694, 695}, {0.125, -0.25, 0.375, -0.5, 0.625}, 6805)));
    // Register lists: {count; destination; registers}.
    v.push_back(Fixed("AND2_R", 69, 16, "0 i32 2; 4 i32 6910; 8 i32 6901; 12 i32 6902",
                      "ANDx_R(piSourceRegs:6901,6902,,nSourceRegCount:2,iDestReg:6910)",
                      [](D& c, int t) { c.AND2_R(t, 6901, 6902, 6910); }));
    // The length is 8 + 4 per source register, 20 for three. The destination is passed last but
    // stored at offset 4, ahead of the sources, and the text shows the general name ANDx_R.
    v.push_back(Fixed("AND3_R", 69, 20, "0 i32 3; 4 i32 6911; 8 i32 6903; 12 i32 6904; 16 i32 6905",
                      "ANDx_R(piSourceRegs:6903,6904,6905,,nSourceRegCount:3,iDestReg:6911)",
                      [](D& c, int t) { c.AND3_R(t, 6903, 6904, 6905, 6911); }));
    v.push_back(Fixed("AND4_R", 69, 24, "0 i32 4; 4 i32 6912; 8 i32 6906; 12 i32 6907; 16 i32 6908; 20 i32 6909",
                      "ANDx_R(piSourceRegs:6906,6907,6908,6909,,nSourceRegCount:4,iDestReg:6912)",
                      [](D& c, int t) { c.AND4_R(t, 6906, 6907, 6908, 6909, 6912); }));
    // Five sources end at 8 + 5 x 4 = 28. The destination 6918 follows the source numbers
    // directly, so a list read one item too far or a misplaced destination gives a visibly
    // different number.
    v.push_back(Fixed("ANDx_R", 69, 28,
                      "0 i32 5; 4 i32 6918; 8 i32 6913; 12 i32 6914; 16 i32 6915; 20 i32 6916; 24 i32 6917",
                      "ANDx_R(piSourceRegs:6913,6914,6915,6916,6917,,nSourceRegCount:5,iDestReg:6918)",
                      [](D& c, int t) { int regs[] = {6913, 6914, 6915, 6916, 6917}; c.ANDx_R(t, regs, 5, 6918); }));
    // The same layout as the AND lists; the opcode alone tells the operations apart, so a block
    // cannot be identified from its bytes.
    v.push_back(Fixed("OR2_R", 70, 16, "0 i32 2; 4 i32 7010; 8 i32 7001; 12 i32 7002",
                      "ORx_R(piSourceRegs:7001,7002,,nSourceRegCount:2,iDestReg:7010)",
                      [](D& c, int t) { c.OR2_R(t, 7001, 7002, 7010); }));
    v.push_back(Fixed("ORx_R", 70, 20, "0 i32 3; 4 i32 7011; 8 i32 7003; 12 i32 7004; 16 i32 7005",
                      "ORx_R(piSourceRegs:7003,7004,7005,,nSourceRegCount:3,iDestReg:7011)",
                      [](D& c, int t) { int regs[] = {7003, 7004, 7005}; c.ORx_R(t, regs, 3, 7011); }));
    v.push_back(Fixed("XORx_R", 71, 24, "0 i32 4; 4 i32 7110; 8 i32 7101; 12 i32 7102; 16 i32 7103; 20 i32 7104",
                      "XORx_R(piSourceRegs:7101,7102,7103,7104,,nSourceRegCount:4,iDestReg:7110)",
                      [](D& c, int t) { int regs[] = {7101, 7102, 7103, 7104}; c.XORx_R(t, regs, 4, 7110); }));
    // With a single source there is no count: the source register is at offset 0 and the
    // destination at 4, the reverse of the list forms, where the destination precedes the sources.
    v.push_back(Fixed("NOT", 72, 8, "0 i32 7201; 4 i32 7202", "NOT(nSourceRegID:7201,nDestRegID:7202)",
                      [](D& c, int t) { c.NOT(t, 7201, 7202); }));
    // The value is stored directly as a double, so it moves to offset 8 and bytes 4 to 7 stay
    // unlisted, as in the axis cases.
    v.push_back(Fixed("SET_REG_VAL", 73, 16, "0 i32 7301; 8 f64 -7.375", "SET_REG_VAL(nRegID:7301,fVal:-7.375000)",
                      [](D& c, int t) { c.SET_REG_VAL(t, 7301, -7.375); }));
    // Count array, two int32, two doubles: 20 + 24 + 32 = 76 bytes.
    v.push_back(Decoded("SET_REG_VAL_BATCH", 74, -1, "",
                        "SET_REG_VAL_BATCH(nDestRegCount:2,piDestRegs:7401,7402,,pfVals:1.500000,-2.000000,)",
                        [](D& c, int t) {
                            // The count is passed before both arrays and applies to both, so regs
                            // and vals must have two items each.
                            int regs[] = {7401, 7402};
                            double vals[] = {1.5, -2.0};
                            c.SET_REG_VAL_BATCH(t, 2, regs, vals);
                        },
                        [](const unsigned char* p, int n, const char** why) {
                            // The registers occupy bytes 36 to 43 and the doubles bytes 60 to 75.
                            // Since 60 is not a multiple of 8, the doubles are misaligned within
                            // the block, which is the situation ListIs copes with by copying.
                            if (n != 76) return Fail(why, "block is not 76 bytes");
                            auto r = RecordOf(74, p, n);
                            int count = -1;
                            int* regs = nullptr;
                            double* vals = nullptr;
                            if (!r->Get_INS_SET_REG_VAL_BATCH(count, regs, vals)) return Fail(why, "decoder refused the block");
                            if (count != 2) return Fail(why, "nDestRegCount is not 2");
                            if (!ListIs<int>(regs, {7401, 7402}) || !ListIs<double>(vals, {1.5, -2.0}))
                                return Fail(why, "a list differs");
                            return true;
                        }));
    // The thread ID stands between the two registers and belongs to the target: register 7501 is
    // the source, thread 3 with register 7502 the target.
    v.push_back(Fixed("SET_REG_VAL_R", 75, 12, "0 i32 7501; 4 i32 3; 8 i32 7502",
                      "SET_REG_VAL_R(nSourceRegID:7501,nTargetThreadID:3,nTargetRegID:7502)",
                      [](D& c, int t) { c.SET_REG_VAL_R(t, 7501, 3, 7502); }));
    // Source and target are both a thread and register pair, in that order, which gives 16 bytes.
    // The registers are labelled as pointer registers in the text, unlike in SET_REG_VAL_R.
    v.push_back(Fixed("SET_REG_VAL_EX", 76, 16, "0 i32 1; 4 i32 7601; 8 i32 2; 12 i32 7602",
                      "SET_REG_VAL_EX(nSourceThreadID:1,nSourcePointerRegID:7601,nTargetThreadID:2,nTargetPointerRegID:7602)",
                      [](D& c, int t) { c.SET_REG_VAL_EX(t, 1, 7601, 2, 7602); }));
    // The jump distance is a signed int32, so a negative value must come back as -7 in both block
    // and text.
    v.push_back(Fixed("JMP", 77, 4, "0 i32 -7", "JMP(nInsBasis:-7)", [](D& c, int t) { c.JMP(t, -7); }));
    // nInsBasis sits at offset 4, before the double, and shows last.
    v.push_back(Fixed("CONDITION_JMP", 78, 16, "0 i32 7801; 4 i32 -3; 8 f64 2.5",
                      "CONDITION_JMP(nCheckRegID:7801,fTargetVal:2.500000,nInsBasis:-3)",
                      [](D& c, int t) { c.CONDITION_JMP(t, 7801, 2.5, -3); }));
    // The same layout as CONDITION_JMP: nInsBasis fills the 4 bytes in front of the double. Stored
    // in call order, the block would need a gap before the double and padding after the last int,
    // 24 bytes instead of 16.
    v.push_back(Fixed("CONDITION_NEG_JMP", 79, 16, "0 i32 7901; 4 i32 4; 8 f64 -1.25",
                      "CONDITION_NEG_JMP(nCheckRegID:7901,fTargetVal:-1.250000,nInsBasis:4)",
                      [](D& c, int t) { c.CONDITION_NEG_JMP(t, 7901, -1.25, 4); }));
    // The client sends -1 in the int64 field; the server fills it when it appends.
    v.push_back(Fixed("GEN_SYM", 80, 16, "0 i32 8001; 8 i64 -1", "GEN_SYM(nSymID:8001)",
                      [](D& c, int t) { c.GEN_SYM(t, 8001); }, kTakeInChecked));
    // The block holds a symbol ID, not a distance as in JMP. 8101 is not the symbol that the
    // GEN_SYM case declares (8001), so this case describes the encoding and does not form a
    // working jump with that one.
    v.push_back(Fixed("JMP_TO_SYM", 81, 4, "0 i32 8101", "JMP_TO_SYM(nJmpSymID:8101)",
                      [](D& c, int t) { c.JMP_TO_SYM(t, 8101); }));
    // clang-format on
    return v;
}

}  // namespace zr_conformance
