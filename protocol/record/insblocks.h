// The argument blocks of the instruction set as C++ structures.
//
// One structure per fixed block (INS_<mnemonic>_Block) and per fixed head of a
// counted block or header array of a packed block (INS_<mnemonic>_Head), laid
// out as on the wire: little-endian, natural alignment, padding named padN.
// The static_asserts keep every offset equal to the wire layout
// (docs/arch/engine.md, "Instruction argument blocks"). Blocks are read by
// copying (ReadInsBlock in motioncodestruct.h): packed blocks are unaligned.
#pragma once

#include <cstddef>
#include <cstdint>

// Opcodes 0..163.
enum EInsOpcode {
    // The number identifies the instruction, so the values are written out: moving or inserting a
    // line can't renumber its neighbours, whereas editing a number makes data encoded with the old
    // one select a different instruction.
    OP_SET_AXIS_SCALE = 0,
    OP_SET_AXIS_ZEROS = 1,
    OP_SET_AXIS_ZEROS_R = 2,
    OP_SET_MAX_JERK = 3,
    OP_SET_MAX_ACC = 4,
    OP_SET_MAX_ACC_P_N = 5,
    OP_SET_MAX_VEL = 6,
    // The register forms sit at no constant distance from the constant forms: jerk goes 3 to 7
    // (+4), but the two-sided acceleration goes 5 to 8 and velocity 6 to 9 (+3). Map between them
    // by name, not by adding an offset.
    OP_SET_MAX_JERK_R = 7,
    OP_SET_MAX_ACC_P_N_R = 8,
    OP_SET_MAX_VEL_R = 9,
    OP_TGO = 10,
    OP_SGO = 11,
    OP_RAPID_GO = 12,
    OP_IMD_GO = 13,
    OP_IMD_GO_R = 14,
    // This batch form pairs with a counted _Head structure, while the batch opcodes 32 to 39 pair
    // with fixed _Block structures that hold range ends. The BATCH suffix alone doesn't tell which
    // kind of block follows.
    OP_IMD_GO_R_BATCH = 15,
    OP_TGO_R = 16,
    OP_SGO_R = 17,
    OP_TGO_WITH_TARGET_VEL_CONTROL = 18,
    OP_RAPID_GO_R = 19,
    OP_GET_OUTPUT_POS = 20,
    OP_GET_POS = 21,
    OP_GET_VEL = 22,
    OP_GET_ACC = 23,
    OP_GET_INTERPOLATION_SGO_LINE_SPEED = 24,
    OP_GET_MAX_VEL = 25,
    OP_GET_MAX_ACC = 26,
    OP_GET_MAX_JERK = 27,
    OP_CHECK_BE_AXIS_RUN = 28,
    OP_CHECK_BE_CONNECT_CLIENT = 29,
    OP_CHECK_BE_AXIS_PHYSICS_RUN = 30,
    OP_CHECK_BE_AXIS_MAP = 31,
    OP_CHECK_BE_AXIS_MAP_BATCH = 32,
    // Single and batch queries can't be converted by arithmetic: position, velocity and
    // acceleration go from 21, 22, 23 to 33, 34, 35 (+12), but the velocity limit goes from 25 to
    // 36 (+11).
    OP_GET_POS_BATCH = 33,
    OP_GET_VEL_BATCH = 34,
    OP_GET_ACC_BATCH = 35,
    OP_GET_MAX_VEL_BATCH = 36,
    OP_CHECK_BE_AXIS_RUN_BATCH = 37,
    OP_CHECK_BE_AXIS_PAUSE_BATCH = 38,
    OP_GET_AXIS_END_POS_BATCH = 39,
    OP_CHECK_BE_IOIN_MAP = 40,
    OP_CHECK_BE_IOOUT_MAP = 41,
    OP_CHECK_BE_AXIS_PAUSE = 42,
    OP_CHECK_THREAD_BE_INTERPOLATION_RUN = 43,
    OP_CHECK_AXIS_JOINT_INTERPOLATION_THREAD = 44,
    OP_CHECK_AXIS_JOINT_INTERPOLATION_THREAD_BATCH = 45,
    OP_GET_INPUT_IO = 46,
    OP_GET_OUTPUT_IO = 47,
    OP_SET_OUTPUT_IO = 48,
    OP_SET_OUTPUT_IO_R = 49,
    OP_OUTPUT_DATA_R = 50,
    OP_TILL_READ_DEVICE_REG = 51,
    OP_TILLSTOP = 52,
    OP_TILL_MUTIAXIS_STOP = 53,
    OP_TILL_REACH_MAX_VEL = 54,
    OP_TILLIO_ORx = 55,
    OP_TILLIO_NEG = 56,
    OP_TILLTIME = 57,
    OP_TILLTIME_R = 58,
    OP_SET_AXIS_MAP = 59,
    OP_SET_VIRTUAL_AXIS_MAP = 60,
    OP_SET_IOIN_MAP = 61,
    OP_SET_IN_IO_FILTER_PERIOD = 62,
    OP_SET_IOOUT_MAP = 63,
    OP_GET_CUR_INTERPOLATION_POS_AND_TIME = 64,
    OP_SET_SPACECOORDINATES = 65,
    OP_SET_SPACECOORDINATES_INIT_VAL = 66,
    OP_CONVERT_SPACECOORDINATES = 67,
    OP_AND_TABLEx_R_C = 68,
    OP_ANDx_R = 69,
    OP_ORx_R = 70,
    OP_XORx_R = 71,
    OP_NOT = 72,
    OP_SET_REG_VAL = 73,
    OP_SET_REG_VAL_BATCH = 74,
    OP_SET_REG_VAL_R = 75,
    OP_SET_REG_VAL_EX = 76,
    OP_JMP = 77,
    OP_CONDITION_JMP = 78,
    OP_CONDITION_NEG_JMP = 79,
    OP_GEN_SYM = 80,
    OP_JMP_TO_SYM = 81,
    OP_CONDITION_JMP_TO_SYM = 82,
    OP_CONDITION_NEG_JMP_TO_SYM = 83,
    OP_TILLREG = 84,
    OP_STOP_S = 85,
    OP_STOP_T = 86,
    OP_GET_TIME = 87,
    OP_TILLMOVE = 88,
    OP_GET_AXIS_END_POS = 89,
    // Opcodes 90 to 93 have no argument structure in this header, so a table from opcode to block
    // size needs explicit entries for them instead of a sizeof.
    OP_USE_GLOBAL_REG = 90,
    OP_USE_LOCAL_REG = 91,
    OP_USE_CONTROLERS_SHARE_REG = 92,
    OP_NOP = 93,
    OP_POP_ERROR_MSG = 94,
    OP_SIN_WAVE_GO = 95,
    OP_TRANSLATE_DEVICEPOS_2_LOGICALPOS = 96,
    OP_TRANSLATE_DEVICEPOS_2_LOGICALPOS_BATCH = 97,
    OP_SET_OUTPUT_DATA_MAP = 98,
    OP_OUTPUT_DATA = 99,
    OP_SET_INPUT_DATA_MAP = 100,
    OP_SET_INPUT_DATA_MAP_EX = 101,
    OP_RESET_INPUT_DATA_FIFO = 102,
    OP_TILL_DATA_INPUT = 103,
    OP_GET_DATA_INPUT = 104,
    OP_GET_DATA_INPUT_EX = 105,
    OP_ADD_R_C = 106,
    OP_POW_R_C = 107,
    OP_ATAN2_R_R = 108,
    OP_ADD_R_R = 109,
    OP_ADD_R_R_BATCH = 110,
    OP_SUB_R_R = 111,
    OP_MUL_R_R = 112,
    OP_MUL_R_R_BATCH = 113,
    OP_DIV_R_R = 114,
    OP_ROUND_R = 115,
    OP_FLOOR_R = 116,
    OP_FLOOR_R_BATCH = 117,
    OP_COMBINE_2_UINT32_DATA_TO_INT64_DATA = 118,
    OP_SHIFT_INT32_DATA = 119,
    OP_SHIFT_UINT32_DATA = 120,
    OP_SHIFT_INT48_DATA_R = 121,
    OP_SHIFT_UINT48_DATA_R = 122,
    OP_DELAY = 123,
    OP_BIT_OR_UINT48 = 124,
    OP_BIT_AND_UINT48 = 125,
    OP_BIT_NOT_UINT48 = 126,
    OP_GET_DATA_FROM_FIFO = 127,
    OP_GET_DATA_FROM_FIFO_BATCH = 128,
    OP_APPEND_DATA_TO_FIFO_R = 129,
    OP_APPEND_DATA_TO_FIFO_C = 130,
    OP_GET_FIFO_LEN = 131,
    OP_GET_FIFO_LEN_BATCH = 132,
    OP_PEAK_FIFO_DATA = 133,
    OP_PEAK_FIFO_DATA_BATCH = 134,
    OP_CLEAR_FIFO = 135,
    OP_CMPL_R_C = 136,
    OP_CMPH_R_C = 137,
    OP_CMPLE_R_C = 138,
    OP_CMPHE_R_C = 139,
    OP_CMPL_R_R = 140,
    OP_CMPH_R_R = 141,
    OP_CMPLE_R_R = 142,
    // This value sits inside the run of register comparisons, so the distance from the constant
    // forms changes here: 136, 137 and 138 map to 140, 141 and 142 (+4), but 139 maps to 144 (+5).
    OP_CMPLE_R_R_BATCH = 143,
    OP_CMPHE_R_R = 144,
    OP_CMPE_R_R = 145,
    OP_CMPNE_R_R = 146,
    OP_SET_INTERPOLATION_SGO_PLAN_SPEED_PARAMETER = 147,
    OP_GET_INTERPOLATION_POINT_FROM_OUTLINE_AND_LINETIME = 148,
    OP_GET_INTERPOLATION_LINETIME_FROM_RUNTIME = 149,
    OP_GET_INTERPOLATION_LINELEN_FROM_LINETIME = 150,
    OP_TILL_AXIS_PAUSE = 151,
    OP_AXIS_PAUSE = 152,
    OP_AXIS_RESUME = 153,
    OP_SET_INTERPOLATION_PAUSE_MODE = 154,
    OP_TILL_INTERPOLATION_S_AFTER_END = 155,
    OP_TILL_THREAD_INS_FINISH = 156,
    OP_GET_THREAD_INS_BUFFER_REMAIN_COUNT = 157,
    OP_GET_THREAD_INS_BUFFER_REMAIN_COUNT_BATCH = 158,
    OP_CLEAR_THREAD_INS = 159,
    OP_BEGIN_COPY_INS = 160,
    // The thread id is carried by the block of OP_BEGIN_COPY_INS; this closing opcode has no
    // structure of its own, so a reader has to remember the thread named at the start.
    OP_END_COPY_INS = 161,
    OP_TILL_INTERPOLATION_S = 162,
    // The mnemonic itself begins with INS_, so its structure is named with a doubled prefix,
    // INS_INS_TILL_INTERPOLATION_S_PRECODE_AFTER_END_Head. Macros that paste INS_ and a suffix
    // around the mnemonic depend on that doubling.
    OP_INS_TILL_INTERPOLATION_S_PRECODE_AFTER_END = 163,
    // One past the last opcode, so a valid number n satisfies 0 <= n < 164, and a new opcode at
    // the end has to raise it. The enum has no fixed underlying type, so its value range is 0 to
    // 255: test a raw integer before casting it, since converting 300, for example, is undefined
    // behaviour.
    OP_INS_COUNT = 164,
};

// The pattern for one id plus one double: the id takes bytes 0 to 3, the padding 4 to 7 and the
// double 8 to 15, giving 16 bytes.
struct INS_SET_AXIS_SCALE_Block {
    int32_t nAxisID;
    // Naming the gap makes it an ordinary member that an empty initialiser sets to zero. Unnamed
    // padding has no such guarantee, so a block copied out as raw bytes could then carry leftover
    // memory.
    uint8_t pad0[4];
    double fScale;
};
// The size check guards the tail: a member appended after the last one would leave the offsets
// below untouched, but would change the 16.
static_assert(sizeof(INS_SET_AXIS_SCALE_Block) == 16);
static_assert(offsetof(INS_SET_AXIS_SCALE_Block, nAxisID) == 0);
static_assert(offsetof(INS_SET_AXIS_SCALE_Block, fScale) == 8);

struct INS_SET_AXIS_ZEROS_Block {
    int32_t nAxisID;
    uint8_t pad0[4];
    double fZeros;
};
static_assert(sizeof(INS_SET_AXIS_ZEROS_Block) == 16);
static_assert(offsetof(INS_SET_AXIS_ZEROS_Block, nAxisID) == 0);
static_assert(offsetof(INS_SET_AXIS_ZEROS_Block, fZeros) == 8);

// The register form swaps the double for a register number, so no padding is needed and the block
// shrinks from 16 to 8 bytes. The two forms can't be read through each other's structure.
struct INS_SET_AXIS_ZEROS_R_Block {
    int32_t nAxisID;
    int32_t nSourceRegID;
};
static_assert(sizeof(INS_SET_AXIS_ZEROS_R_Block) == 8);
static_assert(offsetof(INS_SET_AXIS_ZEROS_R_Block, nAxisID) == 0);
// Swapping the two int32_t members would keep the size at 8, so the size check would still pass;
// the offset checks are what catch a reordering here.
static_assert(offsetof(INS_SET_AXIS_ZEROS_R_Block, nSourceRegID) == 4);

// Byte for byte this matches the scale block: id at 0, double at 8. Nothing inside the bytes tells
// a jerk from a scale, so the opcode has to be known before the structure is chosen.
struct INS_SET_MAX_JERK_Block {
    int32_t nAxisID;
    uint8_t pad0[4];
    double fJerk;
};
static_assert(sizeof(INS_SET_MAX_JERK_Block) == 16);
static_assert(offsetof(INS_SET_MAX_JERK_Block, nAxisID) == 0);
static_assert(offsetof(INS_SET_MAX_JERK_Block, fJerk) == 8);

struct INS_SET_MAX_ACC_Block {
    int32_t nAxisID;
    uint8_t pad0[4];
    double fAcc;
};
static_assert(sizeof(INS_SET_MAX_ACC_Block) == 16);
static_assert(offsetof(INS_SET_MAX_ACC_Block, nAxisID) == 0);
static_assert(offsetof(INS_SET_MAX_ACC_Block, fAcc) == 8);

