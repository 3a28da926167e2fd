// CGenerateMotionCodeProcessInstructionDisp: the text of an instruction record.
//
// One formatter per opcode turns a record into one line, the mnemonic and its
// labelled arguments, e.g. SGO(nAxisID:3,fTargetPos:12.500000). Patterns and
// argument places come from the opcode table (opcodetable.h); lists print
// every element followed by a comma ("%d," / "%f,"), an empty list as
// nothing. The instruction viewer and the debug dump call InitDispTable
// before their first text, then the formatter of each record's opcode.
//
// A record whose block is malformed (possible only for a record that did not
// pass the validator) yields no argument text: the formatter returns 0 and
// the line reads "<mnemonic>(invalid argument block)".
#pragma once

#include <atomic>

#include "basekit/containers/mystringw.h"

class CMotionCodeStruct;

class CGenerateMotionCodeProcessInstructionDisp {
public:
    CGenerateMotionCodeProcessInstructionDisp() = delete;  // static members only

    // A formatter: writes the record's text into text (replacing it); 1, or 0
    // for a malformed block.
    typedef int (*InsDispFun)(CMotionCodeStruct* pIns, CMyStringW& text);

    // Fills the 164 entries of the formatter table; calling it again writes
    // the same values.
    static void InitDispTable();
    // The table entry of an opcode (null before InitDispTable or outside 0..163).
    static InsDispFun GetDispFun(int nOpcode);
    // The text of a record through the table (InitDispTable must have run);
    // an opcode outside 0..163 gives "UNKNOWN_INSTRUCTION(opcode:%d)" and 0.
    static int GetInstructionText(CMotionCodeStruct* pIns, CMyStringW& text);

#define ZR_INS(op, name) static int INS_##name##_Disp(CMotionCodeStruct* pIns, CMyStringW& text);
#include "protocol/record/insnames.inc"

private:
    static int DispByTable(int nOpcode, CMotionCodeStruct* pIns, CMyStringW& text);
    static int DispRunCode(CMotionCodeStruct* pIns, CMyStringW& text);
    static std::atomic<InsDispFun> m_pDispTable[164];
};
