// Blocks of controller registers with guard registers at both ends, the
// guard values, the masked writes of a device's register bytes and the
// reading of the controller properties: the parts of the extension engine's
// register and device bookkeeping that need no engine object.
//
// A block asked for with n registers occupies start ... start + n + 1: start
// and start + n + 1 are guard registers holding values of their own, start + 1
// ... start + n belong to the caller, who gets start + 1. A guard that no
// longer holds its value shows a program that wrote outside its block; it is
// found when the block is freed. Blocks of one register bank live in one list
// (the engine keeps the list of bank t, t >= -2, at entry t + 2 of its table
// and holds its write lock around Find_Free and Free_Reg).
//
// Register reads and writes go through AxisPlus's AxisLink port.
#pragma once

#include "axisplus/program/extend_cmd.h"
#include "basekit/containers/myarray.h"

class tReg_Alloc {
public:
    // The first register of the register stack of generated programs in a
    // thread's local bank: no block may reach it.
    static constexpr int kProgramStackStart = 6020;
    // Where the first block of a bank starts.
    static constexpr int kFirstBlockStart = 5000;

    int m_nStart = -1;            // first register of the block (a guard)
    int m_nSize = 0;              // registers in the block: the count asked for + 2
    double m_fFirstGuard = 0.0;   // value written into register start
    int m_nFirstUsable = -1;      // start + 1, the number handed out
    double m_fLastGuard = 0.0;    // value written into register start + size - 1

    // Fills the record and writes both guard registers on the bank of thread
    // (-1: the controller's global registers). Returns 1; a guard that cannot
    // be written raises the assertion report.
    int Init_Reg(int thread, int start, int size);
    // Checks both guard registers: 1 when they hold their values. A guard that
    // cannot be read or holds another value raises the assertion report.
    int DeInit_Reg(int thread) const;

    // The first register a block of the bank must not reach: the program
    // stack (6020) or the thread's register count, whichever is lower, for a
    // thread's bank (thread >= 0); the global register count for bank -1.
    // Other banks: no bound beyond the int range.
    static int Bank_End(int thread, int nThreadRegCount, int nGlobalRegCount);

    // A new block of count registers (count >= 1) in the list of one bank:
    // first fit between the blocks, a gap being used only when it is larger
    // than the block (end < next start - size), else after the last block;
    // the first block of an empty list starts at 5000. Registers in pTaken
    // (single registers held otherwise in this bank) count as taken: a block
    // that would cover one moves past it. A block that would reach nBankEnd
    // raises the assertion report (a program set-up error). Inserts the block
    // (the list ends sorted by start) and returns its first usable register.
    static int Find_Free(int thread, CMyArray<tReg_Alloc>& list, int count, int nBankEnd,
                         const CMyArray<int>* pTaken = nullptr);
    // Checks and removes the block whose first usable register is
    // firstUsable. Returns 1; no such block, or a guard that changed, raises
    // the assertion report.
    static int Free_Reg(int thread, CMyArray<tReg_Alloc>& list, int firstUsable);

    // The block order: a sorts before b when a.start <= b.start (blocks of a
    // list never share a start; a stable sort by start gives the same order).
    static bool Before(const tReg_Alloc& a, const tReg_Alloc& b) { return a.m_nStart <= b.m_nStart; }
};

// A guard value: r1 + 1.0 / r2 with r1, r2 two draws (0 ... 32767) of the
// engine's own generator (seeded 5489, process-wide, any thread); r2 = 0
// gives +infinity.
double Reg_Alloc_Guard_Value();
// Test seam: the generator starts again from its seed.
void Reg_Alloc_Reseed_For_Test();

// The masked write of a device's register bytes through the PC's image of
// them (one image per CAN id, kept by the engine). mask and value are byte
// lists of equal length (else the assertion report). The image grows to
// address + n bytes (new bytes 0); each byte becomes (image AND NOT mask) OR
// (value AND mask); the image's bytes address ... address + n - 1 are written
// to the device in chunks of at most 4 bytes from address. Returns 1 when
// every chunk was written; 0 when a transport failed or the device refused a
// chunk (traced with the device and address): the bytes not yet written stay
// only in the image.
int Write_Device_Reg_Masked(CMyArray<unsigned char>& image, int canId, int address, CMyArray<unsigned char> mask,
                            CMyArray<unsigned char> value);

// Connects to the local controller server and reads the controller
// properties into prop (read once per process and cached). Neither result is
// examined.
void Load_Controller_Prop(ZR_Controller_Extend_Cmd::tController_Prop& prop);