// Two separate limits take the place of the single fAcc: 4 + 4 + 8 + 8 = 24 bytes. The first 16
// bytes have the shape of INS_SET_MAX_ACC_Block, so a read with the shorter structure would
// succeed and drop fNegAcc.
struct INS_SET_MAX_ACC_P_N_Block {
    int32_t nAxisID;
    uint8_t pad0[4];
    double fPosAcc;
    double fNegAcc;
};
static_assert(sizeof(INS_SET_MAX_ACC_P_N_Block) == 24);
static_assert(offsetof(INS_SET_MAX_ACC_P_N_Block, nAxisID) == 0);
static_assert(offsetof(INS_SET_MAX_ACC_P_N_Block, fPosAcc) == 8);
static_assert(offsetof(INS_SET_MAX_ACC_P_N_Block, fNegAcc) == 16);

struct INS_SET_MAX_VEL_Block {
    int32_t nAxisID;
    uint8_t pad0[4];
    double fVel;
};
static_assert(sizeof(INS_SET_MAX_VEL_Block) == 16);
static_assert(offsetof(INS_SET_MAX_VEL_Block, nAxisID) == 0);
static_assert(offsetof(INS_SET_MAX_VEL_Block, fVel) == 8);

struct INS_SET_MAX_JERK_R_Block {
    int32_t nAxisID;
    // Called nSourceReg here but nSourceRegID in INS_SET_AXIS_ZEROS_R_Block, though both are
    // int32_t at offset 4. A template that reaches members by name can't serve both structures.
    int32_t nSourceReg;
};
static_assert(sizeof(INS_SET_MAX_JERK_R_Block) == 8);
static_assert(offsetof(INS_SET_MAX_JERK_R_Block, nAxisID) == 0);
static_assert(offsetof(INS_SET_MAX_JERK_R_Block, nSourceReg) == 4);

// Three int32_t members give 12 bytes with an alignment of 4. Whatever directly follows such a
// block in a packed stream can start at an address that isn't a multiple of 8.
struct INS_SET_MAX_ACC_P_N_R_Block {
    int32_t nAxisID;
    int32_t nSourcePosAccReg;
    int32_t nSourceNegAccReg;
};
static_assert(sizeof(INS_SET_MAX_ACC_P_N_R_Block) == 12);
static_assert(offsetof(INS_SET_MAX_ACC_P_N_R_Block, nAxisID) == 0);
static_assert(offsetof(INS_SET_MAX_ACC_P_N_R_Block, nSourcePosAccReg) == 4);
static_assert(offsetof(INS_SET_MAX_ACC_P_N_R_Block, nSourceNegAccReg) == 8);

struct INS_SET_MAX_VEL_R_Block {
    int32_t nAxisID;
    int32_t nSourceReg;
};
static_assert(sizeof(INS_SET_MAX_VEL_R_Block) == 8);
static_assert(offsetof(INS_SET_MAX_VEL_R_Block, nAxisID) == 0);
static_assert(offsetof(INS_SET_MAX_VEL_R_Block, nSourceReg) == 4);

// TGO, SGO, RAPID_GO and IMD_GO share this shape, axis at 0 and target at 8. Decoding one as
// another raises no size mismatch, so a mixed-up opcode changes the kind of move without any sign
// in the data.
struct INS_TGO_Block {
    int32_t nAxisID;
    uint8_t pad0[4];
    double fTargetPos;
};
static_assert(sizeof(INS_TGO_Block) == 16);
static_assert(offsetof(INS_TGO_Block, nAxisID) == 0);
static_assert(offsetof(INS_TGO_Block, fTargetPos) == 8);

struct INS_SGO_Block {
    int32_t nAxisID;
    uint8_t pad0[4];
    double fTargetPos;
};
static_assert(sizeof(INS_SGO_Block) == 16);
static_assert(offsetof(INS_SGO_Block, nAxisID) == 0);
static_assert(offsetof(INS_SGO_Block, fTargetPos) == 8);

struct INS_RAPID_GO_Block {
    int32_t nAxisID;
    uint8_t pad0[4];
    double fTargetPos;
};
static_assert(sizeof(INS_RAPID_GO_Block) == 16);
static_assert(offsetof(INS_RAPID_GO_Block, nAxisID) == 0);
static_assert(offsetof(INS_RAPID_GO_Block, fTargetPos) == 8);

struct INS_IMD_GO_Block {
    int32_t nAxisID;
    uint8_t pad0[4];
    double fTargetPos;
};
static_assert(sizeof(INS_IMD_GO_Block) == 16);
static_assert(offsetof(INS_IMD_GO_Block, nAxisID) == 0);
static_assert(offsetof(INS_IMD_GO_Block, fTargetPos) == 8);

struct INS_IMD_GO_R_Block {
    int32_t nAxisID;
    // Holds a register number, not a position: a 5 here names register 5, whereas fTargetPos = 5.0
    // in INS_IMD_GO_Block is the target itself.
    int32_t nTargetPosRegID;
};
static_assert(sizeof(INS_IMD_GO_R_Block) == 8);
static_assert(offsetof(INS_IMD_GO_R_Block, nAxisID) == 0);
static_assert(offsetof(INS_IMD_GO_R_Block, nTargetPosRegID) == 4);

struct INS_IMD_GO_R_BATCH_Head {
    // The count is signed, so a negative value can be represented. Converted to a 64-bit size_t,
    // -1 becomes 18446744073709551615, which matters to code that uses the count for a loop or a
    // length.
    int32_t nRegCount;
};
// This is the size of the head alone. The length of a whole counted block depends on the count at
// run time and can't be taken from sizeof.
static_assert(sizeof(INS_IMD_GO_R_BATCH_Head) == 4);
static_assert(offsetof(INS_IMD_GO_R_BATCH_Head, nRegCount) == 0);

struct INS_TGO_R_Block {
    int32_t nAxisID;
    int32_t nTargetPosReg;
};
static_assert(sizeof(INS_TGO_R_Block) == 8);
static_assert(offsetof(INS_TGO_R_Block, nAxisID) == 0);
static_assert(offsetof(INS_TGO_R_Block, nTargetPosReg) == 4);

struct INS_SGO_R_Block {
    int32_t nAxisID;
    int32_t nTargetPosReg;
};
static_assert(sizeof(INS_SGO_R_Block) == 8);
static_assert(offsetof(INS_SGO_R_Block, nAxisID) == 0);
static_assert(offsetof(INS_SGO_R_Block, nTargetPosReg) == 4);

// Extends the TGO_R shape with a velocity register at offset 8, so the first 8 bytes agree with
// INS_TGO_R_Block and the size grows to 12. Both the position and the velocity are given as
// registers; this block has no constant.
struct INS_TGO_WITH_TARGET_VEL_CONTROL_Block {
    int32_t nAxisID;
    int32_t nTargetPosReg;
    int32_t nTargetVelReg;
};
static_assert(sizeof(INS_TGO_WITH_TARGET_VEL_CONTROL_Block) == 12);
static_assert(offsetof(INS_TGO_WITH_TARGET_VEL_CONTROL_Block, nAxisID) == 0);
static_assert(offsetof(INS_TGO_WITH_TARGET_VEL_CONTROL_Block, nTargetPosReg) == 4);
static_assert(offsetof(INS_TGO_WITH_TARGET_VEL_CONTROL_Block, nTargetVelReg) == 8);

struct INS_RAPID_GO_R_Block {
    int32_t nAxisID;
    int32_t nTargetPosReg;
};
static_assert(sizeof(INS_RAPID_GO_R_Block) == 8);
static_assert(offsetof(INS_RAPID_GO_R_Block, nAxisID) == 0);
static_assert(offsetof(INS_RAPID_GO_R_Block, nTargetPosReg) == 4);

// A query has no field for its answer: the block names the axis to ask about and the register that
// receives the result. The same two-integer shape serves the other single-axis reads below.
struct INS_GET_OUTPUT_POS_Block {
    int32_t nAxisID;
    int32_t nDestReg;
};
static_assert(sizeof(INS_GET_OUTPUT_POS_Block) == 8);
static_assert(offsetof(INS_GET_OUTPUT_POS_Block, nAxisID) == 0);
static_assert(offsetof(INS_GET_OUTPUT_POS_Block, nDestReg) == 4);

// Shares its 8-byte layout with INS_GET_OUTPUT_POS_Block, so opcodes 20 and 21 are what separate
// the two positions. Confusing them gives a plausible number from the wrong source, not a decoding
// error.
struct INS_GET_POS_Block {
    int32_t nAxisID;
    int32_t nDestReg;
};
static_assert(sizeof(INS_GET_POS_Block) == 8);
static_assert(offsetof(INS_GET_POS_Block, nAxisID) == 0);
static_assert(offsetof(INS_GET_POS_Block, nDestReg) == 4);

struct INS_GET_VEL_Block {
    int32_t nAxisID;
    int32_t nDestReg;
};
static_assert(sizeof(INS_GET_VEL_Block) == 8);
static_assert(offsetof(INS_GET_VEL_Block, nAxisID) == 0);
static_assert(offsetof(INS_GET_VEL_Block, nDestReg) == 4);

struct INS_GET_ACC_Block {
    int32_t nAxisID;
    int32_t nDestReg;
};
static_assert(sizeof(INS_GET_ACC_Block) == 8);
static_assert(offsetof(INS_GET_ACC_Block, nAxisID) == 0);
static_assert(offsetof(INS_GET_ACC_Block, nDestReg) == 4);

struct INS_GET_INTERPOLATION_SGO_LINE_SPEED_Block {
    // Offset 0 is a thread id here, not an axis id as in the neighbouring reads. The spelling
    // iTargetInterpoaltionBindThreadID is the real identifier and recurs in the speed parameter
    // block, while the pause mode block has iTargetInterpolationThreadID; copy each exactly.
    int32_t iTargetInterpoaltionBindThreadID;
    int32_t nRegID;
};
static_assert(sizeof(INS_GET_INTERPOLATION_SGO_LINE_SPEED_Block) == 8);
static_assert(offsetof(INS_GET_INTERPOLATION_SGO_LINE_SPEED_Block, iTargetInterpoaltionBindThreadID) == 0);
static_assert(offsetof(INS_GET_INTERPOLATION_SGO_LINE_SPEED_Block, nRegID) == 4);

struct INS_GET_MAX_VEL_Block {
    int32_t nAxisID;
    int32_t nDestReg;
};
static_assert(sizeof(INS_GET_MAX_VEL_Block) == 8);
static_assert(offsetof(INS_GET_MAX_VEL_Block, nAxisID) == 0);
static_assert(offsetof(INS_GET_MAX_VEL_Block, nDestReg) == 4);

// Unlike the velocity limit, the acceleration and jerk limits have no batch opcode, so reading
// them for several axes takes one instruction per axis.
struct INS_GET_MAX_ACC_Block {
    int32_t nAxisID;
    int32_t nDestReg;
};
static_assert(sizeof(INS_GET_MAX_ACC_Block) == 8);
static_assert(offsetof(INS_GET_MAX_ACC_Block, nAxisID) == 0);
static_assert(offsetof(INS_GET_MAX_ACC_Block, nDestReg) == 4);

struct INS_GET_MAX_JERK_Block {
    int32_t nAxisID;
    int32_t nDestReg;
};
static_assert(sizeof(INS_GET_MAX_JERK_Block) == 8);
static_assert(offsetof(INS_GET_MAX_JERK_Block, nAxisID) == 0);
static_assert(offsetof(INS_GET_MAX_JERK_Block, nDestReg) == 4);

// The CHECK_BE_AXIS blocks use the names iAxisID and iDestRegID where the GET blocks use nAxisID
// and nDestReg. Offsets and types are the same, so this affects source code but not the bytes.
struct INS_CHECK_BE_AXIS_RUN_Block {
    int32_t iAxisID;
    int32_t iDestRegID;
};
static_assert(sizeof(INS_CHECK_BE_AXIS_RUN_Block) == 8);
static_assert(offsetof(INS_CHECK_BE_AXIS_RUN_Block, iAxisID) == 0);
static_assert(offsetof(INS_CHECK_BE_AXIS_RUN_Block, iDestRegID) == 4);

// A lone register number: the question concerns the connection as a whole, so there is no id to
// select an object, and the result register moves up to offset 0 instead of the usual 4.
struct INS_CHECK_BE_CONNECT_CLIENT_Block {
    int32_t iResTargetRegID;
};
static_assert(sizeof(INS_CHECK_BE_CONNECT_CLIENT_Block) == 4);
static_assert(offsetof(INS_CHECK_BE_CONNECT_CLIENT_Block, iResTargetRegID) == 0);

struct INS_CHECK_BE_AXIS_PHYSICS_RUN_Block {
    int32_t iAxisID;
    int32_t iDestRegID;
};
static_assert(sizeof(INS_CHECK_BE_AXIS_PHYSICS_RUN_Block) == 8);
static_assert(offsetof(INS_CHECK_BE_AXIS_PHYSICS_RUN_Block, iAxisID) == 0);
static_assert(offsetof(INS_CHECK_BE_AXIS_PHYSICS_RUN_Block, iDestRegID) == 4);

struct INS_CHECK_BE_AXIS_MAP_Block {
    int32_t iAxisID;
    int32_t iBeMapRegID;
};
static_assert(sizeof(INS_CHECK_BE_AXIS_MAP_Block) == 8);
static_assert(offsetof(INS_CHECK_BE_AXIS_MAP_Block, iAxisID) == 0);
static_assert(offsetof(INS_CHECK_BE_AXIS_MAP_Block, iBeMapRegID) == 4);

// A batch over contiguous ranges stores just the end points, so its size doesn't grow with the
// number of axes: axes 0 to 3 and axes 0 to 30 both take 16 bytes, and no data follows that would
// need a count.
struct INS_CHECK_BE_AXIS_MAP_BATCH_Block {
    int32_t nStartAxisID;
    int32_t nEndAxisID;
    // The layout can't force the two ranges to agree in length. Axes 2 to 5 with registers 10 to
    // 11 fit the structure as well as registers 10 to 13 do, so matching them is up to the code
    // that fills the block.
    int32_t nStartBeMapRegID;
    int32_t nEndBeMapRegID;
};
static_assert(sizeof(INS_CHECK_BE_AXIS_MAP_BATCH_Block) == 16);
static_assert(offsetof(INS_CHECK_BE_AXIS_MAP_BATCH_Block, nStartAxisID) == 0);
static_assert(offsetof(INS_CHECK_BE_AXIS_MAP_BATCH_Block, nEndAxisID) == 4);
static_assert(offsetof(INS_CHECK_BE_AXIS_MAP_BATCH_Block, nStartBeMapRegID) == 8);
static_assert(offsetof(INS_CHECK_BE_AXIS_MAP_BATCH_Block, nEndBeMapRegID) == 12);

struct INS_GET_POS_BATCH_Block {
    int32_t nStartAxisID;
    int32_t nEndAxisID;
    // This block says nStartDestRegID and nEndDestRegID, while the velocity, acceleration and
    // later axis batches say nStartDestReg and nEndDestReg. The offsets 8 and 12 are the same
    // throughout.
    int32_t nStartDestRegID;
    int32_t nEndDestRegID;
};
static_assert(sizeof(INS_GET_POS_BATCH_Block) == 16);
static_assert(offsetof(INS_GET_POS_BATCH_Block, nStartAxisID) == 0);
static_assert(offsetof(INS_GET_POS_BATCH_Block, nEndAxisID) == 4);
static_assert(offsetof(INS_GET_POS_BATCH_Block, nStartDestRegID) == 8);
static_assert(offsetof(INS_GET_POS_BATCH_Block, nEndDestRegID) == 12);

struct INS_GET_VEL_BATCH_Block {
    int32_t nStartAxisID;
    int32_t nEndAxisID;
    int32_t nStartDestReg;
    int32_t nEndDestReg;
};
static_assert(sizeof(INS_GET_VEL_BATCH_Block) == 16);
static_assert(offsetof(INS_GET_VEL_BATCH_Block, nStartAxisID) == 0);
// The second integer is the end of the axis range here, but the destination register in the single
// INS_GET_VEL_Block. Treating a batch block as a single one would therefore write to the register
// whose number is the last axis id.
static_assert(offsetof(INS_GET_VEL_BATCH_Block, nEndAxisID) == 4);
static_assert(offsetof(INS_GET_VEL_BATCH_Block, nStartDestReg) == 8);
static_assert(offsetof(INS_GET_VEL_BATCH_Block, nEndDestReg) == 12);

struct INS_GET_ACC_BATCH_Block {
    int32_t nStartAxisID;
    int32_t nEndAxisID;
    int32_t nStartDestReg;
    int32_t nEndDestReg;
};
static_assert(sizeof(INS_GET_ACC_BATCH_Block) == 16);
static_assert(offsetof(INS_GET_ACC_BATCH_Block, nStartAxisID) == 0);
static_assert(offsetof(INS_GET_ACC_BATCH_Block, nEndAxisID) == 4);
static_assert(offsetof(INS_GET_ACC_BATCH_Block, nStartDestReg) == 8);
static_assert(offsetof(INS_GET_ACC_BATCH_Block, nEndDestReg) == 12);

struct INS_GET_MAX_VEL_BATCH_Block {
    int32_t nStartAxisID;
    int32_t nEndAxisID;
    int32_t nStartDestReg;
    int32_t nEndDestReg;
};
static_assert(sizeof(INS_GET_MAX_VEL_BATCH_Block) == 16);
static_assert(offsetof(INS_GET_MAX_VEL_BATCH_Block, nStartAxisID) == 0);
static_assert(offsetof(INS_GET_MAX_VEL_BATCH_Block, nEndAxisID) == 4);
static_assert(offsetof(INS_GET_MAX_VEL_BATCH_Block, nStartDestReg) == 8);
static_assert(offsetof(INS_GET_MAX_VEL_BATCH_Block, nEndDestReg) == 12);

// Moving from the single to the batch form changes the names as well as the offsets: iAxisID at 0
// becomes nStartAxisID and nEndAxisID at 0 and 4, and the destination moves from 4 to 8.
struct INS_CHECK_BE_AXIS_RUN_BATCH_Block {
    int32_t nStartAxisID;
    int32_t nEndAxisID;
    int32_t nStartDestReg;
    int32_t nEndDestReg;
};
static_assert(sizeof(INS_CHECK_BE_AXIS_RUN_BATCH_Block) == 16);
static_assert(offsetof(INS_CHECK_BE_AXIS_RUN_BATCH_Block, nStartAxisID) == 0);
static_assert(offsetof(INS_CHECK_BE_AXIS_RUN_BATCH_Block, nEndAxisID) == 4);
static_assert(offsetof(INS_CHECK_BE_AXIS_RUN_BATCH_Block, nStartDestReg) == 8);
static_assert(offsetof(INS_CHECK_BE_AXIS_RUN_BATCH_Block, nEndDestReg) == 12);

struct INS_CHECK_BE_AXIS_PAUSE_BATCH_Block {
    int32_t nStartAxisID;
    int32_t nEndAxisID;
    int32_t nStartDestReg;
    int32_t nEndDestReg;
};
static_assert(sizeof(INS_CHECK_BE_AXIS_PAUSE_BATCH_Block) == 16);
static_assert(offsetof(INS_CHECK_BE_AXIS_PAUSE_BATCH_Block, nStartAxisID) == 0);
static_assert(offsetof(INS_CHECK_BE_AXIS_PAUSE_BATCH_Block, nEndAxisID) == 4);
static_assert(offsetof(INS_CHECK_BE_AXIS_PAUSE_BATCH_Block, nStartDestReg) == 8);
static_assert(offsetof(INS_CHECK_BE_AXIS_PAUSE_BATCH_Block, nEndDestReg) == 12);

// Its single-axis counterpart is INS_GET_AXIS_END_POS_Block, opcode 89, declared much further
// down; the batch form has opcode 39. A change to one meaning of end position concerns both
// places.
struct INS_GET_AXIS_END_POS_BATCH_Block {
    int32_t nStartAxisID;
    int32_t nEndAxisID;
    int32_t nStartDestReg;
    int32_t nEndDestReg;
};
static_assert(sizeof(INS_GET_AXIS_END_POS_BATCH_Block) == 16);
static_assert(offsetof(INS_GET_AXIS_END_POS_BATCH_Block, nStartAxisID) == 0);
static_assert(offsetof(INS_GET_AXIS_END_POS_BATCH_Block, nEndAxisID) == 4);
static_assert(offsetof(INS_GET_AXIS_END_POS_BATCH_Block, nStartDestReg) == 8);
static_assert(offsetof(INS_GET_AXIS_END_POS_BATCH_Block, nEndDestReg) == 12);

// Inputs and outputs are separate queries with an identical layout. The member is plain nIoID in
// both, so the opcode, not the type, decides which set of ids the number belongs to.
struct INS_CHECK_BE_IOIN_MAP_Block {
    int32_t nIoID;
    int32_t iBeMapRegID;
};
static_assert(sizeof(INS_CHECK_BE_IOIN_MAP_Block) == 8);
static_assert(offsetof(INS_CHECK_BE_IOIN_MAP_Block, nIoID) == 0);
static_assert(offsetof(INS_CHECK_BE_IOIN_MAP_Block, iBeMapRegID) == 4);

struct INS_CHECK_BE_IOOUT_MAP_Block {
    int32_t nIoID;
    int32_t iBeMapRegID;
};
static_assert(sizeof(INS_CHECK_BE_IOOUT_MAP_Block) == 8);
static_assert(offsetof(INS_CHECK_BE_IOOUT_MAP_Block, nIoID) == 0);
static_assert(offsetof(INS_CHECK_BE_IOOUT_MAP_Block, iBeMapRegID) == 4);

struct INS_CHECK_BE_AXIS_PAUSE_Block {
    int32_t iAxisID;
    int32_t iDestRegID;
};
static_assert(sizeof(INS_CHECK_BE_AXIS_PAUSE_Block) == 8);
static_assert(offsetof(INS_CHECK_BE_AXIS_PAUSE_Block, iAxisID) == 0);
static_assert(offsetof(INS_CHECK_BE_AXIS_PAUSE_Block, iDestRegID) == 4);

struct INS_CHECK_THREAD_BE_INTERPOLATION_RUN_Block {
    // Selects a thread rather than an axis. Thread ids, axis ids and register numbers are all bare
    // int32_t in these blocks, so the compiler accepts one in place of another and the member name
    // is the only guard.
    int32_t iBindInterpolationThread;
    int32_t iDestRegID;
};
static_assert(sizeof(INS_CHECK_THREAD_BE_INTERPOLATION_RUN_Block) == 8);
static_assert(offsetof(INS_CHECK_THREAD_BE_INTERPOLATION_RUN_Block, iBindInterpolationThread) == 0);
static_assert(offsetof(INS_CHECK_THREAD_BE_INTERPOLATION_RUN_Block, iDestRegID) == 4);

// Asks about one axis and writes to nTargetResRegID. The batch form of this query is a counted
// block, unlike the run and pause queries, whose batch forms hold ranges.
struct INS_CHECK_AXIS_JOINT_INTERPOLATION_THREAD_Block {
    int32_t nCheckAxisID;
    int32_t nTargetResRegID;
};
static_assert(sizeof(INS_CHECK_AXIS_JOINT_INTERPOLATION_THREAD_Block) == 8);
static_assert(offsetof(INS_CHECK_AXIS_JOINT_INTERPOLATION_THREAD_Block, nCheckAxisID) == 0);
static_assert(offsetof(INS_CHECK_AXIS_JOINT_INTERPOLATION_THREAD_Block, nTargetResRegID) == 4);

struct INS_CHECK_AXIS_JOINT_INTERPOLATION_THREAD_BATCH_Head {
    int32_t nRegCount;
};
static_assert(sizeof(INS_CHECK_AXIS_JOINT_INTERPOLATION_THREAD_BATCH_Head) == 4);
static_assert(offsetof(INS_CHECK_AXIS_JOINT_INTERPOLATION_THREAD_BATCH_Head, nRegCount) == 0);

// Reading an input uses nIoID and nDestReg; reading an output uses nOutIoID and nTargetReg. The
// offsets are 0 and 4 in both, so code can share the byte layout but not the member names.
struct INS_GET_INPUT_IO_Block {
    int32_t nIoID;
    int32_t nDestReg;
};
static_assert(sizeof(INS_GET_INPUT_IO_Block) == 8);
static_assert(offsetof(INS_GET_INPUT_IO_Block, nIoID) == 0);
static_assert(offsetof(INS_GET_INPUT_IO_Block, nDestReg) == 4);

struct INS_GET_OUTPUT_IO_Block {
    int32_t nOutIoID;
    int32_t nTargetReg;
};
static_assert(sizeof(INS_GET_OUTPUT_IO_Block) == 8);
static_assert(offsetof(INS_GET_OUTPUT_IO_Block, nOutIoID) == 0);
static_assert(offsetof(INS_GET_OUTPUT_IO_Block, nTargetReg) == 4);

struct INS_SET_OUTPUT_IO_Block {
    int32_t nOutIoID;
    // The value is a single byte at offset 4. Fetching it as an int32_t would pull in the three
    // padding bytes as well, and the result would then depend on whatever they hold.
    uint8_t nVal;
    uint8_t pad0[3];
};
static_assert(sizeof(INS_SET_OUTPUT_IO_Block) == 8);
static_assert(offsetof(INS_SET_OUTPUT_IO_Block, nOutIoID) == 0);
static_assert(offsetof(INS_SET_OUTPUT_IO_Block, nVal) == 4);

// Same size as the constant form, yet offset 4 now holds a register number. Read under the wrong
// opcode, switching an output to 1 would turn into using register 1. The id is also spelled
// nIoOutID here, not nOutIoID.
struct INS_SET_OUTPUT_IO_R_Block {
    int32_t nIoOutID;
    int32_t nRegID;
};
static_assert(sizeof(INS_SET_OUTPUT_IO_R_Block) == 8);
static_assert(offsetof(INS_SET_OUTPUT_IO_R_Block, nIoOutID) == 0);
static_assert(offsetof(INS_SET_OUTPUT_IO_R_Block, nRegID) == 4);

// Takes the value from a register; INS_OUTPUT_DATA_Block further down is the constant form, with a
// double at offset 8. Both put nOutputDataID at 0.
struct INS_OUTPUT_DATA_R_Block {
    int32_t nOutputDataID;
    int32_t nRegID;
};
static_assert(sizeof(INS_OUTPUT_DATA_R_Block) == 8);
static_assert(offsetof(INS_OUTPUT_DATA_R_Block, nOutputDataID) == 0);
static_assert(offsetof(INS_OUTPUT_DATA_R_Block, nRegID) == 4);

// Address and length are literals in the block, and just the result goes through a register, so
// reading from an address computed at run time isn't expressible in this layout. Note the
// lower-case d in ndatalen.
struct INS_TILL_READ_DEVICE_REG_Block {
    int32_t nCanID;
    int32_t nAddr;
    int32_t ndatalen;
    int32_t nTargetRegID;
};
static_assert(sizeof(INS_TILL_READ_DEVICE_REG_Block) == 16);
static_assert(offsetof(INS_TILL_READ_DEVICE_REG_Block, nCanID) == 0);
static_assert(offsetof(INS_TILL_READ_DEVICE_REG_Block, nAddr) == 4);
static_assert(offsetof(INS_TILL_READ_DEVICE_REG_Block, ndatalen) == 8);
static_assert(offsetof(INS_TILL_READ_DEVICE_REG_Block, nTargetRegID) == 12);

// The count comes first and one axis id follows it inside the head, so the head is 8 bytes.
// INS_TILL_MUTIAXIS_STOP_Head has the count alone and is 4 bytes, so the two can't share an offset
// for what comes after.
struct INS_TILLSTOP_Head {
    int32_t nAxisIDRegCount;
    int32_t nAxisID;
};
static_assert(sizeof(INS_TILLSTOP_Head) == 8);
static_assert(offsetof(INS_TILLSTOP_Head, nAxisIDRegCount) == 0);
static_assert(offsetof(INS_TILLSTOP_Head, nAxisID) == 4);

struct INS_TILL_MUTIAXIS_STOP_Head {
    int32_t nAxisIDRegCount;
};
static_assert(sizeof(INS_TILL_MUTIAXIS_STOP_Head) == 4);
static_assert(offsetof(INS_TILL_MUTIAXIS_STOP_Head, nAxisIDRegCount) == 0);

struct INS_TILL_REACH_MAX_VEL_Block {
    int32_t nAxisID;
};
static_assert(sizeof(INS_TILL_REACH_MAX_VEL_Block) == 4);
static_assert(offsetof(INS_TILL_REACH_MAX_VEL_Block, nAxisID) == 0);

// Holds the count alone, whereas INS_TILLIO_NEG_Head adds one nIoID at offset 4. Skipping a fixed
// 8 bytes for both would lose the first 4 bytes after this head.
struct INS_TILLIO_ORx_Head {
    int32_t nIoIDRegCount;
};
static_assert(sizeof(INS_TILLIO_ORx_Head) == 4);
static_assert(offsetof(INS_TILLIO_ORx_Head, nIoIDRegCount) == 0);

struct INS_TILLIO_NEG_Head {
    int32_t nIoIDRegCount;
    int32_t nIoID;
};
static_assert(sizeof(INS_TILLIO_NEG_Head) == 8);
static_assert(offsetof(INS_TILLIO_NEG_Head, nIoIDRegCount) == 0);
static_assert(offsetof(INS_TILLIO_NEG_Head, nIoID) == 4);

struct INS_TILLTIME_Block {
    // A literal number of ticks. INS_TILLTIME_R_Block has the same 4 bytes but holds a register
    // number: 100 means waiting 100 ticks here and looking in register 100 there.
    int32_t nWaitTick;
};
static_assert(sizeof(INS_TILLTIME_Block) == 4);
static_assert(offsetof(INS_TILLTIME_Block, nWaitTick) == 0);

struct INS_TILLTIME_R_Block {
    int32_t iWaitTimeTickReg;
};
static_assert(sizeof(INS_TILLTIME_R_Block) == 4);
static_assert(offsetof(INS_TILLTIME_R_Block, iWaitTimeTickReg) == 0);

// The axis id sits between the two halves of the device address: nCanID at 0, nAxisID at 4,
// nChannel at 8. The other map blocks keep nCanID and nChannel together, so a positional
// initialiser copied from one of them would swap the axis and the channel.
struct INS_SET_AXIS_MAP_Block {
    int32_t nCanID;
    int32_t nAxisID;
    int32_t nChannel;
};
static_assert(sizeof(INS_SET_AXIS_MAP_Block) == 12);
static_assert(offsetof(INS_SET_AXIS_MAP_Block, nCanID) == 0);
static_assert(offsetof(INS_SET_AXIS_MAP_Block, nAxisID) == 4);
static_assert(offsetof(INS_SET_AXIS_MAP_Block, nChannel) == 8);

// A register and its thread take the place of the CAN id and channel. The thread is needed because
// a register number alone doesn't say whose register is meant. The axis id is last here, at 8,
// instead of 4.
struct INS_SET_VIRTUAL_AXIS_MAP_Block {
    int32_t iRegID;
    int32_t iBindRegThread;
    int32_t nAxisID;
};
static_assert(sizeof(INS_SET_VIRTUAL_AXIS_MAP_Block) == 12);
static_assert(offsetof(INS_SET_VIRTUAL_AXIS_MAP_Block, iRegID) == 0);
static_assert(offsetof(INS_SET_VIRTUAL_AXIS_MAP_Block, iBindRegThread) == 4);
static_assert(offsetof(INS_SET_VIRTUAL_AXIS_MAP_Block, nAxisID) == 8);

struct INS_SET_IOIN_MAP_Block {
    int32_t nCanID;
    int32_t nChannel;
    int32_t nIOIndex;
    // A flag stored as a full int32_t, not a bool. Changing the type to bool would keep nIoID at
    // 16 through alignment, so the asserts would still pass while three bytes of the flag became
    // unnamed padding.
    int32_t bNegDir;
    int32_t nIoID;
};
static_assert(sizeof(INS_SET_IOIN_MAP_Block) == 20);
static_assert(offsetof(INS_SET_IOIN_MAP_Block, nCanID) == 0);
static_assert(offsetof(INS_SET_IOIN_MAP_Block, nChannel) == 4);
static_assert(offsetof(INS_SET_IOIN_MAP_Block, nIOIndex) == 8);
static_assert(offsetof(INS_SET_IOIN_MAP_Block, bNegDir) == 12);
static_assert(offsetof(INS_SET_IOIN_MAP_Block, nIoID) == 16);

// Refers to an input by its nIoID, the id that INS_SET_IOIN_MAP_Block assigns to a CAN id, channel
// and index; the device address isn't repeated here.
struct INS_SET_IN_IO_FILTER_PERIOD_Block {
    int32_t nIoID;
    int32_t nPeriod;
};
static_assert(sizeof(INS_SET_IN_IO_FILTER_PERIOD_Block) == 8);
static_assert(offsetof(INS_SET_IN_IO_FILTER_PERIOD_Block, nIoID) == 0);
static_assert(offsetof(INS_SET_IN_IO_FILTER_PERIOD_Block, nPeriod) == 4);

// Lacks the direction flag of the input map, so the logical id comes at 12 rather than 16 and the
// block is 16 bytes instead of 20. A reader for input maps would take the output id as bNegDir.
struct INS_SET_IOOUT_MAP_Block {
    int32_t nCanID;
    int32_t nChannel;
    int32_t iOutIoIndex;
    int32_t nOutIoID;
};
static_assert(sizeof(INS_SET_IOOUT_MAP_Block) == 16);
static_assert(offsetof(INS_SET_IOOUT_MAP_Block, nCanID) == 0);
static_assert(offsetof(INS_SET_IOOUT_MAP_Block, nChannel) == 4);
static_assert(offsetof(INS_SET_IOOUT_MAP_Block, iOutIoIndex) == 8);
static_assert(offsetof(INS_SET_IOOUT_MAP_Block, nOutIoID) == 12);

// One source and five results, all int32_t, so there is no padding although the size is 24. The
// results are scattered over five independent registers; they needn't be neighbours.
struct INS_GET_CUR_INTERPOLATION_POS_AND_TIME_Block {
    int32_t nBindInterpolationID;
    int32_t nCurUserDefineLineIDRegID;
    // The f prefix describes the value that ends up in the register, not this member: the member
    // is an int32_t register number, as are the three that follow it.
    int32_t fCurRunedLineTimeRegID;
    int32_t fCurAllLineTimeRegID;
    int32_t fCurRunedTimeRegID;
    int32_t fCurAllTimeRegID;
};
static_assert(sizeof(INS_GET_CUR_INTERPOLATION_POS_AND_TIME_Block) == 24);
static_assert(offsetof(INS_GET_CUR_INTERPOLATION_POS_AND_TIME_Block, nBindInterpolationID) == 0);
static_assert(offsetof(INS_GET_CUR_INTERPOLATION_POS_AND_TIME_Block, nCurUserDefineLineIDRegID) == 4);
static_assert(offsetof(INS_GET_CUR_INTERPOLATION_POS_AND_TIME_Block, fCurRunedLineTimeRegID) == 8);
static_assert(offsetof(INS_GET_CUR_INTERPOLATION_POS_AND_TIME_Block, fCurAllLineTimeRegID) == 12);
static_assert(offsetof(INS_GET_CUR_INTERPOLATION_POS_AND_TIME_Block, fCurRunedTimeRegID) == 16);
static_assert(offsetof(INS_GET_CUR_INTERPOLATION_POS_AND_TIME_Block, fCurAllTimeRegID) == 20);

// The slot ties this block to INS_CONVERT_SPACECOORDINATES_Block, which names its conversion
// through the same iConversionSlot at offset 0. The head ends after nDataLen; the initial values
// themselves aren't part of its 8 bytes.
struct INS_SET_SPACECOORDINATES_INIT_VAL_Head {
    int32_t iConversionSlot;
    int32_t nDataLen;
};
static_assert(sizeof(INS_SET_SPACECOORDINATES_INIT_VAL_Head) == 8);
static_assert(offsetof(INS_SET_SPACECOORDINATES_INIT_VAL_Head, iConversionSlot) == 0);
static_assert(offsetof(INS_SET_SPACECOORDINATES_INIT_VAL_Head, nDataLen) == 4);

// Source and destination are register ranges given by their end points, and the slot selects the
// conversion. The two ranges carry separate ends, so the layout allows a different number of
// inputs and outputs.
struct INS_CONVERT_SPACECOORDINATES_Block {
    int32_t iConversionSlot;
    int32_t nSourceDataStartRegID;
    int32_t nSourceDataEndRegID;
    int32_t nDestDataStartRegID;
    int32_t nDestDataEndRegID;
};
static_assert(sizeof(INS_CONVERT_SPACECOORDINATES_Block) == 20);
static_assert(offsetof(INS_CONVERT_SPACECOORDINATES_Block, iConversionSlot) == 0);
static_assert(offsetof(INS_CONVERT_SPACECOORDINATES_Block, nSourceDataStartRegID) == 4);
static_assert(offsetof(INS_CONVERT_SPACECOORDINATES_Block, nSourceDataEndRegID) == 8);
static_assert(offsetof(INS_CONVERT_SPACECOORDINATES_Block, nDestDataStartRegID) == 12);
static_assert(offsetof(INS_CONVERT_SPACECOORDINATES_Block, nDestDataEndRegID) == 16);

// The destination register is part of the head, so it can be read before the variable part. The
// count covers the sources and doesn't include this register.
struct INS_AND_TABLEx_R_C_Head {
    int32_t nSourceRegCount;
    int32_t nDestRegID;
};
static_assert(sizeof(INS_AND_TABLEx_R_C_Head) == 8);
static_assert(offsetof(INS_AND_TABLEx_R_C_Head, nSourceRegCount) == 0);
static_assert(offsetof(INS_AND_TABLEx_R_C_Head, nDestRegID) == 4);

// AND, OR and XOR over several registers share this head: source count at 0, destination at 4. The
// operation comes from the opcode alone. The destination is iDestReg here but nDestRegID in the
// table form.
struct INS_ANDx_R_Head {
    int32_t nSourceRegCount;
    int32_t iDestReg;
};
static_assert(sizeof(INS_ANDx_R_Head) == 8);
static_assert(offsetof(INS_ANDx_R_Head, nSourceRegCount) == 0);
static_assert(offsetof(INS_ANDx_R_Head, iDestReg) == 4);

struct INS_ORx_R_Head {
    int32_t nSourceRegCount;
    int32_t iDestReg;
};
static_assert(sizeof(INS_ORx_R_Head) == 8);
static_assert(offsetof(INS_ORx_R_Head, nSourceRegCount) == 0);
static_assert(offsetof(INS_ORx_R_Head, iDestReg) == 4);

struct INS_XORx_R_Head {
    int32_t nSourceRegCount;
    int32_t iDestReg;
};
static_assert(sizeof(INS_XORx_R_Head) == 8);
static_assert(offsetof(INS_XORx_R_Head, nSourceRegCount) == 0);
static_assert(offsetof(INS_XORx_R_Head, iDestReg) == 4);

// NOT has a single operand, so it needs no count and gets a fixed block. The first integer is then
// a source register, whereas in the three heads above it is the number of sources.
struct INS_NOT_Block {
    int32_t nSourceRegID;
    int32_t nDestRegID;
};
static_assert(sizeof(INS_NOT_Block) == 8);
static_assert(offsetof(INS_NOT_Block, nSourceRegID) == 0);
static_assert(offsetof(INS_NOT_Block, nDestRegID) == 4);

struct INS_SET_REG_VAL_Block {
    int32_t nRegID;
    uint8_t pad0[4];
    // Constants for registers travel as a double, which holds integers exactly up to
    // 9007199254740992 (2 to the power 53). The next one, 9007199254740993, can't be represented
    // and is rounded.
    double fVal;
};
static_assert(sizeof(INS_SET_REG_VAL_Block) == 16);
static_assert(offsetof(INS_SET_REG_VAL_Block, nRegID) == 0);
static_assert(offsetof(INS_SET_REG_VAL_Block, fVal) == 8);

// Just the number of destination registers is fixed; the rest of the block has a length that
// depends on it. This is a different scheme from the start and end pairs used for contiguous
// registers elsewhere.
struct INS_SET_REG_VAL_BATCH_Head {
    int32_t nDestRegCount;
};
static_assert(sizeof(INS_SET_REG_VAL_BATCH_Head) == 4);
static_assert(offsetof(INS_SET_REG_VAL_BATCH_Head, nDestRegCount) == 0);

// The source has no thread id, while the target is named by thread and register. Copying from a
// register of another chosen thread needs the EX form, which carries a thread id for both sides.
struct INS_SET_REG_VAL_R_Block {
    int32_t nSourceRegID;
    int32_t nTargetThreadID;
    int32_t nTargetRegID;
};
static_assert(sizeof(INS_SET_REG_VAL_R_Block) == 12);
static_assert(offsetof(INS_SET_REG_VAL_R_Block, nSourceRegID) == 0);
static_assert(offsetof(INS_SET_REG_VAL_R_Block, nTargetThreadID) == 4);
static_assert(offsetof(INS_SET_REG_VAL_R_Block, nTargetRegID) == 8);

struct INS_SET_REG_VAL_EX_Block {
    int32_t nSourceThreadID;
    // These are pointer registers: the member names a register that in turn tells which register
    // is meant. INS_SET_REG_VAL_R_Block names its registers directly, so the numbers in the two
    // blocks aren't interchangeable.
    int32_t nSourcePointerRegID;
    int32_t nTargetThreadID;
    int32_t nTargetPointerRegID;
};
static_assert(sizeof(INS_SET_REG_VAL_EX_Block) == 16);
static_assert(offsetof(INS_SET_REG_VAL_EX_Block, nSourceThreadID) == 0);
static_assert(offsetof(INS_SET_REG_VAL_EX_Block, nSourcePointerRegID) == 4);
static_assert(offsetof(INS_SET_REG_VAL_EX_Block, nTargetThreadID) == 8);
static_assert(offsetof(INS_SET_REG_VAL_EX_Block, nTargetPointerRegID) == 12);

struct INS_JMP_Block {
    // Signed, so the type can express a jump in either direction. The symbol jumps below carry an
    // nJmpSymID instead; at the same offset and size, an instruction number and a symbol id look
    // alike in the bytes.
    int32_t nInsBasis;
};
static_assert(sizeof(INS_JMP_Block) == 4);
static_assert(offsetof(INS_JMP_Block, nInsBasis) == 0);

// The jump target fills the 4 bytes that other id-plus-double blocks spend on padding, so the
// double still falls on offset 8 and the size stays 16. Moving nInsBasis behind the double would
// need two pads and 24 bytes.
struct INS_CONDITION_JMP_Block {
    int32_t nCheckRegID;
    int32_t nInsBasis;
    double fTargetVal;
};
static_assert(sizeof(INS_CONDITION_JMP_Block) == 16);
static_assert(offsetof(INS_CONDITION_JMP_Block, nCheckRegID) == 0);
static_assert(offsetof(INS_CONDITION_JMP_Block, nInsBasis) == 4);
static_assert(offsetof(INS_CONDITION_JMP_Block, fTargetVal) == 8);

// Identical in layout to INS_CONDITION_JMP_Block; whether the condition is taken as is or negated
// is decided by opcode 78 or 79, so there is no flag in the block to inspect.
struct INS_CONDITION_NEG_JMP_Block {
    int32_t nCheckRegID;
    int32_t nInsBasis;
    double fTargetVal;
};
static_assert(sizeof(INS_CONDITION_NEG_JMP_Block) == 16);
static_assert(offsetof(INS_CONDITION_NEG_JMP_Block, nCheckRegID) == 0);
static_assert(offsetof(INS_CONDITION_NEG_JMP_Block, nInsBasis) == 4);
static_assert(offsetof(INS_CONDITION_NEG_JMP_Block, fTargetVal) == 8);

struct INS_GEN_SYM_Block {
    int32_t nSymID;
    uint8_t pad0[4];
    // A 64-bit member, so it needs the gap before it just as a double does. The jump blocks carry
    // the symbol id without a generation, so a jump can't state which generation it expects.
    int64_t nSymGeneration;
};
static_assert(sizeof(INS_GEN_SYM_Block) == 16);
static_assert(offsetof(INS_GEN_SYM_Block, nSymID) == 0);
static_assert(offsetof(INS_GEN_SYM_Block, nSymGeneration) == 8);

struct INS_JMP_TO_SYM_Block {
    int32_t nJmpSymID;
};
static_assert(sizeof(INS_JMP_TO_SYM_Block) == 4);
static_assert(offsetof(INS_JMP_TO_SYM_Block, nJmpSymID) == 0);

// Here the jump target comes after the double, at 16, not in the gap at 4 as in
// INS_CONDITION_JMP_Block. The symbol form is therefore 24 bytes: 4 + 4 + 8 + 4 + 4.
struct INS_CONDITION_JMP_TO_SYM_Block {
    int32_t nCheckRegID;
    uint8_t pad0[4];
    double fTargetVal;
    int32_t nJmpSymID;
    // Tail padding, from 20 up to 24, a multiple of 8. In an array of these blocks it keeps the
    // double of the next element on an 8-byte boundary.
    uint8_t pad1[4];
};
static_assert(sizeof(INS_CONDITION_JMP_TO_SYM_Block) == 24);
static_assert(offsetof(INS_CONDITION_JMP_TO_SYM_Block, nCheckRegID) == 0);
static_assert(offsetof(INS_CONDITION_JMP_TO_SYM_Block, fTargetVal) == 8);
static_assert(offsetof(INS_CONDITION_JMP_TO_SYM_Block, nJmpSymID) == 16);

// Shares its layout with the non-negated symbol jump, as the two direct jumps share theirs; a
// change to one has to be made to the other if a reader treats them alike.
struct INS_CONDITION_NEG_JMP_TO_SYM_Block {
    int32_t nCheckRegID;
    uint8_t pad0[4];
    double fTargetVal;
    int32_t nJmpSymID;
    uint8_t pad1[4];
};
static_assert(sizeof(INS_CONDITION_NEG_JMP_TO_SYM_Block) == 24);
static_assert(offsetof(INS_CONDITION_NEG_JMP_TO_SYM_Block, nCheckRegID) == 0);
static_assert(offsetof(INS_CONDITION_NEG_JMP_TO_SYM_Block, fTargetVal) == 8);
static_assert(offsetof(INS_CONDITION_NEG_JMP_TO_SYM_Block, nJmpSymID) == 16);

struct INS_TILLREG_Block {
    int32_t nCheckRegID;
    uint8_t pad0[4];
    // Values such as 0.1 have no exact double form: 0.1 + 0.2 gives 0.30000000000000004, not 0.3.
    // Whole numbers make dependable targets, while a computed fraction may miss an exact match.
    double fTargetVal;
};
static_assert(sizeof(INS_TILLREG_Block) == 16);
static_assert(offsetof(INS_TILLREG_Block, nCheckRegID) == 0);
static_assert(offsetof(INS_TILLREG_Block, fTargetVal) == 8);

// STOP_S and STOP_T take nothing but the axis, so no deceleration or time can be passed in the
// block. The difference between them rests entirely on opcodes 85 and 86.
struct INS_STOP_S_Block {
    int32_t iAxisID;
};
static_assert(sizeof(INS_STOP_S_Block) == 4);
static_assert(offsetof(INS_STOP_S_Block, iAxisID) == 0);

struct INS_STOP_T_Block {
    int32_t iAxisID;
};
static_assert(sizeof(INS_STOP_T_Block) == 4);
static_assert(offsetof(INS_STOP_T_Block, iAxisID) == 0);

// The single integer is a destination register, not an axis as in the 4-byte blocks around it.
// Mistaking it for one of them would turn a register number into an axis id.
struct INS_GET_TIME_Block {
    int32_t nRegID;
};
static_assert(sizeof(INS_GET_TIME_Block) == 4);
static_assert(offsetof(INS_GET_TIME_Block, nRegID) == 0);

struct INS_TILLMOVE_Block {
    int32_t nAxisID;
};
static_assert(sizeof(INS_TILLMOVE_Block) == 4);
static_assert(offsetof(INS_TILLMOVE_Block, nAxisID) == 0);

// The single form of INS_GET_AXIS_END_POS_BATCH_Block; its destination is at 4, where the batch
// form keeps the last axis id.
struct INS_GET_AXIS_END_POS_Block {
    int32_t nAxisID;
    int32_t nDestReg;
};
static_assert(sizeof(INS_GET_AXIS_END_POS_Block) == 8);
static_assert(offsetof(INS_GET_AXIS_END_POS_Block, nAxisID) == 0);
static_assert(offsetof(INS_GET_AXIS_END_POS_Block, nDestReg) == 4);

// Two counts describe two variable parts: the length of the format string and the number of
// register ids that supply its values. Both have to be known before the full length of the block
// can be worked out, so neither part can be skipped on its own.
struct INS_POP_ERROR_MSG_Head {
    int32_t nPrintfStrLen;
    // The identifier is spelled nPreintfStrDataRegIDCount, unlike nPrintfStrLen above it.
    // Searching for just one spelling will miss the other.
    int32_t nPreintfStrDataRegIDCount;
};
static_assert(sizeof(INS_POP_ERROR_MSG_Head) == 8);
static_assert(offsetof(INS_POP_ERROR_MSG_Head, nPrintfStrLen) == 0);
static_assert(offsetof(INS_POP_ERROR_MSG_Head, nPreintfStrDataRegIDCount) == 4);

// Frequency and amplitude are constants, placed at 8 and 16. Both are doubles, so swapping them in
// an initialiser compiles without a warning and changes the motion.
struct INS_SIN_WAVE_GO_Block {
    int32_t iAxisID;
    uint8_t pad0[4];
    double fFreq;
    double fAmp;
};
static_assert(sizeof(INS_SIN_WAVE_GO_Block) == 24);
static_assert(offsetof(INS_SIN_WAVE_GO_Block, iAxisID) == 0);
static_assert(offsetof(INS_SIN_WAVE_GO_Block, fFreq) == 8);
static_assert(offsetof(INS_SIN_WAVE_GO_Block, fAmp) == 16);

// The axis is needed in addition to the two registers because the conversion is specific to an
// axis. Source and target are separate registers, so the device position can be kept beside the
// logical one.
struct INS_TRANSLATE_DEVICEPOS_2_LOGICALPOS_Block {
    int32_t iAxisID;
    int32_t nSourceRegID;
    int32_t nTargetRegID;
};
static_assert(sizeof(INS_TRANSLATE_DEVICEPOS_2_LOGICALPOS_Block) == 12);
static_assert(offsetof(INS_TRANSLATE_DEVICEPOS_2_LOGICALPOS_Block, iAxisID) == 0);
static_assert(offsetof(INS_TRANSLATE_DEVICEPOS_2_LOGICALPOS_Block, nSourceRegID) == 4);
static_assert(offsetof(INS_TRANSLATE_DEVICEPOS_2_LOGICALPOS_Block, nTargetRegID) == 8);

// A count instead of the register ranges of the axis batch reads, so the block has a variable
// length and this 4-byte head gives just the first step of decoding it.
struct INS_TRANSLATE_DEVICEPOS_2_LOGICALPOS_BATCH_Head {
    int32_t nRegCount;
};
static_assert(sizeof(INS_TRANSLATE_DEVICEPOS_2_LOGICALPOS_BATCH_Head) == 4);
static_assert(offsetof(INS_TRANSLATE_DEVICEPOS_2_LOGICALPOS_BATCH_Head, nRegCount) == 0);

struct INS_SET_OUTPUT_DATA_MAP_Block {
    int32_t nCanID;
    int32_t nChannel;
    // Named datatype here but ndatatype in the input maps, at the same offset 8 in the plain input
    // map. The value is a raw int32_t, so an unknown type number is accepted by the structure
    // itself.
    int32_t datatype;
    int32_t nOutputDataID;
};
static_assert(sizeof(INS_SET_OUTPUT_DATA_MAP_Block) == 16);
static_assert(offsetof(INS_SET_OUTPUT_DATA_MAP_Block, nCanID) == 0);
static_assert(offsetof(INS_SET_OUTPUT_DATA_MAP_Block, nChannel) == 4);
static_assert(offsetof(INS_SET_OUTPUT_DATA_MAP_Block, datatype) == 8);
static_assert(offsetof(INS_SET_OUTPUT_DATA_MAP_Block, nOutputDataID) == 12);

// The constant form of data output: the double needs the gap, so the block is 16 bytes against 8
// for the register form, even though it has the same number of arguments.
struct INS_OUTPUT_DATA_Block {
    int32_t nOutputDataID;
    uint8_t pad0[4];
    double fVal;
};
static_assert(sizeof(INS_OUTPUT_DATA_Block) == 16);
static_assert(offsetof(INS_OUTPUT_DATA_Block, nOutputDataID) == 0);
static_assert(offsetof(INS_OUTPUT_DATA_Block, fVal) == 8);

// Binds a CAN id, channel and type to nInputDataID, placed last at 12. The later input blocks
// mention just that id, so the map is what connects them to a device.
struct INS_SET_INPUT_DATA_MAP_Block {
    int32_t nCanID;
    int32_t nChannel;
    int32_t ndatatype;
    int32_t nInputDataID;
};
static_assert(sizeof(INS_SET_INPUT_DATA_MAP_Block) == 16);
static_assert(offsetof(INS_SET_INPUT_DATA_MAP_Block, nCanID) == 0);
static_assert(offsetof(INS_SET_INPUT_DATA_MAP_Block, nChannel) == 4);
static_assert(offsetof(INS_SET_INPUT_DATA_MAP_Block, ndatatype) == 8);
static_assert(offsetof(INS_SET_INPUT_DATA_MAP_Block, nInputDataID) == 12);

// Splits the single CAN id into a source and a target, which pushes the other members back by 4:
// the channel moves from 4 to 8, the type from 8 to 12 and the data id from 12 to 16. The plain
// map is therefore not a prefix of this one.
struct INS_SET_INPUT_DATA_MAP_EX_Block {
    int32_t nSourceCanID;
    int32_t nTargetCanID;
    int32_t nChannel;
    int32_t ndatatype;
    int32_t nInputDataID;
};
static_assert(sizeof(INS_SET_INPUT_DATA_MAP_EX_Block) == 20);
static_assert(offsetof(INS_SET_INPUT_DATA_MAP_EX_Block, nSourceCanID) == 0);
static_assert(offsetof(INS_SET_INPUT_DATA_MAP_EX_Block, nTargetCanID) == 4);
static_assert(offsetof(INS_SET_INPUT_DATA_MAP_EX_Block, nChannel) == 8);
static_assert(offsetof(INS_SET_INPUT_DATA_MAP_EX_Block, ndatatype) == 12);
static_assert(offsetof(INS_SET_INPUT_DATA_MAP_EX_Block, nInputDataID) == 16);

struct INS_RESET_INPUT_DATA_FIFO_Block {
    int32_t nInputDataID;
    // The requested size is given as a literal together with the input it applies to. As a signed
    // integer it can also hold zero or a negative number, which the layout does nothing to
    // exclude.
    int32_t nFifoSize;
};
static_assert(sizeof(INS_RESET_INPUT_DATA_FIFO_Block) == 8);
static_assert(offsetof(INS_RESET_INPUT_DATA_FIFO_Block, nInputDataID) == 0);
static_assert(offsetof(INS_RESET_INPUT_DATA_FIFO_Block, nFifoSize) == 4);

// Has no register to report whether data came, unlike the GET form, which adds nBeRecvDataRegID
// for that at offset 8.
struct INS_TILL_DATA_INPUT_Block {
    int32_t nInputDataID;
    int32_t nTargetRegID;
};
static_assert(sizeof(INS_TILL_DATA_INPUT_Block) == 8);
static_assert(offsetof(INS_TILL_DATA_INPUT_Block, nInputDataID) == 0);
static_assert(offsetof(INS_TILL_DATA_INPUT_Block, nTargetRegID) == 4);

// The extra register tells a received value from none. Without looking at it, a program can't tell
// new data from a number already in the target register.
struct INS_GET_DATA_INPUT_Block {
    int32_t nInputDataID;
    int32_t nTargetRegID;
    int32_t nBeRecvDataRegID;
};
static_assert(sizeof(INS_GET_DATA_INPUT_Block) == 12);
static_assert(offsetof(INS_GET_DATA_INPUT_Block, nInputDataID) == 0);
static_assert(offsetof(INS_GET_DATA_INPUT_Block, nTargetRegID) == 4);
static_assert(offsetof(INS_GET_DATA_INPUT_Block, nBeRecvDataRegID) == 8);

// Its first 12 bytes are those of INS_GET_DATA_INPUT_Block, then two order index registers follow
// at 12 and 16. In contrast to the input map pair, the EX form here is a true extension, so shared
// code can read the common part.
struct INS_GET_DATA_INPUT_EX_Block {
    int32_t nInputDataID;
    int32_t nTargetRegID;
    int32_t nBeRecvDataRegID;
    int32_t nGlobalRecvOrderIndexRegID;
    int32_t nLocalRecvOrderIndexRegID;
};
static_assert(sizeof(INS_GET_DATA_INPUT_EX_Block) == 20);
static_assert(offsetof(INS_GET_DATA_INPUT_EX_Block, nInputDataID) == 0);
static_assert(offsetof(INS_GET_DATA_INPUT_EX_Block, nTargetRegID) == 4);
static_assert(offsetof(INS_GET_DATA_INPUT_EX_Block, nBeRecvDataRegID) == 8);
static_assert(offsetof(INS_GET_DATA_INPUT_EX_Block, nGlobalRecvOrderIndexRegID) == 12);
static_assert(offsetof(INS_GET_DATA_INPUT_EX_Block, nLocalRecvOrderIndexRegID) == 16);

// Two register numbers fill the first 8 bytes, so the constant falls on offset 8 without padding.
// There is no subtraction with a constant in the opcode list; adding a negative fVal gives the
// same result, such as 7 + (-2) = 5.
struct INS_ADD_R_C_Block {
    int32_t nSourceReg;
    int32_t nDestReg;
    double fVal;
};
static_assert(sizeof(INS_ADD_R_C_Block) == 16);
static_assert(offsetof(INS_ADD_R_C_Block, nSourceReg) == 0);
static_assert(offsetof(INS_ADD_R_C_Block, nDestReg) == 4);
static_assert(offsetof(INS_ADD_R_C_Block, fVal) == 8);

struct INS_POW_R_C_Block {
    int32_t iSourceReg;
    int32_t iTargetReg;
    // The exponent is a double, so fractional powers fit: 0.5 stands for a square root. A negative
    // base with a fractional exponent has no real result, and the standard pow returns NaN for it.
    double PowFactor;
};
static_assert(sizeof(INS_POW_R_C_Block) == 16);
static_assert(offsetof(INS_POW_R_C_Block, iSourceReg) == 0);
static_assert(offsetof(INS_POW_R_C_Block, iTargetReg) == 4);
static_assert(offsetof(INS_POW_R_C_Block, PowFactor) == 8);

// The order of the two sources matters, since the arctangent of a pair isn't symmetric: atan2(1,
// 0) is about 1.5708 while atan2(0, 1) is 0. Swapping the registers would still pass the size
// check.
struct INS_ATAN2_R_R_Block {
    int32_t iSourceReg1;
    int32_t iSourceReg2;
    int32_t iDestReg;
};
static_assert(sizeof(INS_ATAN2_R_R_Block) == 12);
static_assert(offsetof(INS_ATAN2_R_R_Block, iSourceReg1) == 0);
static_assert(offsetof(INS_ATAN2_R_R_Block, iSourceReg2) == 4);
static_assert(offsetof(INS_ATAN2_R_R_Block, iDestReg) == 8);

// The common three-register shape: two sources at 0 and 4, destination at 8. The destination is a
// separate member, so a program can name a source again there to accumulate in place.
struct INS_ADD_R_R_Block {
    int32_t iSourceReg1;
    int32_t iSourceReg2;
    int32_t iDestReg;
};
static_assert(sizeof(INS_ADD_R_R_Block) == 12);
static_assert(offsetof(INS_ADD_R_R_Block, iSourceReg1) == 0);
static_assert(offsetof(INS_ADD_R_R_Block, iSourceReg2) == 4);
static_assert(offsetof(INS_ADD_R_R_Block, iDestReg) == 8);

// Of the four basic operations between registers, addition and multiplication have a batch form,
// while subtraction and division don't. As with the other counted blocks, the operands lie outside
// this head.
struct INS_ADD_R_R_BATCH_Head {
    int32_t nRegCount;
};
static_assert(sizeof(INS_ADD_R_R_BATCH_Head) == 4);
static_assert(offsetof(INS_ADD_R_R_BATCH_Head, nRegCount) == 0);

// Same bytes as addition, but here the sources can't be exchanged: 5 - 3 is 2 and 3 - 5 is -2. An
// encoder that sorts or normalises the operands of a sum must leave this block alone.
struct INS_SUB_R_R_Block {
    int32_t iSourceReg1;
    int32_t iSourceReg2;
    int32_t iDestReg;
};
static_assert(sizeof(INS_SUB_R_R_Block) == 12);
static_assert(offsetof(INS_SUB_R_R_Block, iSourceReg1) == 0);
static_assert(offsetof(INS_SUB_R_R_Block, iSourceReg2) == 4);
static_assert(offsetof(INS_SUB_R_R_Block, iDestReg) == 8);

struct INS_MUL_R_R_Block {
    int32_t iSourceReg1;
    int32_t iSourceReg2;
    int32_t iDestReg;
};
static_assert(sizeof(INS_MUL_R_R_Block) == 12);
static_assert(offsetof(INS_MUL_R_R_Block, iSourceReg1) == 0);
static_assert(offsetof(INS_MUL_R_R_Block, iSourceReg2) == 4);
static_assert(offsetof(INS_MUL_R_R_Block, iDestReg) == 8);

struct INS_MUL_R_R_BATCH_Head {
    int32_t nRegCount;
};
static_assert(sizeof(INS_MUL_R_R_BATCH_Head) == 4);
static_assert(offsetof(INS_MUL_R_R_BATCH_Head, nRegCount) == 0);

// Operand order matters as it does for subtraction, and the second operand may be zero at run
// time. The divisor is in a register, so a zero can't be detected by looking at the block.
struct INS_DIV_R_R_Block {
    int32_t iSourceReg1;
    int32_t iSourceReg2;
    int32_t iDestReg;
};
static_assert(sizeof(INS_DIV_R_R_Block) == 12);
static_assert(offsetof(INS_DIV_R_R_Block, iSourceReg1) == 0);
static_assert(offsetof(INS_DIV_R_R_Block, iSourceReg2) == 4);
static_assert(offsetof(INS_DIV_R_R_Block, iDestReg) == 8);

// Rounding and flooring share this layout but differ in results: 2.7 rounds to 3 and floors to 2,
// while -2.1 rounds to -2 and floors to -3. The opcode alone selects between them.
struct INS_ROUND_R_Block {
    int32_t iSourceRegID;
    int32_t iDestRegID;
};
static_assert(sizeof(INS_ROUND_R_Block) == 8);
static_assert(offsetof(INS_ROUND_R_Block, iSourceRegID) == 0);
static_assert(offsetof(INS_ROUND_R_Block, iDestRegID) == 4);

struct INS_FLOOR_R_Block {
    int32_t iSourceRegID;
    int32_t iDestRegID;
};
static_assert(sizeof(INS_FLOOR_R_Block) == 8);
static_assert(offsetof(INS_FLOOR_R_Block, iSourceRegID) == 0);
static_assert(offsetof(INS_FLOOR_R_Block, iDestRegID) == 4);

// Flooring has a batch form but rounding has none, so a batch of roundings has to be issued as
// separate INS_ROUND_R_Block instructions.
struct INS_FLOOR_R_BATCH_Head {
    int32_t nRegCount;
};
static_assert(sizeof(INS_FLOOR_R_BATCH_Head) == 4);
static_assert(offsetof(INS_FLOOR_R_BATCH_Head, nRegCount) == 0);

// The two sources are the halves of one 64-bit number, so their order decides the magnitude: a 1
// in the high half contributes 4294967296, a 1 in the low half just 1.
struct INS_COMBINE_2_UINT32_DATA_TO_INT64_DATA_Block {
    int32_t iSourceReg1;
    int32_t iSourceReg2;
    int32_t iDestReg;
};
static_assert(sizeof(INS_COMBINE_2_UINT32_DATA_TO_INT64_DATA_Block) == 12);
static_assert(offsetof(INS_COMBINE_2_UINT32_DATA_TO_INT64_DATA_Block, iSourceReg1) == 0);
static_assert(offsetof(INS_COMBINE_2_UINT32_DATA_TO_INT64_DATA_Block, iSourceReg2) == 4);
static_assert(offsetof(INS_COMBINE_2_UINT32_DATA_TO_INT64_DATA_Block, iDestReg) == 8);

struct INS_SHIFT_INT32_DATA_Block {
    int32_t iSourceRegID;
    int32_t iDestRegID;
    // The shift is a literal in the block. It is signed, and shifting by a negative amount with
    // the C++ operators is undefined, so code applying it has to treat the sign separately.
    int32_t nShift;
};
static_assert(sizeof(INS_SHIFT_INT32_DATA_Block) == 12);
static_assert(offsetof(INS_SHIFT_INT32_DATA_Block, iSourceRegID) == 0);
static_assert(offsetof(INS_SHIFT_INT32_DATA_Block, iDestRegID) == 4);
static_assert(offsetof(INS_SHIFT_INT32_DATA_Block, nShift) == 8);

// Has the layout of the signed form but is a separate opcode, because the sign matters when
// shifting right: the pattern 0xFFFFFFF8 is -8 as int32 and 4294967288 as uint32, and shifting by
// 1 gives -4 or 2147483644.
struct INS_SHIFT_UINT32_DATA_Block {
    int32_t iSourceRegID;
    int32_t iDestRegID;
    int32_t nShift;
};
static_assert(sizeof(INS_SHIFT_UINT32_DATA_Block) == 12);
static_assert(offsetof(INS_SHIFT_UINT32_DATA_Block, iSourceRegID) == 0);
static_assert(offsetof(INS_SHIFT_UINT32_DATA_Block, iDestRegID) == 4);
static_assert(offsetof(INS_SHIFT_UINT32_DATA_Block, nShift) == 8);

struct INS_SHIFT_INT48_DATA_R_Block {
    int32_t iSourceRegID;
    int32_t iDestRegID;
    // In the 48-bit forms the shift amount comes from a register. The offset is 8, as for nShift,
    // so a 3 means shifting by 3 in the 32-bit blocks but using the content of register 3 here.
    int32_t iShiftRegID;
};
static_assert(sizeof(INS_SHIFT_INT48_DATA_R_Block) == 12);
static_assert(offsetof(INS_SHIFT_INT48_DATA_R_Block, iSourceRegID) == 0);
static_assert(offsetof(INS_SHIFT_INT48_DATA_R_Block, iDestRegID) == 4);
static_assert(offsetof(INS_SHIFT_INT48_DATA_R_Block, iShiftRegID) == 8);

struct INS_SHIFT_UINT48_DATA_R_Block {
    int32_t iSourceRegID;
    int32_t iDestRegID;
    int32_t iShiftRegID;
};
static_assert(sizeof(INS_SHIFT_UINT48_DATA_R_Block) == 12);
static_assert(offsetof(INS_SHIFT_UINT48_DATA_R_Block, iSourceRegID) == 0);
static_assert(offsetof(INS_SHIFT_UINT48_DATA_R_Block, iDestRegID) == 4);
static_assert(offsetof(INS_SHIFT_UINT48_DATA_R_Block, iShiftRegID) == 8);

// The delay is a literal count, and its state is identified by nDelayResourceID, not by the
// registers. Two delays given the same resource id therefore refer to the same resource even if
// their registers differ.
struct INS_DELAY_Block {
    int32_t iSourceRegID;
    int32_t iDestRegID;
    int32_t nDelayCount;
    int32_t nDelayResourceID;
};
static_assert(sizeof(INS_DELAY_Block) == 16);
static_assert(offsetof(INS_DELAY_Block, iSourceRegID) == 0);
static_assert(offsetof(INS_DELAY_Block, iDestRegID) == 4);
static_assert(offsetof(INS_DELAY_Block, nDelayCount) == 8);
static_assert(offsetof(INS_DELAY_Block, nDelayResourceID) == 12);

// The bitwise blocks call the result iTargetReg, while the arithmetic blocks call it iDestReg; the
// offset is 8 in both. Unlike ORx_R and ANDx_R, these take exactly two sources and need no count.
struct INS_BIT_OR_UINT48_Block {
    int32_t iSourceReg1;
    int32_t iSourceReg2;
    int32_t iTargetReg;
};
static_assert(sizeof(INS_BIT_OR_UINT48_Block) == 12);
static_assert(offsetof(INS_BIT_OR_UINT48_Block, iSourceReg1) == 0);
static_assert(offsetof(INS_BIT_OR_UINT48_Block, iSourceReg2) == 4);
static_assert(offsetof(INS_BIT_OR_UINT48_Block, iTargetReg) == 8);

struct INS_BIT_AND_UINT48_Block {
    int32_t iSourceReg1;
    int32_t iSourceReg2;
    int32_t iTargetReg;
};
static_assert(sizeof(INS_BIT_AND_UINT48_Block) == 12);
static_assert(offsetof(INS_BIT_AND_UINT48_Block, iSourceReg1) == 0);
static_assert(offsetof(INS_BIT_AND_UINT48_Block, iSourceReg2) == 4);
static_assert(offsetof(INS_BIT_AND_UINT48_Block, iTargetReg) == 8);

// The width matters more for NOT than for AND or OR, because it sets bits that were clear: within
// 48 bits the complement of 0 is 281474976710655, and a wider word would give a larger number.
struct INS_BIT_NOT_UINT48_Block {
    int32_t iSourceReg;
    int32_t iTargetReg;
};
static_assert(sizeof(INS_BIT_NOT_UINT48_Block) == 8);
static_assert(offsetof(INS_BIT_NOT_UINT48_Block, iSourceReg) == 0);
static_assert(offsetof(INS_BIT_NOT_UINT48_Block, iTargetReg) == 4);

struct INS_GET_DATA_FROM_FIFO_Block {
    int32_t iDestRegID;
    // A second result beside the data: the register that receives the current element count.
    // Reading it lets a program tell an empty FIFO from a stored value of zero.
    int32_t iDestCurFifoCountDestRegID;
    int32_t nFifoResourceID;
};
static_assert(sizeof(INS_GET_DATA_FROM_FIFO_Block) == 12);
static_assert(offsetof(INS_GET_DATA_FROM_FIFO_Block, iDestRegID) == 0);
static_assert(offsetof(INS_GET_DATA_FROM_FIFO_Block, iDestCurFifoCountDestRegID) == 4);
static_assert(offsetof(INS_GET_DATA_FROM_FIFO_Block, nFifoResourceID) == 8);

// A counted block, whose single form needs three integers per read. The head carries none of them,
// not even the FIFO id, so it says how many but not which.
struct INS_GET_DATA_FROM_FIFO_BATCH_Head {
    int32_t nRegCount;
};
static_assert(sizeof(INS_GET_DATA_FROM_FIFO_BATCH_Head) == 4);
static_assert(offsetof(INS_GET_DATA_FROM_FIFO_BATCH_Head, nRegCount) == 0);

// Source register first, FIFO id second. The FIFO id is the last argument in the fixed FIFO
// blocks, but its offset varies with what precedes it: 4 here, 8 for the read and 12 for the peek.
struct INS_APPEND_DATA_TO_FIFO_R_Block {
    int32_t iSourceRegID;
    int32_t nFifoResourceID;
};
static_assert(sizeof(INS_APPEND_DATA_TO_FIFO_R_Block) == 8);
static_assert(offsetof(INS_APPEND_DATA_TO_FIFO_R_Block, iSourceRegID) == 0);
static_assert(offsetof(INS_APPEND_DATA_TO_FIFO_R_Block, nFifoResourceID) == 4);

// The constant is placed first, so no gap is needed before it and the padding goes to the end.
// This is the reverse of the other id-plus-double blocks: the FIFO id is at 8, not 0.
struct INS_APPEND_DATA_TO_FIFO_C_Block {
    double fAppendData;
    int32_t nFifoResourceID;
    // Brings 12 bytes up to 16. On an ABI that aligns doubles to four bytes the compiler wouldn't
    // add this tail by itself, and the size would come out as 12.
    uint8_t pad0[4];
};
static_assert(sizeof(INS_APPEND_DATA_TO_FIFO_C_Block) == 16);
static_assert(offsetof(INS_APPEND_DATA_TO_FIFO_C_Block, fAppendData) == 0);
static_assert(offsetof(INS_APPEND_DATA_TO_FIFO_C_Block, nFifoResourceID) == 8);

// The first integer receives a result, whereas in INS_APPEND_DATA_TO_FIFO_R_Block, with the same 8
// bytes, it is the source. Confusing the two opcodes turns a query into a write to the FIFO.
struct INS_GET_FIFO_LEN_Block {
    int32_t nFifoLenDestRegID;
    int32_t nFifoResourceID;
};
static_assert(sizeof(INS_GET_FIFO_LEN_Block) == 8);
static_assert(offsetof(INS_GET_FIFO_LEN_Block, nFifoLenDestRegID) == 0);
static_assert(offsetof(INS_GET_FIFO_LEN_Block, nFifoResourceID) == 4);

struct INS_GET_FIFO_LEN_BATCH_Head {
    int32_t nRegCount;
};
static_assert(sizeof(INS_GET_FIFO_LEN_BATCH_Head) == 4);
static_assert(offsetof(INS_GET_FIFO_LEN_BATCH_Head, nRegCount) == 0);

struct INS_PEAK_FIFO_DATA_Block {
    int32_t nFifoLenRegID;
    // Just the first target register is given; the rest follow from how many values are copied.
    // With a start of 20 and a maximum of 4, registers 20 to 23 have to be kept free, even when
    // fewer values are present.
    int32_t nTargetDataStartRegID;
    int32_t nMaxPeakDataCount;
    int32_t nFifoResourceID;
};
static_assert(sizeof(INS_PEAK_FIFO_DATA_Block) == 16);
static_assert(offsetof(INS_PEAK_FIFO_DATA_Block, nFifoLenRegID) == 0);
static_assert(offsetof(INS_PEAK_FIFO_DATA_Block, nTargetDataStartRegID) == 4);
static_assert(offsetof(INS_PEAK_FIFO_DATA_Block, nMaxPeakDataCount) == 8);
static_assert(offsetof(INS_PEAK_FIFO_DATA_Block, nFifoResourceID) == 12);

struct INS_PEAK_FIFO_DATA_BATCH_Head {
    int32_t nRegCount;
};
static_assert(sizeof(INS_PEAK_FIFO_DATA_BATCH_Head) == 4);
static_assert(offsetof(INS_PEAK_FIFO_DATA_BATCH_Head, nRegCount) == 0);

// Names nothing but the FIFO, so no register reports how much was discarded. A program that needs
// the number has to ask for the length first.
struct INS_CLEAR_FIFO_Block {
    int32_t nFifoResourceID;
};
static_assert(sizeof(INS_CLEAR_FIFO_Block) == 4);
static_assert(offsetof(INS_CLEAR_FIFO_Block, nFifoResourceID) == 0);

// The four comparisons with a constant share this shape: source register, result register, then
// the constant at 8. The result is written to a register, where a conditional jump can test it
// through nCheckRegID.
struct INS_CMPL_R_C_Block {
    int32_t nSourceRegID;
    int32_t nTargetRegID;
    double fCompVal;
};
static_assert(sizeof(INS_CMPL_R_C_Block) == 16);
static_assert(offsetof(INS_CMPL_R_C_Block, nSourceRegID) == 0);
static_assert(offsetof(INS_CMPL_R_C_Block, nTargetRegID) == 4);
static_assert(offsetof(INS_CMPL_R_C_Block, fCompVal) == 8);

struct INS_CMPH_R_C_Block {
    int32_t nSourceRegID;
    int32_t nTargetRegID;
    double fCompVal;
};
static_assert(sizeof(INS_CMPH_R_C_Block) == 16);
static_assert(offsetof(INS_CMPH_R_C_Block, nSourceRegID) == 0);
static_assert(offsetof(INS_CMPH_R_C_Block, nTargetRegID) == 4);
static_assert(offsetof(INS_CMPH_R_C_Block, fCompVal) == 8);

struct INS_CMPLE_R_C_Block {
    int32_t nSourceRegID;
    int32_t nTargetRegID;
    double fCompVal;
};
static_assert(sizeof(INS_CMPLE_R_C_Block) == 16);
static_assert(offsetof(INS_CMPLE_R_C_Block, nSourceRegID) == 0);
static_assert(offsetof(INS_CMPLE_R_C_Block, nTargetRegID) == 4);
static_assert(offsetof(INS_CMPLE_R_C_Block, fCompVal) == 8);

// Same bytes as the other three constant comparisons. The constant list has no equality test;
// equal and not-equal exist between registers, with the second operand loaded into a register
// beforehand.
struct INS_CMPHE_R_C_Block {
    int32_t nSourceRegID;
    int32_t nTargetRegID;
    double fCompVal;
};
static_assert(sizeof(INS_CMPHE_R_C_Block) == 16);
static_assert(offsetof(INS_CMPHE_R_C_Block, nSourceRegID) == 0);
static_assert(offsetof(INS_CMPHE_R_C_Block, nTargetRegID) == 4);
static_assert(offsetof(INS_CMPHE_R_C_Block, fCompVal) == 8);

// The six register comparisons differ by opcode alone, each with sources at 0 and 4 and the result
// at 8. For the ordered ones, exchanging the sources changes the answer, except for the inclusive
// tests when both values are equal.
struct INS_CMPL_R_R_Block {
    int32_t iSourceReg1;
    int32_t iSourceReg2;
    int32_t iDestReg;
};
static_assert(sizeof(INS_CMPL_R_R_Block) == 12);
static_assert(offsetof(INS_CMPL_R_R_Block, iSourceReg1) == 0);
static_assert(offsetof(INS_CMPL_R_R_Block, iSourceReg2) == 4);
static_assert(offsetof(INS_CMPL_R_R_Block, iDestReg) == 8);

struct INS_CMPH_R_R_Block {
    int32_t iSourceReg1;
    int32_t iSourceReg2;
    int32_t iDestReg;
};
static_assert(sizeof(INS_CMPH_R_R_Block) == 12);
static_assert(offsetof(INS_CMPH_R_R_Block, iSourceReg1) == 0);
static_assert(offsetof(INS_CMPH_R_R_Block, iSourceReg2) == 4);
static_assert(offsetof(INS_CMPH_R_R_Block, iDestReg) == 8);

struct INS_CMPLE_R_R_Block {
    int32_t iSourceReg1;
    int32_t iSourceReg2;
    int32_t iDestReg;
};
static_assert(sizeof(INS_CMPLE_R_R_Block) == 12);
static_assert(offsetof(INS_CMPLE_R_R_Block, iSourceReg1) == 0);
static_assert(offsetof(INS_CMPLE_R_R_Block, iSourceReg2) == 4);
static_assert(offsetof(INS_CMPLE_R_R_Block, iDestReg) == 8);

// The one comparison with a batch form. Other batch comparisons can often be rephrased to fit it,
// since a >= b is the same as b <= a with the sources exchanged.
struct INS_CMPLE_R_R_BATCH_Head {
    int32_t nRegCount;
};
static_assert(sizeof(INS_CMPLE_R_R_BATCH_Head) == 4);
static_assert(offsetof(INS_CMPLE_R_R_BATCH_Head, nRegCount) == 0);

struct INS_CMPHE_R_R_Block {
    int32_t iSourceReg1;
    int32_t iSourceReg2;
    int32_t iDestReg;
};
static_assert(sizeof(INS_CMPHE_R_R_Block) == 12);
static_assert(offsetof(INS_CMPHE_R_R_Block, iSourceReg1) == 0);
static_assert(offsetof(INS_CMPHE_R_R_Block, iSourceReg2) == 4);
static_assert(offsetof(INS_CMPHE_R_R_Block, iDestReg) == 8);

// Equality and inequality don't depend on the order of the sources. For floating-point values NaN
// is the special case: it isn't equal to itself, so comparing a register holding it with itself
// gives not equal.
struct INS_CMPE_R_R_Block {
    int32_t iSourceReg1;
    int32_t iSourceReg2;
    int32_t iDestReg;
};
static_assert(sizeof(INS_CMPE_R_R_Block) == 12);
static_assert(offsetof(INS_CMPE_R_R_Block, iSourceReg1) == 0);
static_assert(offsetof(INS_CMPE_R_R_Block, iSourceReg2) == 4);
static_assert(offsetof(INS_CMPE_R_R_Block, iDestReg) == 8);

struct INS_CMPNE_R_R_Block {
    int32_t iSourceReg1;
    int32_t iSourceReg2;
    int32_t iDestReg;
};
static_assert(sizeof(INS_CMPNE_R_R_Block) == 12);
static_assert(offsetof(INS_CMPNE_R_R_Block, iSourceReg1) == 0);
static_assert(offsetof(INS_CMPNE_R_R_Block, iSourceReg2) == 4);
static_assert(offsetof(INS_CMPNE_R_R_Block, iDestReg) == 8);

// Limits are set on an interpolation thread, not an axis, and are constants. The order is
// velocity, acceleration, jerk at 8, 16 and 24; three neighbouring doubles make a swap easy to
// miss without the offset checks.
struct INS_SET_INTERPOLATION_SGO_PLAN_SPEED_PARAMETER_Block {
    int32_t iTargetInterpoaltionBindThreadID;
    uint8_t pad0[4];
    double fMaxVel;
    double fMaxAcc;
    double fMaxJerk;
};
static_assert(sizeof(INS_SET_INTERPOLATION_SGO_PLAN_SPEED_PARAMETER_Block) == 32);
static_assert(offsetof(INS_SET_INTERPOLATION_SGO_PLAN_SPEED_PARAMETER_Block, iTargetInterpoaltionBindThreadID) == 0);
static_assert(offsetof(INS_SET_INTERPOLATION_SGO_PLAN_SPEED_PARAMETER_Block, fMaxVel) == 8);
static_assert(offsetof(INS_SET_INTERPOLATION_SGO_PLAN_SPEED_PARAMETER_Block, fMaxAcc) == 16);
static_assert(offsetof(INS_SET_INTERPOLATION_SGO_PLAN_SPEED_PARAMETER_Block, fMaxJerk) == 24);

// Two alignment gaps appear here: three integers end at 12 and the double starts at 16, then three
// more end at 36 and the head is rounded up to 40. The parameters described by the row and column
// counts aren't part of these 40 bytes.
struct INS_GET_INTERPOLATION_POINT_FROM_OUTLINE_AND_LINETIME_Head {
    int32_t iOutLineSlot;
    // Rows and columns are separate int32_t counts, so an element count is their product and can
    // exceed the type: 50000 times 50000 is 2500000000, above the int32_t maximum of 2147483647.
    // Widen before multiplying.
    int32_t nOutLineParRows;
    int32_t nOutLineParCols;
    uint8_t pad0[4];
    double fOutLineTimeLen;
    // The input line time comes from this register, while fOutLineTimeLen above is a constant in
    // the head. The point is returned in the register range that follows, one register per
    // coordinate if the range is chosen to match.
    int32_t iOutLineLineTimeRegID;
    int32_t iOutputPosStartRegID;
    int32_t iOutputPosEndRegID;
    uint8_t pad1[4];
};
static_assert(sizeof(INS_GET_INTERPOLATION_POINT_FROM_OUTLINE_AND_LINETIME_Head) == 40);
static_assert(offsetof(INS_GET_INTERPOLATION_POINT_FROM_OUTLINE_AND_LINETIME_Head, iOutLineSlot) == 0);
static_assert(offsetof(INS_GET_INTERPOLATION_POINT_FROM_OUTLINE_AND_LINETIME_Head, nOutLineParRows) == 4);
static_assert(offsetof(INS_GET_INTERPOLATION_POINT_FROM_OUTLINE_AND_LINETIME_Head, nOutLineParCols) == 8);
static_assert(offsetof(INS_GET_INTERPOLATION_POINT_FROM_OUTLINE_AND_LINETIME_Head, fOutLineTimeLen) == 16);
static_assert(offsetof(INS_GET_INTERPOLATION_POINT_FROM_OUTLINE_AND_LINETIME_Head, iOutLineLineTimeRegID) == 24);
static_assert(offsetof(INS_GET_INTERPOLATION_POINT_FROM_OUTLINE_AND_LINETIME_Head, iOutputPosStartRegID) == 28);
static_assert(offsetof(INS_GET_INTERPOLATION_POINT_FROM_OUTLINE_AND_LINETIME_Head, iOutputPosEndRegID) == 32);

// Describes the main line, nMainLineParRows by nMainLineParCols, where the other two heads of this
// group describe the outline. It maps a run time to a line time, so its output can feed the line
// time register those two take as input.
struct INS_GET_INTERPOLATION_LINETIME_FROM_RUNTIME_Head {
    int32_t iOutLineSlot;
    int32_t nMainLineParRows;
    int32_t nMainLineParCols;
    uint8_t pad0[4];
    double fEndMainLineTime;
    int32_t iInRunTimeRegID;
    // The second register brings the integers after the double to 8 bytes, so the head ends at 32
    // on its own and needs no tail padding, unlike the 40-byte point head with its three
    // registers.
    int32_t iOutLineTimeRegID;
};
static_assert(sizeof(INS_GET_INTERPOLATION_LINETIME_FROM_RUNTIME_Head) == 32);
static_assert(offsetof(INS_GET_INTERPOLATION_LINETIME_FROM_RUNTIME_Head, iOutLineSlot) == 0);
static_assert(offsetof(INS_GET_INTERPOLATION_LINETIME_FROM_RUNTIME_Head, nMainLineParRows) == 4);
static_assert(offsetof(INS_GET_INTERPOLATION_LINETIME_FROM_RUNTIME_Head, nMainLineParCols) == 8);
static_assert(offsetof(INS_GET_INTERPOLATION_LINETIME_FROM_RUNTIME_Head, fEndMainLineTime) == 16);
static_assert(offsetof(INS_GET_INTERPOLATION_LINETIME_FROM_RUNTIME_Head, iInRunTimeRegID) == 24);
static_assert(offsetof(INS_GET_INTERPOLATION_LINETIME_FROM_RUNTIME_Head, iOutLineTimeRegID) == 28);

// Has the offsets of the run time head, but the members mean different things: outline counts at 4
// and 8, a line time going in at 24 and a line length coming out at 28. Equal sizes won't reveal a
// mix-up of opcodes 149 and 150.
struct INS_GET_INTERPOLATION_LINELEN_FROM_LINETIME_Head {
    int32_t iOutLineSlot;
    int32_t nOutLineParRows;
    int32_t nOutLineParCols;
    uint8_t pad0[4];
    double fOutLineTimeLen;
    int32_t iInLineTimeRegID;
    int32_t iOutLineLenRegID;
};
static_assert(sizeof(INS_GET_INTERPOLATION_LINELEN_FROM_LINETIME_Head) == 32);
static_assert(offsetof(INS_GET_INTERPOLATION_LINELEN_FROM_LINETIME_Head, iOutLineSlot) == 0);
static_assert(offsetof(INS_GET_INTERPOLATION_LINELEN_FROM_LINETIME_Head, nOutLineParRows) == 4);
static_assert(offsetof(INS_GET_INTERPOLATION_LINELEN_FROM_LINETIME_Head, nOutLineParCols) == 8);
static_assert(offsetof(INS_GET_INTERPOLATION_LINELEN_FROM_LINETIME_Head, fOutLineTimeLen) == 16);
static_assert(offsetof(INS_GET_INTERPOLATION_LINELEN_FROM_LINETIME_Head, iInLineTimeRegID) == 24);
static_assert(offsetof(INS_GET_INTERPOLATION_LINELEN_FROM_LINETIME_Head, iOutLineLenRegID) == 28);

// Waiting, pausing and resuming take an axis and nothing else, named iAxis instead of the iAxisID
// or nAxisID found elsewhere. Pausing and waiting for the pause are separate opcodes, 152 and 151,
// so a program can do other work in between.
struct INS_TILL_AXIS_PAUSE_Block {
    int32_t iAxis;
};
static_assert(sizeof(INS_TILL_AXIS_PAUSE_Block) == 4);
static_assert(offsetof(INS_TILL_AXIS_PAUSE_Block, iAxis) == 0);

struct INS_AXIS_PAUSE_Block {
    int32_t iAxis;
};
static_assert(sizeof(INS_AXIS_PAUSE_Block) == 4);
static_assert(offsetof(INS_AXIS_PAUSE_Block, iAxis) == 0);

struct INS_AXIS_RESUME_Block {
    int32_t iAxis;
};
static_assert(sizeof(INS_AXIS_RESUME_Block) == 4);
static_assert(offsetof(INS_AXIS_RESUME_Block, iAxis) == 0);

struct INS_SET_INTERPOLATION_PAUSE_MODE_Block {
    int32_t iTargetInterpolationThreadID;
    // A raw int32_t and not an enum, so the structure accepts numbers that stand for no mode. The
    // target is a thread id, in contrast to the per-axis pause blocks just above.
    int32_t nInterpolationPauseMode;
};
static_assert(sizeof(INS_SET_INTERPOLATION_PAUSE_MODE_Block) == 8);
static_assert(offsetof(INS_SET_INTERPOLATION_PAUSE_MODE_Block, iTargetInterpolationThreadID) == 0);
static_assert(offsetof(INS_SET_INTERPOLATION_PAUSE_MODE_Block, nInterpolationPauseMode) == 4);

// The thread waited for is named explicitly in the block; the waiting one isn't mentioned, so
// nothing in the layout rules out a thread naming itself.
struct INS_TILL_THREAD_INS_FINISH_Block {
    int32_t iWaitTargetThreadID;
};
static_assert(sizeof(INS_TILL_THREAD_INS_FINISH_Block) == 4);
static_assert(offsetof(INS_TILL_THREAD_INS_FINISH_Block, iWaitTargetThreadID) == 0);

struct INS_GET_THREAD_INS_BUFFER_REMAIN_COUNT_Block {
    int32_t iCheckTargetThreadID;
    int32_t nBufferLenRegID;
    // Distinct from the buffer length because an empty buffer needn't mean that the last
    // instruction has finished. It is a register number, despite a name that reads like a flag.
    int32_t nbeFinishAllInsRegID;
};
static_assert(sizeof(INS_GET_THREAD_INS_BUFFER_REMAIN_COUNT_Block) == 12);
static_assert(offsetof(INS_GET_THREAD_INS_BUFFER_REMAIN_COUNT_Block, iCheckTargetThreadID) == 0);
static_assert(offsetof(INS_GET_THREAD_INS_BUFFER_REMAIN_COUNT_Block, nBufferLenRegID) == 4);
static_assert(offsetof(INS_GET_THREAD_INS_BUFFER_REMAIN_COUNT_Block, nbeFinishAllInsRegID) == 8);

// Three start and end pairs, for threads, lengths and finish flags, replace the three single
// integers, doubling the size from 12 to 24. The second member is the end of the thread range,
// where the single form has the length register.
struct INS_GET_THREAD_INS_BUFFER_REMAIN_COUNT_BATCH_Block {
    int32_t iStartCheckTargetThreadID;
    int32_t iEndCheckTargetThreadID;
    int32_t nStartBufferLenRegID;
    int32_t nEndBufferLenRegID;
    int32_t nStartbeFinishAllInsRegID;
    int32_t nEndbeFinishAllInsRegID;
};
static_assert(sizeof(INS_GET_THREAD_INS_BUFFER_REMAIN_COUNT_BATCH_Block) == 24);
static_assert(offsetof(INS_GET_THREAD_INS_BUFFER_REMAIN_COUNT_BATCH_Block, iStartCheckTargetThreadID) == 0);
static_assert(offsetof(INS_GET_THREAD_INS_BUFFER_REMAIN_COUNT_BATCH_Block, iEndCheckTargetThreadID) == 4);
static_assert(offsetof(INS_GET_THREAD_INS_BUFFER_REMAIN_COUNT_BATCH_Block, nStartBufferLenRegID) == 8);
static_assert(offsetof(INS_GET_THREAD_INS_BUFFER_REMAIN_COUNT_BATCH_Block, nEndBufferLenRegID) == 12);
static_assert(offsetof(INS_GET_THREAD_INS_BUFFER_REMAIN_COUNT_BATCH_Block, nStartbeFinishAllInsRegID) == 16);
static_assert(offsetof(INS_GET_THREAD_INS_BUFFER_REMAIN_COUNT_BATCH_Block, nEndbeFinishAllInsRegID) == 20);

// Shares its 4-byte shape with the copy and finish-wait blocks, where the integer is also a thread
// id. A wrong opcode here clears a thread's instructions instead of waiting for them, with
// valid-looking arguments.
struct INS_CLEAR_THREAD_INS_Block {
    int32_t iTargetThreadID;
};
static_assert(sizeof(INS_CLEAR_THREAD_INS_Block) == 4);
static_assert(offsetof(INS_CLEAR_THREAD_INS_Block, iTargetThreadID) == 0);

// Opens a copy for the thread named here. OP_END_COPY_INS closes it, so the two have to be emitted
// in that order, with the instructions to be copied in between.
struct INS_BEGIN_COPY_INS_Block {
    int32_t iCopyTargetThreadID;
};
static_assert(sizeof(INS_BEGIN_COPY_INS_Block) == 4);
static_assert(offsetof(INS_BEGIN_COPY_INS_Block, iCopyTargetThreadID) == 0);

// Two counts, three limits and a line id: 8 + 24 + 4, rounded up to 40. The points themselves
// aren't in the head; their amount depends on both nPointDem and nPosPointCount, so neither count
// alone gives the length.
struct INS_TILL_INTERPOLATION_S_Head {
    int32_t nPointDem;
    int32_t nPosPointCount;
    // The limits run velocity, acceleration, jerk here, at 8, 16 and 24.
    // INS_INS_TILL_INTERPOLATION_S_PRECODE_AFTER_END_Head has the same three names in the opposite
    // order, so copy them by name and not as a block of 24 bytes.
    double fMaxCombineVel;
    double fMaxCombineAcc;
    double fMaxCombineJerk;
    int32_t nUserDefineLineID;
    uint8_t pad0[4];
};
static_assert(sizeof(INS_TILL_INTERPOLATION_S_Head) == 40);
static_assert(offsetof(INS_TILL_INTERPOLATION_S_Head, nPointDem) == 0);
static_assert(offsetof(INS_TILL_INTERPOLATION_S_Head, nPosPointCount) == 4);
static_assert(offsetof(INS_TILL_INTERPOLATION_S_Head, fMaxCombineVel) == 8);
static_assert(offsetof(INS_TILL_INTERPOLATION_S_Head, fMaxCombineAcc) == 16);
static_assert(offsetof(INS_TILL_INTERPOLATION_S_Head, fMaxCombineJerk) == 24);
static_assert(offsetof(INS_TILL_INTERPOLATION_S_Head, nUserDefineLineID) == 32);

// Seven integers take 28 bytes, a pad brings that to 32, and three doubles end the head at 56. It
// describes two parameter sets, outline and main line, with their own counts, and the line id is
// at 0 instead of 32 as in the head above.
struct INS_INS_TILL_INTERPOLATION_S_PRECODE_AFTER_END_Head {
    int32_t nUserDefineLineID;
    int32_t nOutLineParRows;
    int32_t nOutLineParCols;
    int32_t nMainLineParRows;
    // Named as a count, where the run time head calls its second main line dimension
    // nMainLineParCols. Code handling both heads has to use the right name for each.
    int32_t nMainLineParCount;
    // A flag held in a full int32_t, so the members behind it keep their 4-byte steps and no bytes
    // are left undefined between it and nPlanningKind.
    int32_t bSeamlessConnectNextInterpolationIns;
    int32_t nPlanningKind;
    uint8_t pad0[4];
    // Jerk comes first, at 32, then acceleration at 40 and velocity at 48. Reading them in the
    // order of INS_TILL_INTERPOLATION_S_Head would exchange jerk and velocity while the
    // acceleration still looked right.
    double fMaxCombineJerk;
    double fMaxCombineAcc;
    double fMaxCombineVel;
};
static_assert(sizeof(INS_INS_TILL_INTERPOLATION_S_PRECODE_AFTER_END_Head) == 56);
static_assert(offsetof(INS_INS_TILL_INTERPOLATION_S_PRECODE_AFTER_END_Head, nUserDefineLineID) == 0);
static_assert(offsetof(INS_INS_TILL_INTERPOLATION_S_PRECODE_AFTER_END_Head, nOutLineParRows) == 4);
static_assert(offsetof(INS_INS_TILL_INTERPOLATION_S_PRECODE_AFTER_END_Head, nOutLineParCols) == 8);
static_assert(offsetof(INS_INS_TILL_INTERPOLATION_S_PRECODE_AFTER_END_Head, nMainLineParRows) == 12);
static_assert(offsetof(INS_INS_TILL_INTERPOLATION_S_PRECODE_AFTER_END_Head, nMainLineParCount) == 16);
static_assert(offsetof(INS_INS_TILL_INTERPOLATION_S_PRECODE_AFTER_END_Head, bSeamlessConnectNextInterpolationIns) == 20);
static_assert(offsetof(INS_INS_TILL_INTERPOLATION_S_PRECODE_AFTER_END_Head, nPlanningKind) == 24);
static_assert(offsetof(INS_INS_TILL_INTERPOLATION_S_PRECODE_AFTER_END_Head, fMaxCombineJerk) == 32);
static_assert(offsetof(INS_INS_TILL_INTERPOLATION_S_PRECODE_AFTER_END_Head, fMaxCombineAcc) == 40);
// The offset checks on the three doubles are what hold their order, since any permutation of them
// would leave the size at 56.
static_assert(offsetof(INS_INS_TILL_INTERPOLATION_S_PRECODE_AFTER_END_Head, fMaxCombineVel) == 48);
